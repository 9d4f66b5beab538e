"""The picture buttons under the real pointer: the down look, clicks and the transport state."""

import sys

sys.dont_write_bytecode = True

import harness
from harness import PAUSED, PLAYING, STOPPED, ProgramTestCase, held, state_name


class Clicks(ProgramTestCase):
    WM = "metacity"

    def setUp(self):
        super().setUp()
        self.window.wait_for_looks(STOPPED, "the looks at start")

    def click_checked(self, button, before, after):
        """A left click on an available button: the down look while held, then the new state."""
        self.window.press(button)
        self.window.wait_for_looks(held(before, button), f"{button} held")
        self.window.release()
        self.window.wait_for_looks(after, f"after the click on {button}")

    def test_transport_paths(self):
        path = [
            ("Play", STOPPED, PLAYING),
            ("Pause", PLAYING, PAUSED),
            ("Play", PAUSED, PLAYING),
            ("Stop", PLAYING, STOPPED),
            ("Play", STOPPED, PLAYING),
            ("Pause", PLAYING, PAUSED),
            ("Stop", PAUSED, STOPPED),
        ]
        for step, (button, before, after) in enumerate(path, 1):
            with self.case(step=step, button=button, state=state_name(before)):
                self.click_checked(button, before, after)

    def test_release_point_decides_the_click(self):
        # The press is in the middle of Play; the release at an offset from
        # Play's top-left corner. Play's rectangle is 0..39 both ways.
        cases = [
            ((0, 20), PLAYING),  # first column
            ((20, 0), PLAYING),  # first row
            ((39, 39), PLAYING),  # last pixel
            ((40, 20), STOPPED),  # Pause's first column, disabled there
            ((20, 40), STOPPED),  # the margin below
            ((-1, 20), STOPPED),  # the margin to the left
        ]
        for (dx, dy), after in cases:
            with self.case(release_at=(dx, dy)):
                self.window.press("Play")
                self.window.wait_for_looks(held(STOPPED, "Play"))
                self.window.release("Play", dx=dx, dy=dy)
                self.window.wait_for_looks(after)
                if after is PLAYING:
                    self.window.click("Stop")
                    self.window.wait_for_looks(STOPPED)

    def test_release_over_an_available_neighbour_clicks_nothing(self):
        # In Paused both Play and Stop are available; each press is released
        # over the other.
        self.window.click_through("Play", "Pause")
        for pressed, released in [("Play", "Stop"), ("Stop", "Play")]:
            with self.case(pressed=pressed, released=released):
                self.window.press(pressed)
                self.window.wait_for_looks(held(PAUSED, pressed))
                self.window.release(released)
                self.window.wait_for_looks(PAUSED)

    def test_drag_out_of_the_window(self):
        far = (self.display.size[0] - 20, self.display.size[1] - 20)
        cases = [("back in, released on Play", True), ("released outside", False)]
        for what, back in cases:
            with self.case(case=what):
                self.window.press("Play")
                self.window.wait_for_looks(held(STOPPED, "Play"))
                self.display.xdotool("mousemove", *far)
                # The press keeps the mouse: still the down look outside.
                self.window.wait_for_looks(held(STOPPED, "Play"), "the down look outside")
                if back:
                    self.display.xdotool("mousemove", *self.window.at("Play", 5, 5))
                self.window.release()
                self.window.wait_for_looks(PLAYING if back else STOPPED)
                if back:
                    self.window.click("Stop")
                    self.window.wait_for_looks(STOPPED)

    def test_right_and_middle_buttons_never_click(self):
        far = (self.display.size[0] - 20, self.display.size[1] - 20)
        for mouse in (3, 2):
            for outside in (False, True):
                with self.case(mouse=mouse, released_outside=outside):
                    self.window.press("Play", mouse=mouse)
                    self.window.wait_for_looks(held(STOPPED, "Play"))
                    if outside:
                        self.display.xdotool("mousemove", *far)
                    self.window.release(mouse=mouse)
                    self.window.wait_for_looks(STOPPED)
        # The buttons still work with the left one.
        self.window.click("Play")
        self.window.wait_for_looks(PLAYING)

    def test_double_click_makes_one_transition(self):
        # The second press lands on the disabled picture the first click showed.
        for button, before, after in [("Play", STOPPED, PLAYING), ("Pause", PLAYING, PAUSED),
                                      ("Stop", PAUSED, STOPPED)]:
            with self.case(button=button, state=state_name(before)):
                self.display.xdotool("mousemove", *self.window.at(button),
                                     "click", "--repeat", 2, "--delay", 80, 1)
                self.window.wait_for_looks(after)
                self.window.confirm(after)

    def test_second_press_of_a_double_click_on_the_neighbour_gives_no_click(self):
        # Play's last column, then Pause's first: one pixel apart, so the
        # second press counts as the second of a double-click.
        x, y = self.window.at("Play", 39, 20)
        self.display.xdotool("mousemove", x, y, "click", 1, "mousemove", x + 1, y, "mousedown", 1)
        self.window.wait_for_looks(held(PLAYING, "Pause"), "Pause held by the second press")
        self.window.release()
        self.window.wait_for_looks(PLAYING, "no click at the second release")
        # A click of its own still works.
        self.window.click("Pause")
        self.window.wait_for_looks(PAUSED)


if __name__ == "__main__":
    harness.main()
