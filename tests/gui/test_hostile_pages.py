"""What pages must not reach: the engine's data folders are the user's alone."""

import os
import stat
import unittest

from qoxgui import Program, QoxTestCase, Site, default_pages


def empty(handler):
    handler.send_response(204)
    handler.send_header("Content-Length", "0")
    handler.end_headers()


def page(color, inner="", script=""):
    return (f'<!DOCTYPE html><html><head><meta charset="utf-8"></head>'
            f'<body style="margin:0;background:rgb{color}">{inner}<script>{script}</script>'
            '</body></html>')


def band(i, href, color):
    return (f'<a href="{href}" style="position:fixed;left:0;right:0;top:{25 * i}%;height:25%;'
            f'background:rgb{color}"></a>')


class HostileCase(QoxTestCase):
    def setUp(self):
        super().setUp()
        # Without a window manager the keyboard follows the pointer; keep it off our windows.
        self.display.move(5, 5)

    def make_site(self):
        return Site(pages=self.pages(), behaviour=dict(self.behaviour()))

    def pages(self):
        return default_pages()

    def behaviour(self):
        return {"/tick": empty, "/here": empty, "/answer": empty}

    def prepared(self, prepare=None, **kwargs):
        """Starts the program after `prepare` has set up its home folder."""
        program = Program(self.display, **kwargs)
        self.addCleanup(program.cleanup)
        if prepare:
            prepare(program)
        program.start()
        wid = program.window_id()
        self.assertIsNotNone(wid, "the window never showed: " + program.output()[-2000:])
        program.wid, program.origin = wid, program.geometry(wid)[:2]
        return program

    def click(self, program, point):
        self.display.click(program.origin[0] + point[0], program.origin[1] + point[1])

    def count(self, path):
        return sum(1 for p in self.site.paths() if p.split("?")[0] == path)


class DataFolders(HostileCase):
    def test_the_engines_folders_are_the_users_alone(self):
        def loose_folder(program):
            os.makedirs(os.path.join(program.home, "data", "qox"), mode=0o755)
            os.chmod(os.path.join(program.home, "data", "qox"), 0o755)

        program = self.prepared(loose_folder)
        self.wait_for_page(program, 2)
        for folder in ("data", "cache"):
            mode = stat.S_IMODE(os.stat(os.path.join(program.home, folder, "qox")).st_mode)
            self.assertEqual(mode, 0o700, folder)


if __name__ == "__main__":
    unittest.main()
