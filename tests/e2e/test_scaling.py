"""The layout at 120 DPI (Xft.dpi), scaled once at start by the height of "0" in the window's font."""

import sys

sys.dont_write_bytecode = True

import harness
from harness import PLAYING, STOPPED, MainWindow, ProgramTestCase, held

# "Tahoma" is matched by DejaVu Sans here. At 120 DPI the window's font is
# 14 px, in which "0" measures 16 (13 at 96 DPI), so every edge is scaled by
# 16/13, rounded to the nearest pixel.
LAYOUT_120 = {
    "client": (174, 71),
    "Play": (10, 10, 49, 49),
    "Pause": (59, 10, 49, 49),
    "Stop": (108, 10, 50, 49),
}


class At120Dpi(ProgramTestCase):
    WM = "metacity"
    RESOURCES = "Xft.dpi: 120\n"

    def setUp(self):
        super().setUp()
        self.window = MainWindow(self.program, self.window.id, LAYOUT_120)

    def font_note(self):
        found = self.display.run("fc-match", "-f", "%{family}", "Tahoma", check=False)
        return f'(the font matched for "Tahoma" is {found.stdout.decode()!r})'

    def test_client_area_and_size_hints_are_scaled(self):
        self.assertEqual((self.window.width, self.window.height), LAYOUT_120["client"],
                         self.font_note())
        hints = self.display.size_hints(self.window.id)
        self.assertEqual(hints.get("program specified minimum size"), (174, 71), hints)
        self.assertEqual(hints.get("program specified maximum size"), (174, 71), hints)

    def test_pictures_are_drawn_unscaled_at_the_scaled_places(self):
        self.window.wait_for_looks(STOPPED, "the looks at start, scaled")

    def test_each_control_takes_the_mouse_over_its_scaled_area(self):
        # The corner of Play's control beyond its 40 x 40 picture: the press
        # gives the down look and the release there clicks.
        self.window.press("Play", dx=48, dy=48)
        self.window.wait_for_looks(held(STOPPED, "Play"))
        self.window.release()
        self.window.wait_for_looks(PLAYING)
        # Stop is one column wider than Pause: its last column still clicks.
        self.window.click("Stop", dx=49, dy=0)
        self.window.wait_for_looks(STOPPED)


if __name__ == "__main__":
    harness.main()
