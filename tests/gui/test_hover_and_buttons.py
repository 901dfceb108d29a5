"""The dark red "-" and "×" under the pointer, and the refresh and web-version buttons with
their cooldowns."""

import ctypes
import ctypes.util
import os
import time
import unittest

from qoxgui import (BLACK, PAGE_COLORS, SITE_ADDRESS, Program, QoxTestCase, Site, close_to,
                    default_pages, page_html, tab_centre, wait_until)

HOVER = (150, 0, 4)

# Window rectangles (x, y, width, height).
MINUS = (953, 13, 20, 20)
CROSS = (977, 13, 20, 20)
WEB_VERSION = (281, 718, 45, 25)
REFRESH = (423, 718, 38, 25)
DEFAULT_SCHEME = (739, 718, 60, 25)

# Screen point away from the window: nothing of ours is hovered there.
AWAY = (1700, 950)
COOLDOWN = 10.0
# The interval of the hover timers of "-" and "×".
HOVER_TICK = 0.1

LINKED = (90, 200, 220)
LINKED_PATH = "/other/linked.htm"


def centre(rect):
    x, y, w, h = rect
    return x + w // 2, y + h // 2


def site_with_link():
    pages = default_pages()
    # Page 3 is one big link, so a click anywhere in it follows the link.
    pages["/rj/3.htm"] = (
        '<!DOCTYPE html><html><head><meta charset="utf-8"></head><body style="margin:0">'
        f'<a href="{LINKED_PATH}" style="position:fixed;inset:0;background:rgb{PAGE_COLORS[3]}">'
        '</a></body></html>')
    pages[LINKED_PATH] = page_html(LINKED, "linked")
    return Site(pages=pages)


class CoverWindow:
    """A plain window of another X client, mapped on top at a screen rectangle."""

    def __init__(self, display, x, y, width, height):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XCreateSimpleWindow.restype = ctypes.c_ulong
        self.x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + \
            [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
        for name in ("XMapRaised", "XDestroyWindow"):
            getattr(self.x11, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = self.x11.XOpenDisplay(display.name.encode())
        root = self.x11.XDefaultRootWindow(self.dpy)
        self.window = self.x11.XCreateSimpleWindow(self.dpy, root, x, y, width, height, 0,
                                                   0x000000, 0x208020)
        self.x11.XMapRaised(self.dpy, self.window)
        self.x11.XSync(self.dpy, 0)

    def close(self):
        if self.dpy:
            self.x11.XDestroyWindow(self.dpy, self.window)
            self.x11.XSync(self.dpy, 0)
            self.x11.XCloseDisplay(self.dpy)
            self.dpy = None


def install_http_handler(program):
    """A handler for http addresses in the program's own XDG directories; returns the file it
    writes each address it is given to."""
    data = os.path.join(program.home, "data", "applications")
    config = os.path.join(program.home, "config")
    os.makedirs(data, exist_ok=True)
    os.makedirs(config, exist_ok=True)
    opened = os.path.join(program.home, "opened.txt")
    script = os.path.join(program.home, "browser.sh")
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{opened}'\n")
    os.chmod(script, 0o755)
    with open(os.path.join(data, "qox-test-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Test browser\n"
                f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/http=qox-test-browser.desktop\n"
                "x-scheme-handler/https=qox-test-browser.desktop\n")
    return opened


def opened_addresses(path):
    try:
        with open(path) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


class HoverAndButtonsCase(QoxTestCase):
    def launch(self, handler=False, **kwargs):
        program = Program(self.display, scale=self.scale, **kwargs)
        self.addCleanup(program.cleanup)
        program.opened = install_http_handler(program) if handler else None
        return program.start()

    def point(self, program, x, y):
        self.display.move(*program.at(x, y))

    def press(self, program, rect):
        self.display.click(*program.at(*centre(rect)))

    def away(self):
        self.display.move(*AWAY)

    def caption_state(self, program, rect, image):
        """'hover' or 'black' from the text pixels of a caption's 18 x 18 client area."""
        x, y, w, h = rect
        colors = image.region_colors(*program.at(x + 1, y + 1), *program.at(x + w - 1, y + h - 1))
        reddish = any(r > g + 8 for (r, g, b) in colors)
        if HOVER in colors and BLACK not in colors:
            return "hover"
        if BLACK in colors and not reddish:
            return "black"
        return f"mixed {sorted(colors, key=colors.get)[-4:]}"

    def captions(self, program, image=None):
        image = image or self.shot()
        return (self.caption_state(program, MINUS, image),
                self.caption_state(program, CROSS, image))

    def assert_captions(self, program, want, what):
        if self.captions(program) == want:
            # Already so: at least one tick has to pass before it may count.
            time.sleep(3 * HOVER_TICK)
            seen = wait_until(lambda: self.captions(program) == want and want, 0.7, 0.1)
        else:
            # A slow tick gets a little longer.
            seen = wait_until(lambda: self.captions(program) == want and want, 1, 0.1)
        self.assertEqual(seen or self.captions(program), want, what)

    def look(self, program, rect, image=None):
        """A button's pixels, below the page views' rectangle (which ends at y 720) so that
        only the button itself is read."""
        image = image or self.shot()
        x, y, w, h = rect
        y, h = max(y, 721), y + h - max(y, 721)
        ox, oy = program.origin
        return image.region_colors(ox + x, oy + y, ox + x + w, oy + y + h)

    def wait_enabled_again(self, program, rect, enabled_look, since):
        """Polls the button with the pointer away; returns the seconds from `since` until it
        looks enabled again."""
        ok = wait_until(lambda: self.look(program, rect) == enabled_look, COOLDOWN + 3, 0.1)
        self.assertTrue(ok, f"{rect} never looked enabled again")
        return time.time() - since

    def assert_cooldown_ends_on_time(self, elapsed, what):
        # Measured from just after the click was sent: at most a tick or two late.
        self.assertGreater(elapsed, COOLDOWN - 0.3, what)
        self.assertLess(elapsed, COOLDOWN + 1.5, what)

    def wait_new_requests(self, before, count, settle=1.0):
        self.site.wait_for(lambda p: len(p) - before >= count, 30)
        time.sleep(settle)  # anything beyond the expected ones would show by now
        return self.site.paths()[before:]


class CaptionHover(HoverAndButtonsCase):
    def test_colour_follows_the_pointer_frame_included(self):
        program = self.launch_shown()
        ox, oy = program.origin
        cases = [
            ("on ×", (986, 22), ("black", "hover")),
            ("on -", (962, 22), ("hover", "black")),
            ("×'s left frame", (977, 22), ("black", "hover")),
            ("×'s top frame", (986, 13), ("black", "hover")),
            ("×'s bottom-right corner", (996, 32), ("black", "hover")),
            ("-'s top-left corner", (953, 13), ("hover", "black")),
            ("-'s bottom-right corner", (972, 32), ("hover", "black")),
            ("gap, next to -", (973, 22), ("black", "black")),
            ("gap, next to ×", (976, 22), ("black", "black")),
            ("above ×", (986, 12), ("black", "black")),
            ("below ×", (986, 33), ("black", "black")),
            ("right of ×", (997, 22), ("black", "black")),
            ("page view", (500, 380), ("black", "black")),
        ]
        for what, (x, y), want in cases:
            self.point(program, x, y)
            self.assert_captions(program, want, what)
        for what, (x, y) in [("above the window", (ox + 986, oy - 5)), ("far off", AWAY)]:
            self.display.move(x, y)
            self.assert_captions(program, ("black", "black"), what)

    def test_a_window_manager_that_comes_later_frames_the_window_and_hover_follows(self):
        # The window is put into a frame of the manager's while the program runs.
        program = self.launch_shown()
        self.point(program, 986, 22)
        self.assert_captions(program, ("black", "hover"), "before the window manager")
        self.display.start_window_manager()
        self.assertTrue(wait_until(lambda: "window state" in self.display.run(
            "xprop", "-id", program.wid, "WM_STATE", check=False), 5),
                        "the window manager did not take the window")
        self.wait_painted(program.wid, 10)
        program.origin = program.geometry(program.wid)[:2]
        for what, (x, y), want in [("on -", (962, 22), ("hover", "black")),
                                   ("on ×", (986, 22), ("black", "hover")),
                                   ("page view", (500, 380), ("black", "black"))]:
            self.point(program, x, y)
            self.assert_captions(program, want, what + ", framed")

    def test_a_covering_window_and_an_open_question_box_keep_the_caption_black(self):
        program = self.launch_shown()
        ox, oy = program.origin
        self.point(program, 986, 22)
        self.assert_captions(program, ("black", "hover"), "uncovered")

        # Another client's window over the caption's left part, the pointer under it; the
        # right part of the "×" stays in sight.
        cover = CoverWindow(self.display, ox + 950, oy + 5, 37, 40)
        self.addCleanup(cover.close)
        self.point(program, 983, 22)
        in_sight = (986, 13, 11, 20)
        time.sleep(4 * HOVER_TICK)  # settle: a few ticks; the hover would show by now
        self.assertEqual(self.caption_state(program, in_sight, self.shot()), "black", "covered")
        cover.close()
        self.assert_captions(program, ("black", "hover"), "uncovered again")

        # The question of "×" with the pointer left on "×".
        self.display.xdotool("click", 1)
        self.assertTrue(wait_until(lambda: self.display.windows("^提示：$"), 5),
                        "no question box")
        self.assert_captions(program, ("black", "black"), "question box open")
        self.display.key("alt+n")  # No
        self.assert_captions(program, ("black", "hover"), "after No")
        self.assertIsNone(program.proc.poll())


class HiDpiScreen(HoverAndButtonsCase):
    """GDK_SCALE=2, as on a HiDPI desktop: the X server counts device pixels, the program
    logical ones, two device pixels to each."""
    screen = (3840, 2160)
    scale = 2

    def device(self, program, x, y, dx=0, dy=0):
        """The screen point dx, dy device pixels on from the window's logical point x, y."""
        sx, sy = program.at(x, y)
        return sx + dx, sy + dy

    def test_captions_hover_and_the_window_drags_by_the_pointer_delta(self):
        program = self.launch_shown()
        self.assertEqual(program.geometry(program.wid)[2:], (2000, 1490))
        # Each caption edge is two device pixels wide; one pixel further is outside.
        cases = [
            ("on ×", (986, 22), (0, 0), ("black", "hover")),
            ("on -", (962, 22), (1, 1), ("hover", "black")),
            ("×'s left edge, first device pixel", (977, 22), (0, 0), ("black", "hover")),
            ("left of ×", (977, 22), (-1, 0), ("black", "black")),
            ("×'s bottom-right corner, last device pixel", (996, 32), (1, 1),
             ("black", "hover")),
            ("below ×", (996, 33), (0, 0), ("black", "black")),
            ("-'s right edge, last device pixel", (972, 22), (1, 0), ("hover", "black")),
            ("gap, next to -", (973, 22), (0, 0), ("black", "black")),
            ("page view", (500, 380), (0, 0), ("black", "black")),
        ]
        for what, (x, y), (dx, dy), want in cases:
            self.display.move(*self.device(program, x, y, dx, dy))
            self.assert_captions(program, want, what)
        self.display.move(program.origin[0] - 100, program.origin[1] + 44)
        self.assert_captions(program, ("black", "black"), "left of the window")

        # Drags by device-pixel deltas that are whole logical pixels, from odd and even
        # device points: the window follows exactly, and stays where it is on the release.
        for start, odd, delta in [((975, 42), 1, (62, 34)), ((826, 730), 0, (-46, -82)),
                                  ((400, 740), 1, (-8, 36))]:
            before = program.geometry(program.wid)[:2]
            x, y = self.device(program, *start, odd, odd)
            self.display.move(x, y)
            self.display.xdotool("mousedown", 1, "mousemove", "--sync", x + delta[0],
                                 y + delta[1])
            want = (before[0] + delta[0], before[1] + delta[1])
            moved = wait_until(lambda: program.geometry(program.wid)[:2] == want, 5)
            self.display.up()
            self.assertTrue(moved, f"drag from {start}: window at "
                            f"{program.geometry(program.wid)[:2]}, expected {want}")
            time.sleep(0.2)  # settle: a move on the release would show by now
            self.assertEqual(program.geometry(program.wid)[:2], want, "moved on the release")
            program.origin = want
        self.display.move(*self.device(program, 986, 22))
        self.assert_captions(program, ("black", "hover"), "on × after the drags")


class HiDpiScreenUnderWindowManager(HiDpiScreen):
    window_manager = True


class RefreshButton(HoverAndButtonsCase):
    def make_site(self):
        return site_with_link()

    def test_refresh_reloads_what_each_view_shows_then_cools_down(self):
        program = self.launch_shown()
        self.wait_start_up_loads()
        # Follow the link in view 3, then go back to view 2.
        self.display.click(*program.at(*tab_centre(3)))
        self.wait_for_page(program, 3)
        self.display.click(*program.at(500, 380))
        self.assertTrue(wait_until(lambda: close_to(self.window_pixel(program, 500, 380),
                                                    LINKED), 10), "the link was not followed")
        self.display.click(*program.at(*tab_centre(2)))
        self.wait_for_page(program, 2)
        self.away()
        before_image = self.wait_painted(program.wid, 10)
        enabled = self.look(program, REFRESH, before_image)
        before = len(self.site.paths())

        self.press(program, REFRESH)
        clicked = time.time()
        shown_now = sorted([f"/rj/{n}.htm" for n in range(1, 11) if n != 3] + [LINKED_PATH])
        self.assertEqual(sorted(self.wait_new_requests(before, 10)), shown_now)

        # A second click during the cooldown reaches nothing; the button looks disabled.
        before = len(self.site.paths())
        self.press(program, REFRESH)
        self.away()
        time.sleep(1)  # settle: a request would be in by now
        self.assertEqual(self.site.paths()[before:], [])
        self.assertNotEqual(self.look(program, REFRESH), enabled)

        elapsed = self.wait_enabled_again(program, REFRESH, enabled, clicked)
        self.assert_cooldown_ends_on_time(elapsed, "refresh cooldown")
        # Same view, same tab mark, same colours: the whole window is as it was.
        after_image = self.wait_painted(program.wid, 10)
        ox, oy = program.origin
        # The themed push buttons and pickers are left out: their edges follow the theme's
        # focus and hover states, which the clicks above change.
        themed = [(281, 718, 45, 25), (423, 718, 38, 25), (666, 718, 60, 25),
                  (739, 718, 60, 25), (851, 718, 45, 25), (948, 718, 45, 25)]

        def own_pixel(x, y):
            return not any(l <= x < l + w and t <= y < t + h for l, t, w, h in themed)

        diff = [(x, y) for y in range(0, 745, 3) for x in range(0, 1000, 3)
                if own_pixel(x, y) and
                before_image.at(ox + x, oy + y) != after_image.at(ox + x, oy + y)]
        self.assertFalse(diff, f"{len(diff)} sampled pixels changed, first {diff[:6]}")

        # Works again, with a full cooldown of its own: the tick that ended the first one
        # stopped its timer, which would otherwise tick again 10 s after the first click.
        time.sleep(3)  # spaced so that such a tick would fall inside the second cooldown
        before = len(self.site.paths())
        self.press(program, REFRESH)
        clicked = time.time()
        self.assertEqual(sorted(self.wait_new_requests(before, 10, 0.5)), shown_now)
        self.away()
        elapsed = self.wait_enabled_again(program, REFRESH, enabled, clicked)
        self.assert_cooldown_ends_on_time(elapsed, "second refresh cooldown")


class WebVersionButton(HoverAndButtonsCase):
    def test_opens_the_site_address_and_cools_down_independently_of_refresh(self):
        program = self.launch_shown(handler=True)
        self.wait_start_up_loads()
        self.away()
        image = self.wait_painted(program.wid, 10)
        web_enabled = self.look(program, WEB_VERSION, image)
        refresh_enabled = self.look(program, REFRESH, image)

        self.press(program, WEB_VERSION)
        web_clicked = time.time()
        self.assertTrue(wait_until(lambda: opened_addresses(program.opened), 5), "nothing opened")
        self.assertEqual(opened_addresses(program.opened), [SITE_ADDRESS])

        # Refresh works during the web-version cooldown, and a second click on "网页版"
        # opens nothing.
        before = len(self.site.paths())
        self.press(program, REFRESH)
        refresh_clicked = time.time()
        self.assertEqual(len(self.wait_new_requests(before, 10, 0.3)), 10)
        self.press(program, WEB_VERSION)
        self.away()
        wait_until(lambda: opened_addresses(program.opened), 5)
        self.assertEqual(opened_addresses(program.opened), [SITE_ADDRESS])
        image = self.shot()
        self.assertNotEqual(self.look(program, WEB_VERSION, image), web_enabled)
        self.assertNotEqual(self.look(program, REFRESH, image), refresh_enabled)

        # Each cooldown ends by its own timer.
        elapsed = self.wait_enabled_again(program, WEB_VERSION, web_enabled, web_clicked)
        self.assert_cooldown_ends_on_time(elapsed, "web-version cooldown")
        if time.time() - refresh_clicked < COOLDOWN - 0.5:
            self.assertNotEqual(self.look(program, REFRESH), refresh_enabled)
        elapsed = self.wait_enabled_again(program, REFRESH, refresh_enabled, refresh_clicked)
        self.assert_cooldown_ends_on_time(elapsed, "refresh cooldown")

        self.press(program, WEB_VERSION)
        self.assertTrue(wait_until(lambda: len(opened_addresses(program.opened)) == 2, 5))
        self.assertEqual(opened_addresses(program.opened), [SITE_ADDRESS] * 2)

    def test_without_a_handler_nothing_is_reported_and_the_button_still_cools_down(self):
        program = self.launch_shown()
        self.away()
        enabled = self.look(program, WEB_VERSION, self.wait_painted(program.wid, 10))
        windows = self.display.windows(".")
        before = len(program.output())

        self.press(program, WEB_VERSION)
        clicked = time.time()
        self.away()
        self.assertTrue(wait_until(lambda: self.look(program, WEB_VERSION) != enabled, 10),
                        "the button did not look disabled")
        time.sleep(max(0.0, clicked + 1 - time.time()))  # settle: a report would show by now
        self.assertNotEqual(self.look(program, WEB_VERSION), enabled)
        self.assertEqual(self.display.windows("."), windows, "a window appeared")
        elapsed = self.wait_enabled_again(program, WEB_VERSION, enabled, clicked)
        self.assert_cooldown_ends_on_time(elapsed, "web-version cooldown")
        # The engine's helper processes share the log; only our own lines count.
        ours = [line for line in program.output()[before:].splitlines()
                if line.strip() and "(WebKit" not in line]
        self.assertEqual(ours, [])
        self.assertIsNone(program.proc.poll())


class ButtonKeys(HoverAndButtonsCase):
    def focus_default_scheme_button(self, program):
        """Clicking "默认风格" focuses it and asks a question; No leaves the scheme and the
        focus as they are. The pointer stays on the window, which without a window manager
        keeps the keyboard there."""
        self.press(program, DEFAULT_SCHEME)
        boxes = wait_until(lambda: self.display.windows("^提示：$"), 5)
        self.assertTrue(boxes, "no question box")
        self.wait_painted(boxes[0], 10)
        self.display.key("alt+n")
        self.assertTrue(wait_until(lambda: not self.display.windows("^提示：$"), 5),
                        "the question box stayed")
        # Nothing shows when the window has the keyboard back; by now it has.
        time.sleep(0.2)

    def test_enter_moves_the_focus_and_space_clicks(self):
        program = self.launch_shown(handler=True)
        self.wait_start_up_loads()
        # Tab order: ... "默认风格", "网页版", "刷新", "保存风格".
        self.focus_default_scheme_button(program)
        before = len(self.site.paths())
        self.display.key("Tab", "Tab")  # "刷新"
        self.display.key("Return")  # "保存风格", nothing refreshed
        time.sleep(0.8)  # settle: a refresh would have asked by now
        self.assertEqual(self.site.paths()[before:], [])
        self.display.key("shift+Tab", "space")  # back on "刷新"; Space clicks it
        self.assertEqual(len(self.wait_new_requests(before, 10, 0.3)), 10)
        self.assertEqual(opened_addresses(program.opened), [])

        self.focus_default_scheme_button(program)
        self.display.key("Tab")  # "网页版"
        self.display.key("Return")  # "保存风格" now, "刷新" being disabled; nothing opened
        time.sleep(0.8)  # settle: the address would be handed on by now
        self.assertEqual(opened_addresses(program.opened), [])
        self.display.key("shift+Tab", "space")  # "网页版" again
        self.assertTrue(wait_until(lambda: opened_addresses(program.opened), 5), "Space did nothing")
        self.assertEqual(opened_addresses(program.opened), [SITE_ADDRESS])


class UnderWindowManager(HoverAndButtonsCase):
    window_manager = True

    def minimised(self, program):
        state = self.display.run("xprop", "-id", program.wid, "_NET_WM_STATE", "WM_STATE",
                                 check=False)
        return "_NET_WM_STATE_HIDDEN" in state or "Iconic" in state

    def test_minimised_window_keeps_its_cooldown_and_captions_take_their_colour_again(self):
        program = self.launch_shown(handler=True)
        self.away()
        enabled = self.look(program, WEB_VERSION, self.wait_painted(program.wid, 10))
        self.press(program, WEB_VERSION)
        clicked = time.time()
        self.assertTrue(wait_until(lambda: opened_addresses(program.opened), 5))
        self.away()
        self.assertTrue(wait_until(lambda: self.look(program, WEB_VERSION) != enabled, 10),
                        "the button did not look disabled")

        # Pressed while dark red, "-" minimises the window.
        self.point(program, *centre(MINUS))
        self.assert_captions(program, ("hover", "black"), "on -")
        self.display.xdotool("click", 1)
        self.assertTrue(wait_until(lambda: self.minimised(program), 5), "not minimised")

        # Back after the cooldown is over, with the pointer on "×": the button is enabled
        # at once, since its timer ticked while the window was minimised.
        self.point(program, *centre(CROSS))
        time.sleep(max(0.0, clicked + COOLDOWN + 0.6 - time.time()))  # the cooldown is over
        self.display.xdotool("windowactivate", program.wid)
        self.assertTrue(wait_until(lambda: not self.minimised(program), 5), "not restored")
        self.wait_painted(program.wid, 10)
        self.display.move(*AWAY)
        time.sleep(0.1)  # a moment only: the button must look enabled at once
        self.assertEqual(self.look(program, WEB_VERSION), enabled)
        self.point(program, *centre(CROSS))
        self.assert_captions(program, ("black", "hover"), "restored, on ×")


if __name__ == "__main__":
    unittest.main()
