"""Page tabs, dragging the frameless window, "-" and "×", driven with real input."""

import os
import shutil
import time
import unittest

from qoxgui import (DOUBLE_CLICK_TIME, PAGE_COLORS, SKY, MapWatch, QoxTestCase, close_to,
                    send_delete_request, tab_left, tab_spot, wait_until)

# The marks of the first presses of every run, in order.
MARKS = [(41, 45, 143), (75, 143, 20), (2, 64, 84), (2, 118, 59), (27, 66, 146)]
QUESTION_TITLE = "^提示：$"


class ChromeCase(QoxTestCase):
    def click(self, x, y, button=1):
        self.display.click(x, y, button)

    def geometry(self, program):
        return program.geometry(program.wid)[:2]

    def wait_at(self, program, where, timeout=5):
        ok = wait_until(lambda: self.geometry(program) == where, timeout)
        self.assertTrue(ok, f"window at {self.geometry(program)}, expected {where}")
        program.origin = where

    def tab_color(self, program, n, image):
        """The tab's background, the same at two corners away from its caption."""
        x0 = tab_left(n)
        a = self.window_pixel(program, x0 + 6, 6, image)
        b = self.window_pixel(program, x0 + 88, 41, image)
        self.assertEqual(a, b, f"tab {n} is not of one background")
        return a

    def assert_tabs(self, program, image, marked=None, mark=None):
        for n in range(1, 11):
            want = mark if n == marked else SKY
            self.assertEqual(self.tab_color(program, n, image), want, f"tab {n}")
        self.assertEqual(self.window_pixel(program, 975, 42, image), SKY, "header strip")

    def page_shown(self, program, image=None):
        # Low on the left: a question box centred on the screen leaves this spot clear.
        seen = self.window_pixel(program, 150, 600, image)
        for n, color in PAGE_COLORS.items():
            if close_to(seen, color):
                return n
        return seen

    def press_at(self, program, x, y, button=1):
        self.display.move(program.origin[0] + x, program.origin[1] + y)
        self.display.down(button)

    def move_by(self, program, start, delta):
        self.display.move(program.origin[0] + start[0] + delta[0],
                        program.origin[1] + start[1] + delta[1])

    def close_during_tab_drag_exits_zero(self, program):
        start = tab_spot(4)
        self.press_at(program, *start)
        self.assertTrue(wait_until(
            lambda: self.tab_color(program, 4, self.shot()) == MARKS[0], 5))
        self.move_by(program, start, (20, 10))
        self.display.key("alt+F4")
        # The close comes before the release: nothing shows when the program has it.
        time.sleep(0.4)
        self.display.up()
        self.assertEqual(program.wait_exit(3), 0, program.output()[-500:])

    def question_boxes(self):
        return self.display.windows(QUESTION_TITLE)

    def wait_for_question(self):
        boxes = wait_until(self.question_boxes, 5)
        self.assertEqual(len(boxes or []), 1, "expected one question box")
        self.wait_painted(boxes[0])
        return boxes[0]

    def wait_marked(self, program, n, mark):
        """Waits until tab n shows the mark, as it does while the button is held."""
        ok = wait_until(lambda: self.tab_color(program, n, self.shot()) == mark, 10)
        self.assertTrue(ok, f"tab {n} shows {self.tab_color(program, n, self.shot())}, "
                            f"not the mark {mark}")

    def answer_no(self, box):
        # The box's buttons are No on the left half, Yes on the right, along its bottom.
        x, y, w, h = self.display.geometry(box)
        self.click(x + w // 4, y + h - 18)
        self.assertTrue(wait_until(lambda: not self.question_boxes(), 5), "the box stayed")

class PageTabs(ChromeCase):
    def test_presses_mark_in_sequence_drag_and_switch_the_page_on_release(self):
        program = self.launch_shown()
        requests = len(self.site.page_requests())
        previous, page = None, 2
        # The last press is on the tab whose page is shown: next mark, same page, no load.
        for i, (n, delta) in enumerate([(5, (37, 21)), (8, (-45, 30)), (1, (60, -40)),
                                        (1, (-12, 9))]):
            start = tab_spot(n)
            before = program.origin
            self.press_at(program, *start)
            # The mark is painted while the button is held, before any move.
            self.assertTrue(wait_until(
                lambda: self.tab_color(program, n, self.shot()) == MARKS[i], 5),
                f"press {i + 1} on tab {n}: no mark")
            self.move_by(program, start, delta)
            self.wait_at(program, (before[0] + delta[0], before[1] + delta[1]))
            held = self.shot()
            self.assert_tabs(program, held, n, MARKS[i])
            if previous is not None and previous != n:
                self.assertEqual(self.tab_color(program, previous, held), SKY)
            self.assertEqual(self.page_shown(program, held), page, "new page before release")
            self.display.up()
            self.wait_for_page(program, n)
            self.assertEqual(self.geometry(program), program.origin, "moved on release")
            previous, page = n, n
        time.sleep(0.3)  # settle: a reload would have asked by now
        self.assertEqual(len(self.site.page_requests()), requests, "a view loaded again")

    def test_press_without_movement_switches_and_stays_with_any_modifier(self):
        program = self.launch_shown()
        origin = program.origin
        for i, (n, modifier) in enumerate([(7, None), (3, "ctrl"), (9, "shift"), (4, "alt")]):
            if modifier:
                self.display.xdotool("keydown", modifier)
            self.press_at(program, *tab_spot(n))
            self.wait_marked(program, n, MARKS[i])
            self.display.up()
            if modifier:
                self.display.xdotool("keyup", modifier)
            self.wait_for_page(program, n)
            self.assert_tabs(program, self.shot(), n, MARKS[i])
            self.assertEqual(self.geometry(program), origin, f"tab {n} moved the window")

    def test_right_press_does_nothing(self):
        program = self.launch_shown()
        origin = program.origin
        for start in [tab_spot(6), (975, 42), (100, 730)]:
            self.press_at(program, *start, button=3)
            time.sleep(0.2)  # held a while before the move, as a hand does
            self.move_by(program, start, (40, 25))
            time.sleep(0.3)  # settle: a drag would have moved the window by now
            self.display.up(3)
            time.sleep(0.2)  # settle: what the release did would show by now
            self.assertEqual(self.geometry(program), origin, f"right press at {start} dragged")
            image = self.shot()
            self.assert_tabs(program, image)
            self.assertEqual(self.page_shown(program, image), 2)

    def test_double_click_marks_and_draws_once(self):
        program = self.launch_shown()
        self.display.move(program.origin[0] + tab_spot(4)[0], program.origin[1] + tab_spot(4)[1])
        self.display.xdotool("click", "--repeat", 2, "--delay", 60, 1)
        self.wait_for_page(program, 4)
        time.sleep(0.3)  # settle: a second mark would be drawn by now
        self.assert_tabs(program, self.shot(), 4, MARKS[0])
        # Past the double-click time, the next press takes the second mark, not the third.
        time.sleep(DOUBLE_CLICK_TIME + 0.2)
        self.click(program.origin[0] + tab_spot(9)[0], program.origin[1] + tab_spot(9)[1])
        self.wait_for_page(program, 9)
        self.assert_tabs(program, self.shot(), 9, MARKS[1])

    def test_quick_presses_with_a_press_elsewhere_between_are_single_presses(self):
        program = self.launch_shown()
        ox, oy = program.origin
        page = (500, 380)
        # All presses of a run fall well within the double-click time and distance; a press
        # on another tab or in the page between two on the same tab ends the double-click.
        for run, (presses, last_tab, last_mark) in enumerate([
                ([tab_spot(1), tab_spot(2), tab_spot(1)], 1, 2),
                ([tab_spot(3), page, tab_spot(3)], 3, 4)]):
            steps = []
            for x, y in presses:
                steps += ["mousemove", str(ox + x), str(oy + y), "click", "1"]
            self.display.xdotool(*steps)
            self.wait_for_page(program, last_tab)
            time.sleep(0.3)  # settle: a further mark would be drawn by now
            self.assert_tabs(program, self.shot(), last_tab, MARKS[last_mark])
            time.sleep(DOUBLE_CLICK_TIME + 0.2)  # past the double-click time before the next run

    def test_alt_f4_during_a_tab_drag_still_ends_with_zero(self):
        self.close_during_tab_drag_exits_zero(self.launch_shown())


class Dragging(ChromeCase):
    # Points on the uncovered header strip and on each text of the bottom bar.
    DRAG_SPOTS = {
        "strip right of tab 10": (951, 5),
        "strip below the captions": (975, 42),
        "strip right of close": (998, 22),
        "或者点击": (400, 740),
        "字体": (826, 730),
        "背景": (924, 730),
        "bottom bar, left": (100, 730),
        "bottom bar, between buttons": (600, 730),
    }
    NO_DRAG_SPOTS = {
        "保存风格": (696, 730),
        "刷新": (442, 730),
        "font picker": (873, 730),
        "background picker": (970, 730),
    }

    def test_strip_and_bottom_texts_drag_by_exactly_the_pointer_delta(self):
        program = self.launch_shown()
        deltas = [(31, 17), (-23, -41), (50, 5), (-7, 33)]
        for i, (what, start) in enumerate(self.DRAG_SPOTS.items()):
            delta = deltas[i % len(deltas)]
            before = program.origin
            self.display.move(before[0] + start[0], before[1] + start[1])
            # A quick hand: the pointer is on its way before the program sees the press.
            self.display.xdotool("mousedown", 1, "mousemove", "--sync",
                                 before[0] + start[0] + delta[0], before[1] + start[1] + delta[1])
            with self.subTest(what):
                self.wait_at(program, (before[0] + delta[0], before[1] + delta[1]))
            self.display.up()
            time.sleep(0.2)  # settle: a move on the release would show by now
            self.assertEqual(self.geometry(program), program.origin, what)
        image = self.shot()
        self.assert_tabs(program, image)
        self.assertEqual(self.page_shown(program, image), 2)

    def test_press_and_release_on_a_drag_control_leaves_the_window(self):
        program = self.launch_shown()
        origin = program.origin
        for start in [(975, 42), (826, 730)]:
            self.press_at(program, *start)
            time.sleep(0.2)  # held a while, as a hand does
            self.display.up()
            time.sleep(0.3)  # settle: a move would show by now
            self.assertEqual(self.geometry(program), origin)

    def test_buttons_and_pickers_do_not_drag(self):
        program = self.launch_shown()
        origin = program.origin
        for what, start in self.NO_DRAG_SPOTS.items():
            self.press_at(program, *start)
            time.sleep(0.15)  # held a while before the move, as a hand does
            self.move_by(program, start, (30, -60))
            time.sleep(0.4)  # settle: a drag would have moved the window by now
            moved = self.geometry(program)
            self.display.up()
            time.sleep(0.3)  # settle: a click would have brought its question up by now
            # Released off the control, nothing should have been clicked; close anything anyway.
            for box in self.question_boxes():
                self.answer_no(box)
            self.display.key("Escape")
            self.assertEqual(moved, origin, f"{what} dragged the window")


@unittest.skipUnless(shutil.which("weston") and shutil.which("Xwayland"), "needs weston")
class UnderWeston(ChromeCase):
    """weston answers every move a client asks for with the window's own position: the drag
    goes to weston's own move, follows the pointer exactly and still ends on the release."""

    def make_display(self):
        from qoxgui import WestonDisplay
        return WestonDisplay(1600, 900)

    def test_tab_strip_and_bottom_text_drag_by_the_pointer_delta(self):
        program = self.launch_shown()
        # weston places the window anywhere below its panel, which it keeps the window under:
        # these presses stay on the output and these moves clear of the panel.
        for what, start, delta, page in [("bottom text", (400, 740), (60, 35), 2),
                                         ("tab 5", tab_spot(5), (-40, 20), 5),
                                         ("strip", (951, 5), (-30, 25), 5)]:
            before = program.origin
            self.press_at(program, *start)
            # The first drag waits a moment for the answer to the program's own move.
            self.move_by(program, start, (delta[0] // 2, delta[1] // 2))
            time.sleep(0.4)
            self.move_by(program, start, delta)
            self.wait_at(program, (before[0] + delta[0], before[1] + delta[1]))
            if what == "tab 5":
                self.assertEqual(self.page_shown(program), 2, "new page before the release")
            self.display.up()
            self.wait_for_page(program, page)
            time.sleep(0.2)  # settle: a move on the release would show by now
            self.assertEqual(self.geometry(program), program.origin, f"{what}: moved on release")


class CloseCase(ChromeCase):
    def close_with_enter_exits_zero(self, program):
        # The question comes on the press, before the release.
        self.press_at(program, 987, 23)
        box = self.wait_for_question()
        self.display.up()
        bx, by, bw, bh = self.display.geometry(box)
        # The question icon is drawn: GTK's message box shows none unless given one.
        icon = self.shot().region_colors(bx, by, bx + 80, by + bh - 30)
        self.assertTrue(any(b > r + 60 for (r, g, b) in icon), "no question icon")
        self.assertIsNone(program.proc.poll())
        # The keys go to the box even with the pointer off every window of ours.
        self.display.move(3, 3)
        self.display.key("Return")
        self.assertEqual(program.wait_exit(1), 0, "Enter did not end the program at once")


class CloseQuestion(CloseCase):
    def test_enter_answers_yes_exits_zero_and_a_new_start_is_not_refused(self):
        program = self.launch_shown()
        self.close_with_enter_exits_zero(program)
        self.assertTrue(os.path.exists(os.path.join(program.dir, "Qox")))
        again = self.launch_shown(directory=program.dir)
        self.assertIsNone(again.proc.poll())
        self.assertFalse(self.display.windows("^信息：$"), "start was refused")

    def test_no_leaves_window_page_mark_and_colours_unchanged(self):
        program = self.launch_shown()
        self.press_at(program, *tab_spot(6))
        self.wait_marked(program, 6, MARKS[0])
        self.display.up()
        self.wait_for_page(program, 6)
        self.display.move(program.origin[0] + 500, program.origin[1] + 300)
        ox, oy = program.origin
        before = self.wait_painted(program.wid)
        self.press_at(program, 987, 23)
        self.display.up()
        self.answer_no(self.wait_for_question())
        self.display.move(ox + 500, oy + 300)
        # Everything but the two hover-coloured captions looks as before. The buttons' rounded
        # corners may differ by one level: GTK repainted only the rows of them that the page
        # views reach when view 6 was first shown, and all of them when the box went.
        captions = [(953, 13, 973, 33), (977, 13, 997, 33)]

        def changes(after):
            return ((x, y, after.at(ox + x, oy + y), before.at(ox + x, oy + y))
                    for y in range(0, 745, 3) for x in range(0, 1000, 3)
                    if not close_to(after.at(ox + x, oy + y), before.at(ox + x, oy + y), 1)
                    and not any(x0 <= x < x1 and y0 <= y < y1 for x0, y0, x1, y1 in captions))
        # Where the box was, the window is drawn again; then nothing more may change.
        wait_until(lambda: next(changes(self.shot()), None) is None, 10)
        time.sleep(0.2)  # settle: a late change would show by now
        self.assertIsNone(program.proc.poll())
        self.assertEqual(self.geometry(program), (ox, oy))
        after = self.shot()
        self.assert_tabs(program, after, 6, MARKS[0])
        self.assertEqual(list(changes(after))[:6], [], "changed: (x, y, now, before)")

    def test_escape_keeps_the_box_and_the_window_takes_no_press_while_it_is_open(self):
        program = self.launch_shown()
        origin = program.origin
        self.press_at(program, 987, 23)
        self.display.up()
        box = self.wait_for_question()
        self.display.key("Escape")
        time.sleep(0.5)  # settle: an answered box would be gone by now
        self.assertEqual(self.question_boxes(), [box], "Esc answered the box")
        self.assertIsNone(program.proc.poll())
        # A tab press with a move, "×" again and a drag spot: none of them reach the window.
        for start in [tab_spot(4), (987, 23), (975, 42)]:
            self.press_at(program, *start)
            time.sleep(0.15)  # held a while before the move, as a hand does
            self.move_by(program, start, (30, 20))
            time.sleep(0.3)  # settle: a drag would have moved the window by now
            self.display.up()
            time.sleep(0.2)  # settle: what the release did would show by now
            self.assertEqual(self.question_boxes(), [box])
            self.assertEqual(self.geometry(program), origin, f"press at {start} dragged")
        image = self.shot()
        self.assert_tabs(program, image)
        self.assertEqual(self.page_shown(program, image), 2)
        self.answer_no(box)
        # Nothing was drawn while the box was open: the first press still takes the first mark.
        self.press_at(program, *tab_spot(4))
        self.wait_marked(program, 4, MARKS[0])
        self.display.up()
        self.wait_for_page(program, 4)
        self.assert_tabs(program, self.shot(), 4, MARKS[0])


class UnderWindowManager(CloseCase):
    window_manager = True

    def window_state(self, program):
        states = self.display.run("xprop", "-id", program.wid, "_NET_WM_STATE", "WM_STATE",
                                  check=False)
        mapped = self.display.run("xwininfo", "-id", program.wid)
        if "_NET_WM_STATE_HIDDEN" in states and "Iconic" in states and "IsUnMapped" in mapped:
            return "minimised"
        if "Normal" in states and "IsViewable" in mapped:
            return "shown"
        return states + mapped

    def wait_state(self, program, want):
        ok = wait_until(lambda: self.window_state(program) == want, 5)
        self.assertTrue(ok, f"expected {want}, window is {self.window_state(program)}")

    def test_minimise_on_the_press_and_again_after_each_restore(self):
        program = self.launch_shown()
        self.assertEqual(self.window_state(program), "shown")
        for restore in ["windowactivate", "windowmap", None]:
            self.press_at(program, 962, 23)
            self.wait_state(program, "minimised")  # on the press, before the release
            self.display.up()
            if restore:
                self.display.xdotool(restore, program.wid)
                self.wait_state(program, "shown")
                self.assertEqual(self.geometry(program), program.origin)
                # A press this soon at the same spot would be the second half of a double-click.
                time.sleep(DOUBLE_CLICK_TIME + 0.1)

    def test_tab_drags_and_switches_under_the_window_manager(self):
        program = self.launch_shown()
        before = program.origin
        start = tab_spot(3)
        self.press_at(program, *start)
        self.assertTrue(wait_until(lambda: self.tab_color(program, 3, self.shot()) == MARKS[0], 5))
        self.move_by(program, start, (44, -27))
        self.wait_at(program, (before[0] + 44, before[1] - 27))
        self.assertEqual(self.page_shown(program), 2)
        self.display.up()
        self.wait_for_page(program, 3)
        self.assertEqual(self.geometry(program), program.origin)

    def test_close_by_the_window_manager_during_a_tab_drag_ends_with_zero(self):
        self.close_during_tab_drag_exits_zero(self.launch_shown())

    def test_close_with_enter(self):
        self.close_with_enter_exits_zero(self.launch_shown())

    def test_question_boxes_stay_until_answered(self):
        program = self.launch_shown()
        # 保存风格's question, then that of "×": only Yes or No ends either.
        for spot in [(696, 730), (987, 23)]:
            self.press_at(program, *spot)
            self.display.up()
            box = self.wait_for_question()
            self.display.key("alt+F4")  # the window manager's close binding
            send_delete_request(self.display, box)  # what its close sends
            time.sleep(0.5)  # settle: a box that went would be gone by now
            self.assertEqual(self.question_boxes(), [box], f"the box of {spot} went")
            self.assertIsNone(program.proc.poll())
            # The window manager minimises it on request; it comes back at once, and with the
            # keyboard. It may be back before a look could see it go, so its unmap and map are
            # watched: a key pressed while it is away would be lost.
            with MapWatch(self.display, box) as watch:
                self.display.xdotool("windowminimize", box)
                self.assertTrue(watch.wait_for(["unmap", "map"]),
                                f"the box of {spot} stayed minimised: {watch.seen}")
            self.assertTrue(wait_until(lambda: self.display.focused() == box, 5),
                            f"the box of {spot} came back without the keyboard, which is on "
                            f"{self.display.focused()}")
            if spot != (987, 23):
                self.answer_no(box)
        self.display.key("Return")
        self.assertEqual(program.wait_exit(3), 0, "Yes did not end the program")



if __name__ == "__main__":
    unittest.main()
