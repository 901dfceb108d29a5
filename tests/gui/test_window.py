"""The window as built from its layout: place, size, frame, colours, pages, pointer shapes,
keyboard rules and the build's error path."""

import os
import time
import unittest

from qoxgui import (PAGE_COLORS, SKY, VIEW_SIZES, WHITE, Program, QoxTestCase, Site,
                    ask_window_manager_to_close, close_to, cursor_name, reported_sizes,
                    size_reporting_pages, tab_centre, tab_left, tab_rect, wait_until)


class WindowOnLargeScreen(QoxTestCase):
    def test_window_is_undecorated_centred_and_shows_page_2(self):
        program = self.launch_shown()
        self.assertEqual(program.geometry(program.wid), (460, 167, 1000, 745))
        # No frame: the window's own top-left pixel is a tab's (the default scheme's blue).
        image = self.shot()
        self.assertEqual(self.window_pixel(program, 1, 1, image), SKY)
        # Every page was asked for by the time the window showed, view 2's among them.
        self.assertEqual(sorted(self.site.page_requests()),
                         sorted(f"/rj/{n}.htm" for n in range(1, 11)))
        # The page area is x 0..999, y 46..715, all of it page 2.
        for x, y in [(0, 46), (999, 46), (0, 715), (999, 715), (500, 380)]:
            self.assertTrue(close_to(self.window_pixel(program, x, y, image), PAGE_COLORS[2]),
                            (x, y))
        # Tabs and strip in the scheme's background, the bottom bar too; the green of tab 2
        # in the layout never shows.
        for x, y in [(tab_left(2) + 3, 3), (tab_rect(10)[2] - 1, 44), (975, 2), (998, 40), (5, 718),
                     (430, 743), (850, 716)]:
            self.assertEqual(self.window_pixel(program, x, y, image), SKY, (x, y))
        # The rows just outside the page area belong to the tab row and the bottom bar.
        self.assertEqual(self.window_pixel(program, 500, 45, image), SKY)
        self.assertEqual(self.window_pixel(program, 500, 716, image), SKY)
        # Tab text is white, drawn inside each tab.
        for n in range(1, 11):
            x0, y0, x1, y1 = tab_rect(n)
            ox, oy = program.origin
            colors = image.region_colors(ox + x0, oy + y0, ox + x1, oy + y1)
            self.assertIn(WHITE, colors, f"tab {n} has no white text")
        # Only the column x = 999, y 721..744 shows the window's own background.
        own = self.window_pixel(program, 999, 730, image)
        self.assertNotEqual(own, SKY)
        self.assertEqual(self.window_pixel(program, 998, 730, image), SKY)
        self.assertTrue(close_to(self.window_pixel(program, 999, 720, image), PAGE_COLORS[2]))

    def test_page_2_shows_whatever_lies_under_the_pointer_at_start(self):
        # A button or picker under the pointer lights up as the window maps; the page must
        # show all the same. The window opens at (460, 167).
        spots = {"网页版": (303, 730), "刷新": (441, 730), "保存风格": (696, 730),
                 "默认风格": (769, 730), "字体 picker": (873, 730)}
        for what, (x, y) in spots.items():
            with self.subTest(what):
                self.display.move(460 + x, 167 + y)
                program = self.launch_shown()
                self.assertEqual(program.origin, (460, 167))
                program.cleanup()

    def test_pointer_shapes(self):
        program = self.launch_shown()
        ox, oy = program.origin
        cases = {
            "tab": ((140, 20), True), "minimise": ((962, 22), True), "close": ((986, 22), True),
            "web version": ((303, 730), True), "refresh": ((442, 730), True),
            "save": ((696, 730), True), "default": ((769, 730), True),
            "bottom text": ((100, 730), False), "font caption": ((820, 730), False),
            "picker": ((873, 730), False), "strip": ((975, 40), False),
            "window's own background": ((999, 730), False),
        }
        for what, ((x, y), hand) in cases.items():
            self.display.move(ox + x, oy + y)
            name = wait_until(lambda: cursor_name(self.display) in (
                ("hand2", "pointer") if hand else ("left_ptr", "default")), 3)
            self.assertTrue(name, f"{what}: cursor {cursor_name(self.display)!r}")

    def test_showing_another_view_requests_nothing(self):
        program = self.launch_shown()
        self.wait_start_up_loads()
        before = len(self.site.paths())
        self.display.click(*program.at(*tab_centre(5)))
        self.wait_for_page(program, 5)
        self.display.click(*program.at(*tab_centre(2)))  # back
        self.wait_for_page(program, 2)
        time.sleep(0.5)  # settle: no request may follow
        self.assertEqual(len(self.site.paths()), before)

    def test_alt_f4_ends_the_program_without_a_question(self):
        program = self.launch_shown()
        self.display.click(program.origin[0] + 975, program.origin[1] + 40)  # focus the window
        self.display.key("alt+F4")
        self.assertEqual(program.wait_exit(5), 0)


class ViewSizes(QoxTestCase):
    def make_site(self):
        return Site(pages=size_reporting_pages())

    def test_every_view_has_its_rectangle_at_load_shown_or_hidden(self):
        program = self.launch_shown()
        self.assertTrue(wait_until(lambda: len(reported_sizes(self.site)) >= 10, 15),
                        f"reports {reported_sizes(self.site)}, pages {self.site.page_requests()}")
        time.sleep(0.5)  # a second report of a view would be in by now
        self.assertEqual(sorted(reported_sizes(self.site)), VIEW_SIZES)
        # Without reloads: no page is asked for again once its view has it. (A first load that
        # the engine dropped with its web process is asked for again, before that.)
        self.assertEqual(sorted(set(self.site.page_requests())),
                         sorted(f"/rj/{n}.htm" for n in range(1, 11)))
        self.assertEqual(self.asked_again(), [])
        # Shown for the first time, a view keeps its size: nothing to lay out again.
        self.display.click(*program.at(*tab_centre(5)))
        self.wait_for_page(program, 5)
        time.sleep(0.3)  # settle: a new layout would report by now
        self.assertEqual(reported_sizes(self.site, "/resized?"), [])
        self.assertEqual(len(reported_sizes(self.site)), 10)
        self.assertEqual(self.asked_again(), [])

    def asked_again(self):
        """The pages asked for again after their view had reported its size."""
        paths = self.site.paths()
        again = []
        for n in range(1, 11):
            report = next((i for i, p in enumerate(paths) if p.startswith(f"/size?n={n}&")), None)
            if report is not None and f"/rj/{n}.htm" in paths[report + 1:]:
                again.append(n)
        return again


class ViewSizesAtScaleTwo(ViewSizes):
    screen = (3840, 2160)
    scale = 2


class WindowOnSmallScreen(QoxTestCase):
    screen = (800, 600)

    def test_window_is_placed_partly_off_screen(self):
        program = self.launch()
        wid = program.window_id()
        self.assertIsNotNone(wid)
        self.assertEqual(program.geometry(wid), (-100, -72, 1000, 745))


class WindowUnderWindowManager(QoxTestCase):
    window_manager = True

    def test_placed_and_closed_by_the_window_manager(self):
        program = self.launch_shown()
        x, y, w, h = program.geometry(program.wid)
        self.assertEqual((x, y, w, h), (460, 167, 1000, 745))
        ask_window_manager_to_close(self.display, program.wid)
        self.assertEqual(program.wait_exit(5), 0)


def text_lines(image, x0, y0, x1, y1):
    """The lines of dark text in the rectangle, top to bottom: (top, bottom, left, right)."""
    lines = []
    for y in range(y0, y1):
        xs = [x for x in range(x0, x1) if sum(image.at(x, y)) < 300]
        if not xs:
            continue
        if lines and lines[-1][1] == y - 1:
            top, _, left, right = lines[-1]
            lines[-1] = (top, y, min(left, xs[0]), max(right, xs[-1]))
        else:
            lines.append((y, y, xs[0], xs[-1]))
    return lines


class BuildFailure(QoxTestCase):
    def test_a_view_that_cannot_be_made_shows_the_error_box_and_exits_minus_one(self):
        program = self.launch(binary="qox_refusing_view")
        box = wait_until(lambda: self.display.windows("^错误$"), 10)
        self.assertTrue(box, "no error box")
        bx, by, bw, bh = program.geometry(box[0])

        # The stop icon: the theme's red "dialog-error" disc left of the text.
        def stop_icon_drawn():
            image = self.shot()
            red = sum(n for (r, g, b), n in image.region_colors(bx, by, bx + 90, by + 70).items()
                      if r > 150 and g < 90 and b < 90)
            return image if red > 300 else None
        image = wait_until(stop_icon_drawn, 10)
        self.assertTrue(image, "no stop icon")
        # "运行时出错!", a blank line, "错误信息：载入启动窗口失败": two lines of text, the second
        # of 13 characters to the first's 6, both beginning where the text begins.
        lines = text_lines(image, bx + 90, by, bx + bw, by + bh - 40)
        self.assertEqual(len(lines), 2, lines)
        (top1, bottom1, left1, right1), (top2, bottom2, left2, right2) = lines
        self.assertEqual(left1, left2)
        self.assertGreater(top2 - bottom1, bottom1 - top1, "no blank line between")
        self.assertTrue(2.0 < (right2 - left2) / (right1 - left1) < 3.0, lines)

        self.display.key("Return")
        self.assertEqual(program.wait_exit(5), 255)
        # Nothing of the window's own code ran: no lock file, no internet check.
        self.assertFalse(os.path.exists(os.path.join(program.dir, "Qox")))
        self.assertNotIn("/", self.site.paths())
        # The main window never showed.
        self.assertFalse(self.display.windows("^Qox网店装修模板软件端$"))


if __name__ == "__main__":
    unittest.main()
