"""Faults from outside: a program directory the user cannot write, a site that errs, dies or
never finishes a page, a killed web process, and many copies started at the same moment."""

import os
import pwd
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest

from proctree import descendants
from qoxgui import (PAGE_COLORS, REFRESH_BUTTON, SAVE_BUTTON, SKY, VIEW_SIZES, WINDOW_TITLE,
                    Program, QoxTestCase, Site, close_to, page_html, reported_sizes,
                    size_reporting_pages, tab_left, tab_spot, wait_until)

INFO_TITLE = "信息："
QUESTION_TITLE = "提示："
# Bodies of the error answers, in colours no page of the site has.
ERROR_500 = (90, 20, 20)
ERROR_404 = (20, 20, 90)


def command_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def answer(handler, status, body, length=None):
    data = body.encode()
    handler.send_response(status)
    handler.send_header("Content-Type", "text/html; charset=utf-8")
    handler.send_header("Content-Length", str(len(data) if length is None else length))
    handler.send_header("Cache-Control", "no-store")
    handler.end_headers()
    handler.wfile.write(data)
    handler.wfile.flush()


def hang_up(handler):
    """Resets the connection: the server is gone, not merely done with this request."""
    handler.close_connection = True
    try:
        handler.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                      struct.pack("ii", 1, 0))
        handler.connection.close()
    except OSError:
        pass


class FaultCase(QoxTestCase):
    def setUp(self):
        super().setUp()
        # Without a window manager the keyboard follows the pointer; keep it off our windows.
        self.display.move(5, 5)

    def shown(self, program):
        """Waits for the main window only: its pages may never come."""
        wid = program.window_id()
        self.assertIsNotNone(wid, "the window never showed: " + program.output()[-2000:])
        program.wid = wid
        program.origin = program.geometry(wid)[:2]
        return program

    def click(self, program, spot):
        self.display.click(program.origin[0] + spot[0], program.origin[1] + spot[1])

    def page_color(self, program):
        return self.window_pixel(program, 500, 380)

    def wait_for_color(self, program, color, timeout=15):
        ok = wait_until(lambda: close_to(self.page_color(program), color), timeout, 0.1)
        self.assertTrue(ok, f"page area never showed {color}; saw {self.page_color(program)}")

    def tab_background(self, program, n):
        return self.window_pixel(program, tab_left(n) + 6, 6)

    def press_tab(self, program, n):
        """A press and release on tab n; the program must answer it with the tab's mark."""
        self.click(program, tab_spot(n))
        marked = wait_until(lambda: self.tab_background(program, n) != SKY, 5, 0.1)
        self.assertTrue(marked, f"tab {n} took no mark")
        self.assertIsNone(program.proc.poll(), program.output()[-2000:])

    def refresh(self, site, program):
        """Clicks "刷新" and waits until the site has been asked for every page again."""
        paths = [f"/rj/{n}.htm" for n in range(1, 11)]
        before = len(site.paths())
        self.click(program, REFRESH_BUTTON)
        asked = site.wait_for(lambda p: set(paths) <= set(p[before:]), 15)
        self.assertTrue(asked, f"after the refresh the site saw {site.paths()[before:]}; "
                        f"processes {[command_name(p) for p in descendants(program.proc.pid)]}; "
                        f"output: {program.output()[-3000:]}")


class UnwritableProgramDirectory(FaultCase):
    def directory_for(self, user):
        """A program directory of root's with the program and the default scheme files."""
        program = Program(self.display)
        self.addCleanup(program.cleanup)
        os.chmod(program.dir, 0o755 if user else 0o555)
        if user:
            os.chown(program.home, user.pw_uid, user.pw_gid)
        return program

    @staticmethod
    def as_user(user):
        # setpriv keeps the environment: HOME and the display as the harness set them.
        return ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups"]

    def start_as(self, program, user):
        binary = os.path.join(program.dir, program.binary)
        return program.start(self.as_user(user) + [binary] if user else None)

    @staticmethod
    def files(directory):
        out = {}
        for name in sorted(os.listdir(directory)):
            path = os.path.join(directory, name)
            st = os.stat(path)
            with open(path, "rb") as f:
                out[name] = (f.read(), st.st_ino, st.st_mtime_ns, st.st_mode)
        return out

    def save_scheme(self, program):
        """"保存风格" answered Yes with Enter."""
        self.click(program, SAVE_BUTTON)
        boxes = wait_until(lambda: self.visible(QUESTION_TITLE), 5)
        self.assertTrue(boxes, "no question")
        self.wait_painted(boxes[0])
        self.display.key("Return")
        self.assertTrue(wait_until(lambda: not self.visible(QUESTION_TITLE), 5))

    def check(self, program, user):
        before = self.files(program.dir)
        self.shown(self.start_as(program, user))
        self.wait_for_page(program, 2)
        if user:
            # Root writes whatever the mode bits say, so only here can no lock be made; and
            # without one a further copy starts as well.
            self.assertEqual(self.files(program.dir), before)
            again = Program(self.display, directory=program.dir)
            self.addCleanup(again.cleanup)
            os.chown(again.home, user.pw_uid, user.pw_gid)
            self.start_as(again, user)
            self.assertTrue(wait_until(lambda: len(self.visible(WINDOW_TITLE)) == 2, 20),
                            "a further copy was refused: " + again.output()[-1000:])
            self.assertEqual(self.visible(INFO_TITLE), [])
            again.stop()
            self.display.move(5, 5)
        before = self.files(program.dir)

        self.save_scheme(program)
        time.sleep(0.7)  # settle: a report, or a file written, would be there by now
        # Nothing is reported and nothing is written, not even the same bytes again.
        shown = self.display.windows(".")
        self.assertEqual(shown, [program.wid])
        self.assertEqual(self.files(program.dir), before)
        self.assertIsNone(program.proc.poll(), program.output()[-2000:])
        self.press_tab(program, 5)
        self.wait_for_page(program, 5)

        # The same steps where the user may write replace both files: Enter did answer Yes.
        os.chmod(program.dir, 0o755)
        if user:
            for name in ("", "ys1.ini", "ys2.ini"):
                os.chown(os.path.join(program.dir, name), user.pw_uid, user.pw_gid)
        self.save_scheme(program)

        def replaced():
            after = self.files(program.dir)
            return [n for n in ("ys1.ini", "ys2.ini") if after[n][1:3] == before[n][1:3]]
        wait_until(lambda: not replaced(), 10)
        self.assertEqual(replaced(), [], "not replaced")

    def test_start_goes_on_and_saving_writes_and_reports_nothing(self):
        for name in ("another user, directory 0755 of root's", "directory without write bits"):
            with self.subTest(name):
                user = None
                if name.startswith("another"):
                    if os.geteuid() != 0:
                        self.skipTest("needs root to run as another user")
                    user = pwd.getpwnam("nobody")
                    reach = subprocess.run(self.as_user(user) + ["xdotool", "getmouselocation"],
                                           env=self.display.env(), capture_output=True,
                                           timeout=10)
                    if reach.returncode != 0:
                        self.skipTest("the X server does not let that user in")
                program = self.directory_for(user)
                try:
                    self.check(program, user)
                finally:
                    program.stop()


class FailingSite(FaultCase):
    def test_error_answers_and_pages_that_never_finish(self):
        release = threading.Event()
        self.addCleanup(release.set)

        def error_pages(site):
            site.behaviour["/rj/2.htm"] = lambda h: answer(h, 500, page_html(ERROR_500))
            site.behaviour["/rj/5.htm"] = lambda h: answer(h, 404, page_html(ERROR_404))
            return ERROR_500, ERROR_404

        def stalled_pages(site):
            # Headers and the start of the body, then nothing until the test is over.
            def stall(h):
                html = page_html((1, 2, 3))
                answer(h, 200, html[:len(html) // 2], length=len(html) + 100000)
                release.wait(60)
                hang_up(h)
            site.behaviour["/rj/2.htm"] = stall
            site.behaviour["/rj/7.htm"] = stall
            return None, PAGE_COLORS[5]

        cases = [("404 and 500", error_pages), ("pages that never finish", stalled_pages)]
        for name, arrange in cases:
            with self.subTest(name):
                page2, page5 = arrange(self.site)
                program = self.shown(self.launch())
                try:
                    if page2:
                        self.wait_for_color(program, page2)
                    self.press_tab(program, 5)
                    self.wait_for_color(program, page5)
                    self.press_tab(program, 2)
                    self.assertTrue(wait_until(
                        lambda: not close_to(self.page_color(program), page5), 5), "still page 5")
                    self.refresh(self.site, program)
                    if page2:
                        self.wait_for_color(program, page2)
                    self.press_tab(program, 5)
                    self.wait_for_color(program, page5)
                finally:
                    program.stop()
                    self.site.behaviour.clear()

    def test_server_that_dies_while_the_pages_load_and_comes_back(self):
        die = threading.Event()
        self.addCleanup(die.set)

        def until_death(h):
            die.wait(30)
            hang_up(h)

        for n in range(1, 11):
            self.site.behaviour[f"/rj/{n}.htm"] = until_death
        program = self.shown(self.launch())
        # The engine asks for a few pages at a time; the rest wait for a free connection.
        self.assertTrue(wait_until(self.site.page_requests, 15), "no page was asked for")
        # The server dies once the engine's first burst of requests has reached it.
        counts = []

        def burst_over():
            counts.append(len(self.site.page_requests()))
            return len(counts) > 3 and counts[-1] == counts[-4]
        self.assertTrue(wait_until(burst_over, 10, 0.1), f"pages asked for: {counts[-10:]}")
        self.site.close()
        die.set()
        # Nothing here shows that the engine has failed the loads; by now it has.
        time.sleep(1)
        self.press_tab(program, 5)
        self.press_tab(program, 2)

        self.site = Site()
        self.addCleanup(self.site.close)
        self.refresh(self.site, program)
        self.wait_for_page(program, 2)
        self.press_tab(program, 5)
        self.wait_for_page(program, 5)


class KilledWebProcess(FaultCase):
    def web_processes(self, program):
        return [p for p in descendants(program.proc.pid) if command_name(p) == "WebKitWebProces"]

    def kill_web_process(self, program):
        killed = self.web_processes(program)
        self.assertEqual(len(killed), 1, "the ten views share one web process")
        os.kill(killed[0], signal.SIGKILL)
        self.assertTrue(wait_until(lambda: not self.web_processes(program), 5))
        time.sleep(1)
        self.assertIsNone(program.proc.poll(), program.output()[-2000:])

    def test_the_program_goes_on_and_refresh_brings_the_pages_back(self):
        program = self.launch_shown()
        self.kill_web_process(program)
        # The window still takes input while its pages are gone.
        self.press_tab(program, 3)
        self.press_tab(program, 2)
        self.refresh(self.site, program)
        self.wait_for_page(program, 2)
        self.press_tab(program, 5)
        self.wait_for_page(program, 5)
        self.press_tab(program, 2)
        self.wait_for_page(program, 2)

    def test_remade_views_keep_their_stacking_place_and_their_size(self):
        # The refresh makes views 1 and 3 to 10 anew, view 5 while it is the one shown.
        self.site.pages = size_reporting_pages()
        program = self.launch_shown()
        self.press_tab(program, 5)
        self.wait_for_page(program, 5)
        self.kill_web_process(program)
        before = len(self.site.paths())
        self.refresh(self.site, program)
        self.wait_for_page(program, 5)
        # Hidden or shown, each remade view loads its page at its own size.
        self.assertTrue(wait_until(
            lambda: len(reported_sizes(self.site, since=before)) >= 10, 10))
        time.sleep(0.3)
        self.assertEqual(sorted(reported_sizes(self.site, since=before)), VIEW_SIZES)
        image = self.shot()
        # The view's two top rows lie under the tabs and the strip, its five lowest under the
        # bottom bar (which ends at x 998).
        for what, (x0, y0, x1, y1) in [("rows 44-45", (0, 44, 1000, 46)),
                                       ("rows 716-720", (0, 716, 999, 721))]:
            colors = image.region_colors(*program.at(x0, y0), *program.at(x1, y1))
            page = [c for c in colors if close_to(c, PAGE_COLORS[5])]
            self.assertEqual(page, [], f"the page shows in {what}")
        # A remade view shown for the first time has nothing to lay out again.
        self.press_tab(program, 7)
        self.wait_for_page(program, 7)
        time.sleep(0.3)
        self.assertEqual(reported_sizes(self.site, "/resized?", before), [])

    def test_after_the_refresh_the_views_share_one_web_process_again(self):
        # A view reloaded after a crash gets a process of its own: ten of them would cost
        # what ten unrelated views do.
        program = self.launch_shown()
        self.kill_web_process(program)
        self.refresh(self.site, program)
        self.wait_for_page(program, 2)
        time.sleep(2)  # settle: a second web process would be up by now
        self.assertEqual(len(self.web_processes(program)), 1, "web processes after the refresh")
        for n in (5, 10, 1):
            self.press_tab(program, n)
            self.wait_for_page(program, n)


class ManyCopies(FaultCase):
    COPIES = 50

    def test_copies_started_at_the_same_moment_let_exactly_one_run(self):
        directory = tempfile.mkdtemp(prefix="qox-prog-")
        self.addCleanup(shutil.rmtree, directory, True)
        gate = os.path.join(tempfile.mkdtemp(prefix="qox-gate-"), "gate")
        self.addCleanup(shutil.rmtree, os.path.dirname(gate), True)
        os.mkfifo(gate)
        copies = [Program(self.display, directory=directory) for _ in range(self.COPIES)]
        for c in copies:
            self.addCleanup(c.cleanup)
        # Each copy waits in the open of the gate; opening its other end lets all go at once.
        for c in copies:
            c.start(["sh", "-c", ': < "$0"; exec "$1"', gate,
                     os.path.join(directory, c.binary)])
        def waiting():
            return all(c.proc.poll() is None and wchan(c.proc.pid) == "wait_for_partner"
                       for c in copies)

        self.assertTrue(wait_until(waiting, 20), "the copies did not all reach the gate")
        os.close(os.open(gate, os.O_WRONLY))
        by_pid = {c.proc.pid: c for c in copies}

        def settled():
            mains = self.visible(WINDOW_TITLE)
            return len(mains) > 1 or len(mains) + len(self.visible(INFO_TITLE)) >= self.COPIES

        wait_until(settled, 60, 0.5)
        time.sleep(0.5)  # a late second main window would show by now
        mains = self.visible(WINDOW_TITLE)
        boxes = self.visible(INFO_TITLE)
        self.assertEqual(len(mains), 1, "main windows shown")
        self.assertEqual(len(boxes), self.COPIES - 1, "refusal boxes shown")
        winner = by_pid[self.window_pid(mains[0])]
        refused = {by_pid[self.window_pid(b)]: b for b in boxes}
        self.assertNotIn(winner, refused)
        self.assertEqual(len(refused), self.COPIES - 1, "a copy showed two boxes")

        # A box that has gone hands the keyboard to nobody, so each one is given it in turn.
        for box in refused.values():
            self.display.xdotool("windowfocus", "--sync", box, "key", "Return")
        for copy in refused:
            self.assertEqual(copy.wait_exit(20), 0, copy.output()[-1000:])
        self.assertIsNone(winner.proc.poll())
        with open(os.path.join(directory, "Qox"), "rb") as f:
            self.assertEqual(f.read(), b"\0")


def wchan(pid):
    try:
        with open(f"/proc/{pid}/wchan") as f:
            return f.read()
    except OSError:
        return ""


if __name__ == "__main__":
    unittest.main()
