"""Start-up: the single-copy lock file, the internet check and the colour scheme restored from
the two scheme files, seen from outside: files, boxes, exit codes and pixels."""

import errno
import os
import random
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from qoxgui import (BACK_PICKER, BLACK, BOTTOM_TEXTS, BUILD_DIR, BUTTON_FACE, FONT_PICKER,
                    PAGE_COLORS, SKY, WHITE, WINDOW_TITLE, Program, QoxTestCase, close_to,
                    tab_rect, wait_until)

INFO_TITLE = "信息："
NET_TITLE = "Qox网店装修模程序提示："

# Window coordinates of the scheme carriers.
TABS = [tab_rect(n) for n in range(1, 11)]
CAPTIONS = [(953, 13, 973, 33), (977, 13, 997, 33)]

GBK_SECTION = "[颜色]".encode("gbk")
STAT_CALLS = "stat,lstat,newfstatat,statx"


def scheme_file(value):
    return GBK_SECTION + b"\r\nColor=" + value + b"\r\n"


def dos_attributes(path):
    try:
        return os.getxattr(path, "user.DOSATTRIB")
    except OSError as e:
        if e.errno == errno.ENODATA:
            return None
        raise


def xattrs_supported(directory):
    """Where user xattrs cannot be kept, the program goes on without the attributes."""
    probe = os.path.join(directory, ".xattr-probe")
    open(probe, "wb").close()
    try:
        os.setxattr(probe, "user.test", b"1")
        return True
    except OSError:
        return False
    finally:
        os.remove(probe)


def parent_pid(pid):
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])


def can_unshare_network():
    try:
        return subprocess.run(["unshare", "-n", "true"], capture_output=True,
                              timeout=10).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


class StartupTestCase(QoxTestCase):
    def setUp(self):
        super().setUp()
        # Without a window manager the keyboard follows the pointer unless a window takes it;
        # keep the pointer off every box so that only a box that takes the keyboard gets Enter.
        self.display.move(5, 5)

    def program(self, directory=None, **kwargs):
        program = Program(self.display, directory=directory, **kwargs)
        self.addCleanup(program.cleanup)
        return program

    def fresh_dir(self):
        d = tempfile.mkdtemp(prefix="qox-prog-")
        self.addCleanup(shutil.rmtree, d, True)
        return d

    def wait_box(self, program, title, timeout=15):
        """The box of that title shown by that program, once it has the keyboard."""
        def find():
            for wid in self.visible(title):
                if self.window_pid(wid) == program.proc.pid:
                    return wid
            return None
        wid = wait_until(find, timeout, 0.1)
        self.assertIsNotNone(wid, f"no {title} box: " + program.output()[-2000:])
        focus = wait_until(lambda: self.display.focused() == wid, 5)
        self.assertTrue(focus, "the box did not take the keyboard")
        return wid

    def answer_box(self, program):
        self.display.key("Return")
        self.assertEqual(program.wait_exit(10), 0, program.output()[-2000:])

    def main_windows_of(self, program):
        return [w for w in self.visible(WINDOW_TITLE) if self.window_pid(w) == program.proc.pid]

    def box_image(self, wid, program):
        x, y, w, h = program.geometry(wid)
        return (w, h), self.wait_painted(wid).rect_bytes(x, y, w, h)

    def shown(self, program, timeout=20):
        """Waits for that program's own main window and page 2 in it."""
        mains = wait_until(lambda: program.proc.poll() is None and self.main_windows_of(program),
                           timeout, 0.1)
        self.assertTrue(mains, "the window never showed: " + program.output()[-2000:])
        wid = mains[0]
        program.wid = wid
        program.origin = program.geometry(wid)[:2]
        self.wait_for_page(program, 2)
        return program

    def region(self, program, rect, image):
        ox, oy = program.origin
        x0, y0, x1, y1 = rect
        return image.region_colors(ox + x0, oy + y0, ox + x1, oy + y1)


class Lock(StartupTestCase):
    def test_first_start_takes_the_lock_and_a_second_copy_is_refused(self):
        first = self.launch_shown()
        lock = os.path.join(first.dir, "Qox")
        with open(lock, "rb") as f:
            self.assertEqual(f.read(), b"\0")
        if xattrs_supported(first.dir):
            self.assertEqual(dos_attributes(lock), b"0x22")
        stamp = os.stat(lock).st_mtime_ns

        second = self.program(directory=first.dir).start()
        box = self.wait_box(second, INFO_TITLE)
        self.assertEqual(self.main_windows_of(second), [])
        self.answer_box(second)
        self.assertNotIn(box, self.visible(INFO_TITLE))

        # The first copy goes on as it was, still showing page 2; the lock file is untouched.
        self.assertIsNone(first.proc.poll())
        self.assertEqual(self.visible(WINDOW_TITLE), [first.wid])
        self.wait_for_page(first, 2, timeout=3)
        with open(lock, "rb") as f:
            self.assertEqual(f.read(), b"\0")
        self.assertEqual(os.stat(lock).st_mtime_ns, stamp)

    def test_lock_file_left_by_an_ended_run_is_opened_again_untouched(self):
        def kill_main_process_alone(program):
            # The engine's helper processes may outlive it for a moment: they must not keep
            # the lock.
            os.kill(program.proc.pid, signal.SIGKILL)
            program.proc.wait(5)

        def close_with_alt_f4(program):
            self.display.click(program.origin[0] + 975, program.origin[1] + 40)
            self.display.key("alt+F4")
            self.assertEqual(program.wait_exit(5), 0)
            self.display.move(5, 5)

        for end in (kill_main_process_alone, close_with_alt_f4):
            with self.subTest(end.__name__):
                earlier = self.shown(self.program().start())
                end(earlier)
                lock = os.path.join(earlier.dir, "Qox")
                # Any content serves; a rewrite would leave one byte 0 and a new time.
                with open(lock, "wb") as f:
                    f.write(b"left over")
                old = 946684800_000000000
                os.utime(lock, ns=(old, old))
                marked = xattrs_supported(earlier.dir)
                if marked:
                    os.setxattr(lock, "user.DOSATTRIB", b"0x20")

                again = self.shown(self.program(directory=earlier.dir).start())
                with open(lock, "rb") as f:
                    self.assertEqual(f.read(), b"left over")
                self.assertEqual(os.stat(lock).st_mtime_ns, old)
                if marked:
                    self.assertEqual(dos_attributes(lock), b"0x20")
                # It holds the lock now: a further copy is refused.
                third = self.program(directory=earlier.dir).start()
                self.wait_box(third, INFO_TITLE)
                self.answer_box(third)
                self.assertIsNone(again.proc.poll())
                again.stop()

    def test_lock_file_that_cannot_be_opened_refuses_like_a_running_copy(self):
        def held_by_a_running_copy(directory):
            self.shown(self.program(directory=directory).start())

        def read_only(directory):
            path = os.path.join(directory, "Qox")
            with open(path, "wb") as f:
                f.write(b"\0")
            os.chmod(path, 0o444)

        def a_directory(directory):
            os.mkdir(os.path.join(directory, "Qox"))

        boxes = {}
        for make in (held_by_a_running_copy, read_only, a_directory):
            with self.subTest(make.__name__):
                directory = self.fresh_dir()
                make(directory)
                lock = os.path.join(directory, "Qox")
                before = os.stat(lock)
                content = None
                if not os.path.isdir(lock):
                    with open(lock, "rb") as f:
                        content = f.read()

                refused = self.program(directory=directory).start()
                box = self.wait_box(refused, INFO_TITLE)
                boxes[make.__name__] = self.box_image(box, refused)
                self.assertEqual(self.main_windows_of(refused), [])
                self.answer_box(refused)

                after = os.stat(lock)
                self.assertEqual((after.st_mode, after.st_mtime_ns),
                                 (before.st_mode, before.st_mtime_ns))
                if content is not None:
                    with open(lock, "rb") as f:
                        self.assertEqual(f.read(), content)
                # Nothing else was written by the refused copy.
                self.assertEqual(sorted(os.listdir(directory)),
                                 ["Qox", "qox", "ys1.ini", "ys2.ini"])
        reference = boxes.pop("held_by_a_running_copy", None)
        for name, image in boxes.items():
            self.assertEqual(image, reference, f"{name}: not the same box as for a running copy")

    def test_a_strict_umask_or_refused_hard_links_still_give_a_lock(self):
        shim = os.path.join(BUILD_DIR, "tests", "libqox_no_hard_links.so")
        setups = [
            ("umask 0222", {}, lambda binary: ["sh", "-c", 'umask 0222 && exec "$0"', binary]),
            ("hard links refused", {"LD_PRELOAD": shim}, lambda binary: [binary]),
        ]
        for name, env, command in setups:
            with self.subTest(name):
                directory = self.fresh_dir()

                def start():
                    program = self.program(directory=directory, extra_env=env)
                    return program.start(args=command(os.path.join(directory, program.binary)))

                first = self.shown(start())
                with open(os.path.join(directory, "Qox"), "rb") as f:
                    self.assertEqual(f.read(), b"\0")
                self.assertEqual(os.stat(os.path.join(directory, "Qox")).st_mode & 0o600, 0o600)
                second = start()
                self.wait_box(second, INFO_TITLE)
                self.answer_box(second)
                first.stop()
                self.shown(start()).stop()

    def test_copies_in_two_program_directories_run_side_by_side(self):
        one = self.shown(self.program().start())
        two = self.shown(self.program().start())
        self.assertNotEqual(one.dir, two.dir)
        self.assertEqual(sorted(self.visible(WINDOW_TITLE)), sorted([one.wid, two.wid]))
        self.assertEqual(self.visible(INFO_TITLE), [])
        self.assertIsNone(one.proc.poll())
        self.assertIsNone(two.proc.poll())

    def test_copies_started_together_in_a_fresh_directory_let_exactly_one_run(self):
        # Left to their own timing the copies rarely meet between the existence check and the
        # open; holding up the check of "Qox" for a second makes all of them find it missing.
        held_up = ["strace", "-qq", "-o", "/dev/null", "-P", "Qox", "-e", "trace=" + STAT_CALLS,
                   "-e", "inject=" + STAT_CALLS + ":delay_exit=1000000"]
        for name, wrapper in (("as they come", []), ("existence check held up", held_up)):
            with self.subTest(name):
                if wrapper and not shutil.which("strace"):
                    self.skipTest("strace is not installed")
                directory = self.fresh_dir()
                copies = [self.program(directory=directory) for _ in range(10)]
                for c in copies:
                    c.start(args=wrapper + [os.path.join(directory, c.binary)])
                by_pid = {c.proc.pid: c for c in copies}

                def copy_of(wid):
                    pid = self.window_pid(wid)  # strace's child when held up
                    return by_pid.get(pid) or by_pid.get(parent_pid(pid))

                def settled():
                    mains = self.visible(WINDOW_TITLE)
                    return len(mains) + len(self.visible(INFO_TITLE)) >= 10 or len(mains) > 1

                wait_until(settled, 30, 0.2)
                time.sleep(0.5)  # a late second main window would show by now
                mains = self.visible(WINDOW_TITLE)
                boxes = self.visible(INFO_TITLE)
                self.assertEqual(len(mains), 1, "main windows shown")
                self.assertEqual(len(boxes), 9, "refusal boxes shown")
                winner = copy_of(mains[0])
                # Once a box is gone nothing moves the keyboard on, so give each box its turn.
                for box in boxes:
                    refused = copy_of(box)
                    self.assertIsNot(refused, winner)
                    self.display.xdotool("windowfocus", "--sync", box)
                    self.answer_box(refused)
                self.assertIsNone(winner.proc.poll())
                for c in copies:
                    c.stop()


class Install(StartupTestCase):
    screen = (2100, 1600)  # room for the whole window at GDK_SCALE=2 as well

    def test_a_per_user_install_runs_and_keeps_its_lock_and_scheme_beside_itself(self):
        prefix = os.path.join(self.fresh_dir(), "local prefix")  # Exec must quote the blank
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], check=True,
                       capture_output=True, timeout=120)
        with open(os.path.join(prefix, "share", "applications", "qox.desktop")) as f:
            entry = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        installed = os.path.join(prefix, "libexec", "qox", "qox")
        self.assertEqual(entry["Exec"], '"' + installed + '"')
        self.assertTrue(os.path.isfile(os.path.join(
            prefix, "share", "icons", "hicolor", "48x48", "apps", entry["Icon"] + ".png")))

        directory = os.path.dirname(installed)
        program = self.shown(self.program(directory=directory).start(args=[installed]))
        with open(os.path.join(directory, "Qox"), "rb") as f:
            self.assertEqual(f.read(), b"\0")
        before = os.stat(os.path.join(directory, "ys1.ini"))
        scale = int(os.environ.get("GDK_SCALE", "1"))
        self.display.click(program.origin[0] + 696 * scale,
                           program.origin[1] + 730 * scale)  # "保存风格"
        boxes = wait_until(lambda: self.visible("提示："), 5)
        self.assertTrue(boxes, "no question")
        self.wait_painted(boxes[0])
        self.display.key("Return")
        after = wait_until(lambda: os.stat(os.path.join(directory, "ys1.ini")).st_ino
                           != before.st_ino, 5)
        self.assertTrue(after, "the scheme was not saved beside the program")


@unittest.skipUnless(can_unshare_network(), "needs a network namespace of its own (root)")
class Internet(StartupTestCase):
    def test_offline_refuses_after_the_lock_and_makes_no_request(self):
        refused = self.program()
        # Only a loopback that is down: no interface counts, so no request may be made. The X
        # connection still works through the socket file of the display.
        refused.start(args=["unshare", "-n", os.path.join(refused.dir, refused.binary)])
        self.wait_box(refused, NET_TITLE)
        self.assertEqual(self.main_windows_of(refused), [])
        self.answer_box(refused)
        self.assertNotIn("/", self.site.paths())

        # The refused copy made the lock file and let it go when it ended.
        lock = os.path.join(refused.dir, "Qox")
        with open(lock, "rb") as f:
            self.assertEqual(f.read(), b"\0")
        stamp = os.stat(lock).st_mtime_ns
        self.shown(self.program(directory=refused.dir).start())
        self.assertEqual(os.stat(lock).st_mtime_ns, stamp)

    def test_a_probe_answered_with_an_error_status_still_starts(self):
        def fail(handler):
            body = b"broken"
            handler.send_response(500)
            handler.send_header("Content-Length", str(len(body)))
            handler.end_headers()
            handler.wfile.write(body)

        self.site.behaviour["/"] = fail
        self.launch_shown()
        probes = [r for r in self.site.requests if r[0] == "/"]
        self.assertEqual(len(probes), 1)
        self.assertEqual(probes[0][1].get("User-Agent"), "test")

    def test_a_probe_without_answer_refuses_within_the_time_out(self):
        released = threading.Event()
        self.addCleanup(released.set)

        def never_answer(handler):
            released.wait(60)

        def nothing_listens():
            self.site.close()

        def accepts_and_keeps_silent():
            self.site.behaviour["/"] = never_answer

        for arrange in (nothing_listens, accepts_and_keeps_silent):
            with self.subTest(arrange.__name__):
                if arrange is accepts_and_keeps_silent:
                    self.site = self.make_site()
                    self.addCleanup(self.site.close)
                arrange()
                refused = self.program().start()
                started = time.time()
                self.wait_box(refused, NET_TITLE, timeout=25)
                self.assertLess(time.time() - started, 25)
                self.assertEqual(self.main_windows_of(refused), [])
                self.answer_box(refused)
        self.assertIn("/", self.site.paths())


class Scheme(StartupTestCase):
    def test_default_scheme_colours_the_bottom_texts_pickers_and_leaves_no_tab_marked(self):
        program = self.launch_shown()
        image = self.shot()
        for text, rect in BOTTOM_TEXTS.items():
            colors = self.region(program, rect, image)
            self.assertIn(WHITE, colors, f"{text}: no white text")
            self.assertIn(SKY, colors, f"{text}: not on the scheme's background")
        self.assertEqual(self.window_pixel(program, *FONT_PICKER, image), WHITE)
        self.assertEqual(self.window_pixel(program, *BACK_PICKER, image), SKY)
        # Every tab, the tab of the page shown as well, has the plain background.
        for n, rect in enumerate(TABS, 1):
            self.assertEqual(self.window_pixel(program, rect[0] + 3, 2, image), SKY, f"tab {n}")

    def test_without_scheme_files_all_is_black_and_nothing_is_written(self):
        program = self.launch_shown(scheme=False)
        time.sleep(1)  # pages loaded, timers running: still nothing may be written
        image = self.shot()
        for n, rect in enumerate(TABS, 1):
            self.assertEqual(set(self.region(program, rect, image)), {BLACK}, f"tab {n}")
        for text, rect in BOTTOM_TEXTS.items():
            self.assertEqual(set(self.region(program, rect, image)), {BLACK}, text)
        strip = self.region(program, (949, 0, 1000, 46), image)
        for rect in CAPTIONS:
            for color, count in self.region(program, rect, image).items():
                strip[color] -= count
        self.assertEqual({c for c, k in strip.items() if k}, {BLACK}, "strip")
        for x, y in [(5, 740), (200, 720), (600, 743), (998, 716)]:
            self.assertEqual(self.window_pixel(program, x, y, image), BLACK, (x, y))
        self.assertEqual(self.window_pixel(program, *FONT_PICKER, image), BLACK)
        self.assertEqual(self.window_pixel(program, *BACK_PICKER, image), BLACK)
        self.assertTrue(close_to(self.window_pixel(program, 500, 380, image), PAGE_COLORS[2]))
        self.assertEqual(sorted(os.listdir(program.dir)), ["Qox", "qox"])

    def test_odd_scheme_files_start_and_give_the_colours_of_the_rule(self):
        rng = random.Random(7)
        long_value = b"0" * 10234 + b"65280"  # exactly what is read: the rest is cut off
        cases = [
            # name, ys1.ini, ys2.ini (None: the default file), text colour, background
            ("a file past three 64 KiB read pieces, key at its end",
             GBK_SECTION + b"\r\n" + (b";" + b"x" * 1021 + b"\r\n") * 200 +
             b"Color=16711680\r\n", None, (0, 0, 255), SKY),
            ("binary garbage", bytes(rng.randrange(256) for _ in range(65536)), None, BLACK,
             SKY),
            ("invalid GBK around the key",
             b"\x80\xff\r\n" + GBK_SECTION + b"\r\n\xfe\xfe=\x81\x7f\r\nColor=255\xa3", None,
             (255, 0, 0), SKY),
            ("one line of 100000 characters",
             GBK_SECTION + b"\r\nColor=" + long_value + b"9" * (100000 - 6 - len(long_value)),
             None, (0, 255, 0), SKY),
            ("a directory", "dir", None, BLACK, SKY),
            ("1 TiB sparse file, no disk used", "sparse", None, BLACK, SKY),
            ("full-width digits",
             scheme_file("\u3000１６７７７２１５".encode("gbk")), None, WHITE, SKY),
            ("top bit set: the button face", scheme_file(b"-16777216"), None, BUTTON_FACE, SKY),
            ("background followed by letters", None, scheme_file(b"255abc"), WHITE,
             (255, 0, 0)),
        ]
        for name, ys1, ys2, text, back in cases:
            with self.subTest(name):
                directory = self.fresh_dir()
                for file, content in (("ys1.ini", ys1), ("ys2.ini", ys2)):
                    path = os.path.join(directory, file)
                    if content is None:
                        shutil.copy2(os.path.join(BUILD_DIR, file), path)
                    elif content == "dir":
                        os.mkdir(path)
                    elif content == "sparse":
                        with open(path, "wb") as f:
                            f.truncate(1 << 40)
                    else:
                        with open(path, "wb") as f:
                            f.write(content)
                program = self.shown(self.program(directory=directory).start())
                image = self.shot()
                for n in (1, 10):
                    colors = self.region(program, TABS[n - 1], image)
                    self.assertIn(text, colors, f"tab {n} text")
                    self.assertEqual(self.window_pixel(program, TABS[n - 1][0] + 3, 2, image),
                                     back, f"tab {n} background")
                self.assertIn(text, self.region(program, BOTTOM_TEXTS["背景"], image))
                self.assertEqual(self.window_pixel(program, 975, 40, image), back, "strip")
                self.assertEqual(self.window_pixel(program, *FONT_PICKER, image), text)
                self.assertEqual(self.window_pixel(program, *BACK_PICKER, image), back)
                program.stop()


if __name__ == "__main__":
    unittest.main()
