"""The window's keyboard rules: the Tab order over the layout, Enter moving the focus like
Tab, Esc and F1 doing nothing. Page 2 turns yellow while it has the keyboard focus, which
shows on screen where the focus is."""

import time
import unittest

from qoxgui import BLACK, PAGE_COLORS, QoxTestCase, Site, close_to, default_pages, wait_until

FOCUSED = (250, 230, 0)
FIELD_FOCUSED = (0, 200, 255)


def focus_reporting_page(color, content=""):
    return ('<!DOCTYPE html><html><head><meta charset="utf-8"></head>'
            f'<body style="margin:0;background:rgb{color}">{content}<script>'
            'setInterval(() => { document.body.style.background = document.hasFocus() ?'
            f' "rgb(250,230,0)" : "rgb{color}"; }}, 50);'
            '</script></body></html>')


class KeyboardCase(QoxTestCase):
    def page_color(self, program):
        return self.window_pixel(program, 500, 380)

    def wait_page(self, program, color, timeout=5):
        ok = wait_until(lambda: close_to(self.page_color(program), color), timeout, 0.1)
        self.assertTrue(ok, f"page shows {self.page_color(program)}, not {color}")

    def box(self, title="^提示：$"):
        return wait_until(lambda: self.display.windows(title), 5)

    def answer_no(self):
        # Yes has the focus; Tab moves it to No inside the box.
        self.display.key("Tab")
        self.display.key("space")
        self.assertTrue(wait_until(lambda: not self.display.windows("^提示：$"), 5))


class Keyboard(KeyboardCase):
    def make_site(self):
        pages = default_pages()
        pages["/rj/2.htm"] = focus_reporting_page(PAGE_COLORS[2])
        return Site(pages=pages)

    def test_tab_order_wraps_and_skips_a_disabled_button(self):
        program = self.launch_shown(first_page_colors=(PAGE_COLORS[2], FOCUSED))
        ox, oy = program.origin
        # The visible page view has the focus after start.
        self.display.move(ox + 500, oy + 300)
        self.wait_page(program, FOCUSED)

        # From the last control of the order, Tab wraps round to the page view.
        self.display.click(ox + 696, oy + 730)  # 保存风格: focus there, then its question
        self.assertTrue(self.box())
        self.answer_no()
        self.wait_page(program, PAGE_COLORS[2])
        self.display.move(ox + 500, oy + 300)
        self.display.key("Tab")
        self.wait_page(program, FOCUSED)

        # From the font picker, Shift+Tab goes to the header strip and then the page view.
        self.display.click(ox + 873, oy + 730)  # opens its palette
        self.assertTrue(wait_until(lambda: self.find_swatch(program, BLACK), 10),
                        "the palette did not open")
        self.display.key("Escape")
        self.assertTrue(wait_until(lambda: not self.find_swatch(program, BLACK), 10),
                        "the palette stayed open")
        self.wait_page(program, PAGE_COLORS[2])
        self.display.move(ox + 500, oy + 300)
        self.display.key("shift+Tab")
        time.sleep(0.3)  # settle: the page would show the focus by now (it looks every 50 ms)
        self.assertTrue(close_to(self.page_color(program), PAGE_COLORS[2]))
        self.display.key("shift+Tab")
        self.wait_page(program, FOCUSED)

        # While 刷新 cools down, Tab from 网页版 goes straight on to 保存风格; Enter moves like
        # Tab and clicks nothing, Space clicks.
        self.display.click(ox + 442, oy + 730)  # 刷新: disabled for 10 s
        self.display.click(ox + 769, oy + 730)  # 默认风格, then No
        self.assertTrue(self.box())
        self.answer_no()
        self.display.move(ox + 500, oy + 300)
        self.display.key("Return")  # 默认风格 -> 网页版, nothing opened
        self.display.key("Tab")     # 网页版 -> 保存风格 (刷新 is skipped)
        requests = len(self.site.paths())
        self.display.key("space")
        self.assertTrue(self.box(), "Space on 保存风格 showed no question")
        self.answer_no()
        self.assertEqual(len(self.site.paths()), requests)

    def test_escape_and_f1_do_nothing(self):
        program = self.launch_shown(first_page_colors=(PAGE_COLORS[2], FOCUSED))
        ox, oy = program.origin
        self.display.move(ox + 500, oy + 300)
        self.wait_page(program, FOCUSED)
        before = self.shot()
        self.display.key("Escape")
        self.display.key("F1")
        time.sleep(0.5)  # settle: what either key did would show by now
        self.assertIsNone(program.proc.poll())
        after = self.shot()
        self.assertEqual(self.window_pixel(program, 500, 380, before),
                         self.window_pixel(program, 500, 380, after))


# Two fields of the page, in the window's coordinates (the view lies at x -14, y 44).
FIRST_FIELD, LAST_FIELD = (126, 164), (126, 224)


class LeavingAPage(KeyboardCase):
    def make_site(self):
        pages = default_pages()
        # A field shows that it has the focus, so the test sees Tab reach it.
        focus = f"<style>input:focus {{ background: rgb{FIELD_FOCUSED} }}</style>"
        fields = focus + "".join(
            f'<input style="position:absolute;left:{x + 14 - 40}px;top:{y - 44 - 10}px;'
            'width:80px;height:20px">' for x, y in (FIRST_FIELD, LAST_FIELD))
        pages["/rj/2.htm"] = focus_reporting_page(PAGE_COLORS[2], fields)
        return Site(pages=pages)

    def leave_the_page(self, program, field, key):
        """From a field, `key` goes to the page's other field, then out of the page."""
        ox, oy = program.origin
        self.display.click(ox + field[0], oy + field[1])
        self.display.move(ox + 500, oy + 300)
        self.display.key(key)
        other = LAST_FIELD if field == FIRST_FIELD else FIRST_FIELD
        moved = wait_until(lambda: self.window_pixel(program, *other) == FIELD_FOCUSED, 10, 0.1)
        self.assertTrue(moved, f"{key} did not reach the other field: it shows "
                               f"{self.window_pixel(program, *other)}")
        self.wait_page(program, FOCUSED)
        self.display.key(key)
        self.wait_page(program, PAGE_COLORS[2])

    def test_tab_past_the_page_goes_on_in_the_windows_order(self):
        program = self.launch_shown(first_page_colors=(PAGE_COLORS[2], FOCUSED))
        self.wait_page(program, FOCUSED)

        # Past the page's last field Tab goes to the header strip, the stop after the page:
        # Space there does nothing (on 刷新 it would reload every page), Shift+Tab goes back.
        self.leave_the_page(program, FIRST_FIELD, "Tab")
        requests = len(self.site.paths())
        self.display.key("space")
        time.sleep(0.5)  # settle: a reload would have asked, a question shown, by now
        self.assertEqual(len(self.site.paths()), requests, "Space reloaded the pages")
        self.assertFalse(self.display.windows("^提示：$"))
        self.display.key("shift+Tab")
        self.wait_page(program, FOCUSED)

        # Before the page's first field, Shift+Tab goes to the stop before the page, the
        # last of the order: 保存风格, whose question Space brings up.
        self.leave_the_page(program, LAST_FIELD, "shift+Tab")
        self.display.key("space")
        self.assertTrue(self.box(), "Space after Shift+Tab out of the page showed no question")
        self.answer_no()


class LeavingAPageUnderWindowManager(LeavingAPage):
    window_manager = True


if __name__ == "__main__":
    unittest.main()
