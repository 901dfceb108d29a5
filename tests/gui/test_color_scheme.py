"""The colour scheme: the two colour pickers, "保存风格" and "默认风格", and the scheme files,
driven with real input and checked on screen and byte for byte on disk."""

import os
import shutil
import stat
import tempfile
import time
import unittest

from qoxgui import (BACK_PICKER, BOTTOM_TEXTS, DEFAULT_BUTTON, FONT_PICKER, SAVE_BUTTON, SKY,
                    WHITE, QoxTestCase, tab_left, tab_rect, wait_until)

FIRST_MARK = (41, 45, 143)  # the first tab press of every run
SECTION = "[颜色]".encode("gbk")
QUESTION = "^提示：$"
DIALOG = "^其它颜色$"

# The fourteen labels that carry the scheme, as the part of each that shows on screen and
# holds nothing but that label: (left, top, right, bottom), right and bottom exclusive.
SCHEME_LABELS = {f"tab {n}": tab_rect(n) for n in range(1, 11)}
SCHEME_LABELS.update({"slow hint": (0, 716, 270, 745), **BOTTOM_TEXTS})
# The header strip shows around "-" and "×" only.
STRIP_SPOTS = [(949, 2), (950, 40), (975, 5), (975, 22), (998, 44), (999, 0)]


def value_of(color):
    """The 32-bit colour value of an RGB triple."""
    r, g, b = color
    return r | g << 8 | b << 16


def fresh_file(value):
    return SECTION + b"\r\nColor=" + str(value).encode() + b"\r\n"


def hex_text(color):
    return "#%02x%02x%02x" % color


class SchemeCase(QoxTestCase):
    # ---- starting ----------------------------------------------------------------------

    def start(self, ys1=None, ys2=None, directory=None):
        """The program with the given scheme file contents (None: no file), shown."""
        directory = directory or self.program_dir(ys1, ys2)
        return self.launch_shown(scheme=False, directory=directory)

    def program_dir(self, ys1, ys2):
        directory = tempfile.mkdtemp(prefix="qox-prog-")
        self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        for name, content in (("ys1.ini", ys1), ("ys2.ini", ys2)):
            if content is not None:
                with open(os.path.join(directory, name), "wb") as f:
                    f.write(content)
        return directory

    def restart(self, program):
        program.stop()
        return self.start(directory=program.dir)

    @staticmethod
    def files(program):
        out = {}
        for name in ("ys1.ini", "ys2.ini"):
            path = os.path.join(program.dir, name)
            out[name] = None
            if os.path.exists(path):
                with open(path, "rb") as f:
                    out[name] = f.read()
        return out

    # ---- looking -----------------------------------------------------------------------

    def scheme_faults(self, program, text, back, marked=None, image=None):
        """What differs on screen from `text` on `back` (tab `marked` carrying FIRST_MARK)."""
        image = image or self.shot()
        ox, oy = program.origin
        faults = []
        for name, (x0, y0, x1, y1) in SCHEME_LABELS.items():
            colors = image.region_colors(ox + x0, oy + y0, ox + x1, oy + y1)
            want_back = FIRST_MARK if name == f"tab {marked}" else back
            most = max(colors, key=colors.get)
            if most != want_back:
                faults.append(f"{name}: background {most}, expected {want_back}")
            # The corners too: nothing else may lie over the label's edge rows.
            for x, y in ((x0, y0), (x1 - 1, y0), (x0, y1 - 1), (x1 - 1, y1 - 1)):
                seen = self.window_pixel(program, x, y, image)
                if seen != want_back:
                    faults.append(f"{name} at {(x, y)}: {seen}, expected {want_back}")
            if colors.get(text, 0) < 20:
                faults.append(f"{name}: too little text in {text}")
        for x, y in STRIP_SPOTS:
            seen = self.window_pixel(program, x, y, image)
            if seen != back:
                faults.append(f"strip at {(x, y)}: {seen}, expected {back}")
        for name, spot, want in (("font picker", FONT_PICKER, text),
                                 ("background picker", BACK_PICKER, back)):
            seen = self.window_pixel(program, *spot, image)
            if seen != want:
                faults.append(f"{name} shows {seen}, expected {want}")
        return faults

    def assert_scheme(self, program, text, back, marked=None, timeout=5):
        ok = wait_until(lambda: not self.scheme_faults(program, text, back, marked), timeout)
        self.assertTrue(ok, "; ".join(self.scheme_faults(program, text, back, marked)))

    def assert_scheme_stays(self, program, text, back, marked=None):
        time.sleep(0.5)  # settle: a change would show by now
        self.assertEqual(self.scheme_faults(program, text, back, marked), [])

    # ---- doing -------------------------------------------------------------------------

    def click(self, program, spot):
        self.display.click(program.origin[0] + spot[0], program.origin[1] + spot[1])

    def open_palette(self, program, picker):
        self.click(program, picker)
        # Black is the palette's first swatch; the palette is in place once it stays put.
        last = [None]

        def in_place():
            now = self.find_swatch(program, (0, 0, 0))
            settled = now if now and now == last[0] else None
            last[0] = now
            return settled
        first = wait_until(in_place, 10)
        self.assertTrue(first, f"the palette did not open or did not stay put: swatch {last[0]}")
        return first

    def assert_palette_closed(self, program):
        self.assertTrue(wait_until(lambda: not self.find_swatch(program, (0, 0, 0)), 5),
                        "the palette stayed open")

    def choose_in_palette(self, program, picker, color):
        self.open_palette(program, picker)
        swatch = self.find_swatch(program, color)
        self.assertTrue(swatch, f"no swatch of {color}")
        self.click(program, ((swatch[0] + swatch[2]) // 2, (swatch[1] + swatch[3]) // 2))
        self.assert_palette_closed(program)

    def dialogs(self):
        return self.display.windows(DIALOG)

    def open_dialog(self, program, picker):
        """Opens the system colour dialog through "其它颜色..." below the swatches."""
        self.open_palette(program, picker)
        last = self.find_swatch(program, (255, 153, 230))  # the last swatch, bottom right
        self.click(program, ((last[0] + last[2]) // 2 - 80, last[3] + 24))
        found = wait_until(self.dialogs, 5)
        self.assertTrue(found, "the colour dialog did not open")
        self.wait_painted(found[0])
        return found[0]

    def choose_in_dialog(self, program, picker, color):
        """The dialog's own way to a colour of one's own: "+", the editor's hex entry,
        then "Select"."""
        dialog = self.open_dialog(program, picker)
        x, y, w, h = program.geometry(dialog)
        self.display.click(x + 36, y + h - 64)  # "+" under "Custom"
        self.assertTrue(wait_until(lambda: program.geometry(dialog)[3] != h, 5),
                        "the editor did not open")
        self.wait_painted(dialog, 10)
        x, y, w, h = program.geometry(dialog)
        self.display.click(x + w * 2 // 3, y + 28)  # the hex entry
        self.display.key("ctrl+a")
        self.display.xdotool("type", hex_text(color))
        self.display.key("Return")  # takes the text; Enter does not confirm the dialog
        self.assertTrue(wait_until(lambda: self.shot().at(x + 130, y + 28) == color, 5),
                        "the editor does not show the typed colour")
        self.assertEqual(self.dialogs(), [dialog])
        self.display.click(x + w - 50, y + h - 24)  # "Select"
        self.assert_dialog_gone(program, (x, y, w, h))

    def assert_dialog_gone(self, program, geometry):
        """The dialog closes and the page it covered shows again, all of it."""
        self.assertTrue(wait_until(lambda: not self.dialogs(), 5), "the dialog stayed")
        ox, oy = program.origin
        x, y, w, h = geometry

        def uncovered():
            image = self.shot()
            page = image.at(ox + 20, oy + 600)
            spots = [(x + dx, y + dy) for dx in (2, w // 2, w - 3)
                     for dy in (2, 20, h // 2, h - 3)]
            return all(image.at(*s) == page for s in spots if oy + 46 <= s[1] < oy + 716)
        self.assertTrue(wait_until(uncovered, 5), "the page under the dialog is not repainted")

    def question_boxes(self):
        return self.display.windows(QUESTION)

    def ask(self, program, button):
        self.click(program, button)
        boxes = wait_until(self.question_boxes, 5)
        self.assertEqual(len(boxes or []), 1, "expected one question box")
        self.wait_painted(boxes[0])
        return boxes[0]

    def answer(self, program, button, yes):
        """Yes or No to the button's question; after Yes the caller waits for what it does."""
        box = self.ask(program, button)
        if yes:
            self.display.key("Return")
        else:
            # No is the left one of the two buttons along the bottom.
            x, y, w, h = program.geometry(box)
            self.display.click(x + w // 4, y + h - 18)
        self.assertTrue(wait_until(lambda: not self.question_boxes(), 5), "the box stayed")
        if not yes:
            time.sleep(0.3)  # settle: a file written or a colour changed would be so by now

    def assert_files(self, program, want, timeout=10):
        """Waits until the scheme files hold `want` (None: no file)."""
        wait_until(lambda: self.files(program) == want, timeout)
        self.assertEqual(self.files(program), want)

    def press_tab(self, program, n):
        self.click(program, (tab_left(n) + 8, 40))


class ChoosingColours(SchemeCase):
    def test_each_picker_through_the_palette_and_the_dialog(self):
        program = self.start(fresh_file(16777215), fresh_file(value_of(SKY)))
        self.assert_scheme(program, WHITE, SKY)
        before = self.files(program)
        steps = [
            ("text from the palette", FONT_PICKER, "palette", (255, 255, 0)),
            ("background from the palette", BACK_PICKER, "palette", (102, 51, 153)),
            ("text from the dialog", FONT_PICKER, "dialog", (18, 52, 86)),
            ("background from the dialog", BACK_PICKER, "dialog", (250, 240, 5)),
        ]
        text, back = WHITE, SKY
        for what, picker, way, color in steps:
            with self.subTest(what):
                if way == "palette":
                    self.choose_in_palette(program, picker, color)
                else:
                    self.choose_in_dialog(program, picker, color)
                if picker == FONT_PICKER:
                    text = color
                else:
                    back = color
                self.assert_scheme(program, text, back)
        # Choosing saves nothing.
        self.assertEqual(self.files(program), before)

    def test_the_same_colour_again_unmarks_a_tab_only_in_the_background_picker(self):
        program = self.start(fresh_file(16777215), fresh_file(value_of(SKY)))
        self.press_tab(program, 4)
        self.assert_scheme(program, WHITE, SKY, marked=4)
        self.choose_in_palette(program, FONT_PICKER, WHITE)
        self.assert_scheme_stays(program, WHITE, SKY, marked=4)
        self.choose_in_palette(program, BACK_PICKER, SKY)
        self.assert_scheme(program, WHITE, SKY)

    def test_the_same_colour_confirmed_in_the_dialog_also_counts(self):
        program = self.start(fresh_file(16777215), fresh_file(value_of(SKY)))
        self.press_tab(program, 7)
        self.assert_scheme(program, WHITE, SKY, marked=7)
        # The dialog opens on the current colour; Select at once confirms it.
        dialog = self.open_dialog(program, BACK_PICKER)
        x, y, w, h = program.geometry(dialog)
        self.display.click(x + w - 50, y + h - 24)
        self.assert_dialog_gone(program, (x, y, w, h))
        self.assert_scheme(program, WHITE, SKY)

    def test_closing_without_a_choice_changes_nothing(self):
        program = self.start(fresh_file(16777215), fresh_file(value_of(SKY)))
        self.press_tab(program, 3)
        self.assert_scheme(program, WHITE, SKY, marked=3)
        before = self.files(program)

        def escape_in_palette(picker):
            self.open_palette(program, picker)
            self.display.key("Escape")
            self.assert_palette_closed(program)

        def click_outside_on_a_tab(picker):
            self.open_palette(program, picker)
            self.press_tab(program, 9)  # would mark tab 9 if the press reached it
            self.assert_palette_closed(program)

        def cancel_dialog(picker):
            dialog = self.open_dialog(program, picker)
            x, y, w, h = program.geometry(dialog)
            before = self.shot().rect_bytes(x, y, w, h)
            self.display.click(x + 36, y + 30)  # another swatch first, then "Cancel"
            self.assertTrue(wait_until(lambda: self.shot().rect_bytes(x, y, w, h) != before, 10),
                            "the dialog did not show the swatch taken")
            self.display.click(x + w - 140, y + h - 24)
            self.assert_dialog_gone(program, (x, y, w, h))

        def escape_in_dialog(picker):
            dialog = self.open_dialog(program, picker)
            geometry = program.geometry(dialog)
            self.display.key("Escape")
            self.assert_dialog_gone(program, geometry)

        for close in (escape_in_palette, click_outside_on_a_tab, cancel_dialog, escape_in_dialog):
            for name, picker in (("text", FONT_PICKER), ("background", BACK_PICKER)):
                with self.subTest(close.__name__, picker=name):
                    close(picker)
                    self.assert_scheme_stays(program, WHITE, SKY, marked=3)
        self.assertEqual(self.files(program), before)

    def test_the_palette_works_from_the_keyboard(self):
        program = self.start(fresh_file(16777215), fresh_file(value_of(SKY)))
        # The palette opens on the current colour's swatch: white is the first of row 2.
        self.open_palette(program, FONT_PICKER)
        self.display.key("Right", "Return")
        self.assert_palette_closed(program)
        self.assert_scheme(program, (192, 192, 192), SKY)
        # Tab moves on along the rows, the space bar takes a swatch too.
        self.open_palette(program, FONT_PICKER)
        self.display.key("Tab", "Tab", "Down", "space")
        self.assert_palette_closed(program)
        self.assert_scheme(program, (153, 204, 0), SKY)
        # Shift+Tab from the first swatch wraps round to "其它颜色...".
        self.open_palette(program, BACK_PICKER)
        self.display.key("Up", "Up", "shift+Tab", "Return")
        self.assertTrue(wait_until(self.dialogs, 5), "the colour dialog did not open")
        self.display.key("Escape")
        self.assertTrue(wait_until(lambda: not self.dialogs(), 5), "the dialog stayed")
        self.assert_scheme_stays(program, (153, 204, 0), SKY)


class SavingTheScheme(SchemeCase):
    def test_yes_writes_both_files_and_the_next_start_shows_them(self):
        program = self.start()  # no scheme files: black on black
        self.assert_scheme(program, (0, 0, 0), (0, 0, 0))
        self.choose_in_palette(program, FONT_PICKER, (255, 230, 128))
        self.choose_in_dialog(program, BACK_PICKER, (1, 2, 254))
        self.answer(program, SAVE_BUTTON, yes=True)
        self.assert_files(program, {
            "ys1.ini": fresh_file(value_of((255, 230, 128))),
            "ys2.ini": fresh_file(value_of((1, 2, 254))),
        })
        self.assert_scheme_stays(program, (255, 230, 128), (1, 2, 254))
        program = self.restart(program)
        self.assert_scheme(program, (255, 230, 128), (1, 2, 254))

    def test_no_creates_and_changes_nothing(self):
        for what, ys1 in (("no files", None), ("files", fresh_file(255))):
            with self.subTest(what):
                ys2 = None if ys1 is None else fresh_file(value_of(SKY))
                program = self.start(ys1, ys2)
                self.choose_in_palette(program, BACK_PICKER, (0, 128, 128))
                self.answer(program, SAVE_BUTTON, yes=False)
                self.assertEqual(self.files(program), {"ys1.ini": ys1, "ys2.ini": ys2})
                text = (0, 0, 0) if ys1 is None else (255, 0, 0)
                self.assert_scheme_stays(program, text, (0, 128, 128))
                program.stop()

    def test_values_with_the_top_bit_set_are_written_back_whole(self):
        # -16777216 is 0xFF000000, -1 is 0xFFFFFFFF.
        ys1, ys2 = fresh_file(-16777216), fresh_file(-1)
        program = self.start(ys1, ys2)
        with open(os.path.join(program.dir, "ys1.ini"), "wb") as f:
            f.write(fresh_file(1))
        with open(os.path.join(program.dir, "ys2.ini"), "wb") as f:
            f.write(fresh_file(2))
        self.answer(program, SAVE_BUTTON, yes=True)
        self.assert_files(program, {"ys1.ini": ys1, "ys2.ini": ys2})

    def test_everything_else_in_the_files_stays_byte_for_byte(self):
        # ys1: the key among others, comments, mixed line ends, the same names elsewhere.
        ys1 = (b"; Qox\n[other]\r\nColor=7\r\n" + SECTION + b"\nName=a\r\nColor=255\n"
               b"Tail=1\r\n;end\r" + SECTION + b"\r\nColor=9\r\n")
        # ys2: no such section, and no line end at the end.
        ys2 = b"[other]\r\nColor=8"
        program = self.start(ys1, ys2)
        self.assert_scheme(program, (255, 0, 0), (0, 0, 0))
        self.choose_in_palette(program, FONT_PICKER, (0, 255, 255))
        self.choose_in_palette(program, BACK_PICKER, (128, 0, 0))
        self.answer(program, SAVE_BUTTON, yes=True)
        self.assert_files(program, {
            "ys1.ini": ys1.replace(b"Color=255\n", b"Color=16776960\n"),
            "ys2.ini": ys2 + b"\r\n" + fresh_file(128),
        })

    def test_a_read_only_text_file_keeps_the_old_text_colour(self):
        ys1, ys2 = fresh_file(255), fresh_file(value_of(SKY))
        directory = self.program_dir(ys1, ys2)
        path1 = os.path.join(directory, "ys1.ini")
        os.chmod(path1, 0o444)
        program = self.start(directory=directory)
        self.choose_in_palette(program, FONT_PICKER, (0, 255, 0))
        self.choose_in_palette(program, BACK_PICKER, (0, 0, 128))
        self.answer(program, SAVE_BUTTON, yes=True)
        want = {"ys1.ini": ys1, "ys2.ini": fresh_file(128 << 16)}
        self.assertTrue(wait_until(lambda: self.files(program)["ys2.ini"] == want["ys2.ini"], 10),
                        f"ys2.ini not written: {self.files(program)}")
        # Nothing is reported.
        time.sleep(0.7)  # settle: a report would show by now
        self.assertEqual(self.display.windows("."), [program.wid])
        self.assertEqual(self.files(program), want)
        self.assertEqual(stat.S_IMODE(os.stat(path1).st_mode), 0o444)
        self.assert_scheme_stays(program, (0, 255, 0), (0, 0, 128))
        program = self.restart(program)
        self.assert_scheme(program, (255, 0, 0), (0, 0, 128))


    @unittest.skipUnless(os.geteuid() == 0, "needs root to make a link of another user")
    def test_a_link_planted_by_another_user_is_not_written_through(self):
        secret_dir = tempfile.mkdtemp(prefix="qox-secret-")
        self.addCleanup(shutil.rmtree, secret_dir, ignore_errors=True)
        secret = os.path.join(secret_dir, "secret.conf")
        content = b"root only\r\n" + fresh_file(255)
        with open(secret, "wb") as f:
            f.write(content)
        os.chmod(secret, 0o600)
        directory = self.program_dir(None, fresh_file(value_of(SKY)))
        os.chmod(directory, 0o1777)
        link = os.path.join(directory, "ys1.ini")
        os.symlink(secret, link)
        os.lchown(link, 65534, 65534)
        program = self.start(directory=directory)
        self.assert_scheme(program, (0, 0, 0), SKY)  # not read through either
        ys2 = os.stat(os.path.join(directory, "ys2.ini")).st_ino
        self.answer(program, SAVE_BUTTON, yes=True)
        wait_until(lambda: os.stat(os.path.join(directory, "ys2.ini")).st_ino != ys2, 10)
        with open(secret, "rb") as f:
            self.assertEqual(f.read(), content)
        self.assertTrue(os.path.islink(link))
        # The save itself went on: ys2.ini was replaced.
        self.assertNotEqual(os.stat(os.path.join(directory, "ys2.ini")).st_ino, ys2)


class DefaultScheme(SchemeCase):
    def test_yes_resets_pickers_screen_and_files_at_once(self):
        program = self.start(fresh_file(255), b"[other]\r\nk=v\r\n" + fresh_file(0))
        self.assert_scheme(program, (255, 0, 0), (0, 0, 0))
        self.press_tab(program, 5)
        self.assert_scheme(program, (255, 0, 0), (0, 0, 0), marked=5)
        self.answer(program, DEFAULT_BUTTON, yes=True)
        self.assert_scheme(program, WHITE, SKY, timeout=1.3)  # at once, from the box's going
        self.assert_files(program, {
            "ys1.ini": fresh_file(16777215),
            "ys2.ini": b"[other]\r\nk=v\r\n" + fresh_file(16229956),
        })
        # The pickers hold the default: the palette opens on its swatches.
        self.open_palette(program, BACK_PICKER)
        self.display.key("Return")
        self.assert_palette_closed(program)
        self.assert_scheme_stays(program, WHITE, SKY)

    def test_no_keeps_the_files_and_the_unsaved_colours_and_unmarks_the_tab(self):
        ys1, ys2 = fresh_file(255), fresh_file(value_of(SKY))
        program = self.start(ys1, ys2)
        self.choose_in_palette(program, BACK_PICKER, (51, 153, 102))
        self.press_tab(program, 2)
        self.assert_scheme(program, (255, 0, 0), (51, 153, 102), marked=2)
        self.answer(program, DEFAULT_BUTTON, yes=False)
        self.assert_scheme(program, (255, 0, 0), (51, 153, 102))
        self.assertEqual(self.files(program), {"ys1.ini": ys1, "ys2.ini": ys2})


if __name__ == "__main__":
    unittest.main()
