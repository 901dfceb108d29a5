"""Pages that try what a page must not: downloads without a question, dialogs in hidden views,
addresses outside the web, bursts of new windows; and the modes of the engine's data folders."""

import os
import stat
import time
import unittest

from qoxgui import (PAGE_COLORS, SITE_ADDRESS, Program, QoxTestCase, Site, close_to,
                    default_pages, wait_until)
from test_hover_and_buttons import install_http_handler, opened_addresses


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


JS_COLOR = (250, 240, 10)
# Window points inside the page area: the page's four horizontal bands.
BANDS = [(500, 44 + 677 * (2 * i + 1) // 8) for i in range(4)]


class Addresses(HostileCase):
    def pages(self):
        pages = default_pages()
        color = PAGE_COLORS[2]
        pages["/rj/2.htm"] = page(
            color,
            band(0, "resource:///org/webkit/inspector/UserInterface/Main.html", color) +
            band(1, "mailto:someone@example.com", color) + band(2, "qoxtest:hello", color) +
            band(3, f"javascript:document.body.children[3].style.background='rgb{JS_COLOR}'",
                 color),
            'setInterval(() => fetch("/here?" + encodeURIComponent(location.href)), 100)')
        return pages

    def test_addresses_outside_the_web_leave_the_page_as_it_was(self):
        program = self.prepared()
        self.wait_for_page(program, 2)
        here = "/here?" + SITE_ADDRESS.replace(":", "%3A").replace("/", "%2F") + "%2Frj%2F2.htm"
        for i in range(3):
            self.click(program, BANDS[i])
            time.sleep(1)  # settle: a view that went to the address would show it by now
            shot = self.shot()
            for point in BANDS:
                self.assertTrue(close_to(self.window_pixel(program, *point, shot), PAGE_COLORS[2]),
                                f"after band {i}: {self.window_pixel(program, *point, shot)}")
            ticks = self.site.paths().count(here)
            self.assertTrue(self.site.wait_for(lambda p: p.count(here) >= ticks + 3, 3),
                            f"after band {i} the page stopped: {self.site.paths()[-3:]}")
        # A javascript: link still runs inside its page.
        self.click(program, BANDS[3])
        self.assertTrue(wait_until(
            lambda: close_to(self.window_pixel(program, *BANDS[3]), JS_COLOR), 5, 0.1))
        self.assertTrue(close_to(self.window_pixel(program, *BANDS[0]), PAGE_COLORS[2]))


class NewWindows(HostileCase):
    def pages(self):
        pages = default_pages()
        opens = "".join(f'window.open("{SITE_ADDRESS}/other/{n}.htm");' for n in range(12))
        pages["/rj/2.htm"] = page(PAGE_COLORS[2],
                                  '<div style="position:fixed;inset:0" onclick=\'' + opens +
                                  '\'></div>')
        return pages

    def test_one_click_hands_one_address_to_the_browser(self):
        program = self.prepared(lambda p: setattr(p, "opened", install_http_handler(p)))
        self.wait_for_page(program, 2)
        for clicks in (1, 2):
            self.click(program, BANDS[1])
            self.assertTrue(wait_until(lambda: len(opened_addresses(program.opened)) >= clicks, 5))
            time.sleep(1.5)  # settle: the further windows of the click would be handed on by now
            self.assertEqual(opened_addresses(program.opened),
                             [f"{SITE_ADDRESS}/other/0.htm"] * clicks)


DIALOG_TITLE = "127.0.0.1"


class PageDialogs(HostileCase):
    def pages(self):
        pages = default_pages()
        pages["/rj/2.htm"] = page(PAGE_COLORS[2], "", 'setInterval(() => fetch("/tick"), 100)')
        # Markup in the text stays text.
        pages["/rj/5.htm"] = page(PAGE_COLORS[5], "", '''setTimeout(async () => {
            await fetch("/answer?" + confirm("<b>page five</b> asks"));
            await fetch("/answer?" + prompt("and?", "qox"));
            await fetch("/answer?" + confirm("again?"));
        }, 1000)''')
        return pages

    def answer(self, program, key, expected):
        found = wait_until(lambda: self.visible(DIALOG_TITLE), 10, 0.1)
        self.assertTrue(found, "no dialog window appeared")
        self.assertEqual(self.window_pid(found[0]), program.proc.pid)
        answers = self.count("/answer")
        self.display.key(key)
        self.assertTrue(wait_until(lambda: found[0] not in self.visible(DIALOG_TITLE), 5, 0.1))
        self.assertTrue(self.site.wait_for(lambda p: self.count("/answer") > answers, 5))
        self.assertEqual([p for p in self.site.paths() if p.startswith("/answer")][-1],
                         "/answer?" + expected)

    def test_a_hidden_views_question_is_a_window_and_the_pages_run_on_after_it(self):
        program = self.prepared()
        self.answer(program, "Return", "true")
        self.answer(program, "Return", "qox")
        self.answer(program, "Escape", "false")
        ticks = self.count("/tick")
        self.assertTrue(self.site.wait_for(lambda p: self.count("/tick") >= ticks + 5, 5),
                        "page 2's timer stopped")


class PageDialogsUnderWindowManager(PageDialogs):
    window_manager = True


class SilentPageDialogs(HostileCase):
    pages = PageDialogs.pages

    def test_a_silent_view_answers_its_page_at_once_and_shows_nothing(self):
        # Every page view of this build is silent: each question gets Cancel's answer.
        program = self.prepared(binary="qox_silent_views")
        seen = []

        def answered():
            seen.extend(self.visible(DIALOG_TITLE))
            return self.count("/answer") >= 3

        self.assertTrue(self.site.wait_for(lambda p: answered(), 10), "the page got no answers")
        self.assertEqual([p for p in self.site.paths() if p.startswith("/answer")],
                         ["/answer?false", "/answer?null", "/answer?false"])
        self.assertEqual(seen, [], "a dialog window showed")
        self.assertIsNone(program.proc.poll())


BODY = bytes(range(256)) * 40
OLD_REPORT = b"the user's own report, not the server's"
SAVE_TITLE = "保存文件"


def attachment(handler):
    name = handler.path.split("?")[0].rsplit("/", 1)[1]
    handler.send_response(200)
    handler.send_header("Content-Type", "application/octet-stream")
    handler.send_header("Content-Disposition", f'attachment; filename="{name}"')
    handler.send_header("Content-Length", str(len(BODY)))
    handler.end_headers()
    handler.wfile.write(BODY)


def broken_attachment(handler):
    """Half the bytes, then the connection is gone."""
    handler.send_response(200)
    handler.send_header("Content-Type", "application/octet-stream")
    handler.send_header("Content-Disposition", 'attachment; filename="report.odt"')
    handler.send_header("Content-Length", str(len(BODY)))
    handler.end_headers()
    handler.wfile.write(BODY[:len(BODY) // 2])
    handler.wfile.flush()
    time.sleep(0.3)  # the first half arrives, and only then the connection goes
    handler.close_connection = True
    handler.connection.shutdown(2)


class Downloads(HostileCase):
    def pages(self):
        pages = default_pages()
        # Hidden from the start: an iframe download and a scripted <a download>.
        # The engine may drop the scripted one before it reaches the site, so the page says
        # when it has clicked.
        pages["/rj/5.htm"] = page(PAGE_COLORS[5], '<iframe src="/dl/report.odt"></iframe>'
                                  '<a id="a" href="/dl/notes.txt" download>x</a>',
                                  'document.getElementById("a").click(); fetch("/clicked")')
        # Band 1 starts two downloads at once.
        twice = ("javascript:for (const n of ['one', 'two']) {const f = "
                 "document.createElement('iframe'); f.src = '/dl/' + n + '.bin'; "
                 "document.body.append(f)}")
        pages["/rj/2.htm"] = page(PAGE_COLORS[2], band(0, "/dl/new.bin", PAGE_COLORS[2]) +
                                  band(1, twice, PAGE_COLORS[2]) +
                                  band(3, "/dl/broken", PAGE_COLORS[2]))
        return pages

    def behaviour(self):
        return {"/dl/report.odt": attachment, "/dl/notes.txt": attachment,
                "/dl/new.bin": attachment, "/dl/one.bin": attachment, "/dl/two.bin": attachment,
                "/dl/broken": broken_attachment, "/clicked": empty}

    def prepare(self, program):
        config = os.path.join(program.home, "config")
        os.makedirs(config)
        with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        self.downloads = os.path.join(program.home, "Downloads")
        os.makedirs(self.downloads)
        for folder in (self.downloads, program.home):
            with open(os.path.join(folder, "report.odt"), "wb") as f:
                f.write(OLD_REPORT)
        with open(os.path.join(program.home, "notes.txt"), "wb") as f:
            f.write(OLD_REPORT)

    def listing(self, program):
        return {os.path.relpath(os.path.join(d, f), program.home)
                for d, _, files in os.walk(program.home) for f in files
                if os.path.relpath(d, program.home).split(os.sep)[0] not in ("cache", "data")}

    def save_dialog(self, present=True):
        if present:
            found = wait_until(lambda: self.visible(SAVE_TITLE), 10, 0.1)
            self.assertTrue(found, f"no save dialog appeared; asked for {self.site.paths()}")
        else:
            gone = wait_until(lambda: not self.visible(SAVE_TITLE), 10, 0.1)
            self.assertTrue(gone, "the save dialog stayed")

    def test_hidden_views_write_nothing_and_the_shown_view_asks(self):
        program = self.prepared(self.prepare)
        before = self.listing(program)
        self.assertTrue(self.site.wait_for(lambda p: {"/dl/report.odt", "/clicked"} <= set(p)),
                        self.site.paths())
        time.sleep(1.5)  # settle: a question or a file of theirs would be there by now
        self.assertEqual(self.visible(SAVE_TITLE), [], "a hidden view asked")
        self.assertEqual(self.listing(program), before)
        for name in ("Downloads/report.odt", "report.odt", "notes.txt"):
            with open(os.path.join(program.home, name), "rb") as f:
                self.assertEqual(f.read(), OLD_REPORT, name)

        # One question for two downloads at once, and Cancel writes nothing.
        self.wait_for_page(program, 2)
        self.click(program, BANDS[1])
        self.save_dialog()
        self.assertTrue(self.site.wait_for(lambda p: {"/dl/one.bin", "/dl/two.bin"} <= set(p)))
        time.sleep(0.5)  # settle: a second dialog would be up by now
        self.assertEqual(len(self.visible(SAVE_TITLE)), 1)
        self.display.key("Escape")
        self.save_dialog(present=False)
        time.sleep(1)  # settle: the second download's question would be up by now
        self.assertEqual(self.visible(SAVE_TITLE), [], "the second download asked")
        self.assertEqual(self.listing(program), before)

        # Accepting the offered name in the download folder writes the server's bytes there.
        self.click(program, BANDS[0])
        self.save_dialog()
        self.display.key("Return")
        self.save_dialog(present=False)
        saved = os.path.join(self.downloads, "new.bin")
        self.assertTrue(wait_until(lambda: os.path.exists(saved), 10), self.listing(program))
        wait_until(lambda: self.listing(program) == before | {"Downloads/new.bin"}, 5)
        self.assertEqual(self.listing(program), before | {"Downloads/new.bin"})
        with open(saved, "rb") as f:
            self.assertEqual(f.read(), BODY)


    def test_a_transfer_that_fails_keeps_the_file_it_was_to_replace(self):
        program = self.prepared(self.prepare)
        before = self.listing(program)
        # A click before the page is there is the engine's to drop.
        self.wait_for_page(program, 2)
        self.click(program, BANDS[3])
        self.save_dialog()
        self.display.key("Return")
        # The dialog asks before replacing "report.odt", and stays meanwhile.
        time.sleep(1)  # settle: had it replaced the file at once, it would be gone by now
        self.assertTrue(self.visible(SAVE_TITLE), "replaced without a question")
        self.display.key("Return")
        self.save_dialog(present=False)
        self.assertTrue(self.site.wait_for(lambda p: "/dl/broken" in p))
        time.sleep(1.5)  # settle: the broken transfer is over by now, and what it wrote is there
        self.assertEqual(self.listing(program), before)
        with open(os.path.join(self.downloads, "report.odt"), "rb") as f:
            self.assertEqual(f.read(), OLD_REPORT)


if __name__ == "__main__":
    unittest.main()
