"""The checks every desktop runs, against a driver for that desktop.

A driver starts one desktop privately (its own display or socket, runtime
folder and session bus), runs the program on it and acts as the desktop's
user does, with real input. The checks only speak to the driver, so each
desktop's module holds nothing but its driver and a test class:

    class Desktop(checks.DesktopChecks, unittest.TestCase):
        @classmethod
        def make_driver(cls):
            return MyDriver(harness.Config.args.desktop)

    if __name__ == "__main__":
        checks.main(add_arguments)

The driver, duck-typed (a driver may have more):

    name                          what the desktop is, "GNOME (mutter 43), X11"
    start()                       raises unittest.SkipTest(reason) only when the
                                  compositor itself cannot start on this machine
    close()
    assert_clean_end(process)     judges how the ended program ended (harness.assert_ended:
                                  status 0, no signal, no sanitizer report)
    start_program(program, env=None) -> subprocess.Popen
    window() -> (x, y, width, height)
                                  the client area in screenshot coordinates, once
                                  the window is mapped and painted
    move(x, y), press(button=1), release(button=1)
                                  real input, in screen coordinates
    screenshot() -> harness.Image the whole screen
    press_close_button()          the frame's close button, whoever draws it
    alt_f4()
    activate_other_window()       starts another client and gives it the focus
    request_maximise(), request_fullscreen(), request_resize(width, height)
                                  as the desktop's user asks; each returns once the
                                  desktop has handled the request
    request_fullscreen_by_key()   optional: the same through the desktop's own key
    client_size() -> (width, height)
                                  the window's size as the server reports it

A desktop whose compositor cannot start ends the run with SKIP_STATUS after
saying why, which the desktop's CTest entry reports as a skip.
"""

import os
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True
# The e2e harness's pictures, waits and arguments serve every desktop.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import harness
from harness import (AFTER_CLICK, LAYOUT_96, PLAYING, STOPPED, WAIT, Config, expected_client,
                     held, state_name)

# The status of a run whose desktop cannot start here (CTest's SKIP_RETURN_CODE).
SKIP_STATUS = 77

# Clicks through every move of the transport state: Stopped, Playing, Paused,
# Playing, Stopped, Playing, Paused, Stopped.
CLICK_PATH = ["Play", "Pause", "Play", "Stop", "Play", "Pause", "Stop"]


class DesktopChecks:
    """Mixed into a unittest.TestCase with make_driver(): one desktop for the
    class, a fresh run of the program for each check."""

    @classmethod
    def make_driver(cls):
        raise NotImplementedError("a desktop's test class makes its driver")

    @classmethod
    def setUpClass(cls):
        cls.driver = cls.make_driver()
        cls.addClassCleanup(cls.driver.close)
        try:
            cls.driver.start()
        except unittest.SkipTest as skip:
            DesktopChecks.cannot_start = f"{cls.driver.name}: {skip}"
            raise

    cannot_start = None

    def setUp(self):
        self.program = self.driver.start_program(Config.program)
        self.addCleanup(self.end_program)
        self.client = self.driver.window()

    def end_program(self):
        # Let go of anything a failed check left held, then end the run.
        for button in (1, 3):
            self.driver.release(button)
        if self.program.poll() is None:
            self.program.terminate()
            try:
                self.program.wait(WAIT)
            except subprocess.TimeoutExpired:
                self.program.kill()
                self.program.wait(WAIT)
                raise AssertionError(f"{self.driver.name}: the program did not end "
                                     f"at SIGTERM") from None
        self.driver.assert_clean_end(self.program)

    # --- Seeing and touching the window -----------------------------------

    def shot(self):
        return self.driver.screenshot().crop(*self.client)

    def wait_for_looks(self, looks, what=None):
        """Waits until the client area is exactly the picture of looks."""
        what = f"{self.driver.name}: {what or state_name(looks)}"
        harness.wait_for_picture(self.shot, expected_client(looks), what)

    def at(self, button):
        left, top, width, height = LAYOUT_96[button]
        return self.client[0] + left + width // 2, self.client[1] + top + height // 2

    def press_on(self, button, mouse=1):
        self.driver.move(*self.at(button))
        self.driver.press(mouse)

    def click(self, button):
        self.press_on(button)
        self.driver.release(1)

    def confirm(self, looks):
        """Shows that looks is what the window settled on after all input so far:
        a right press shows an available button's down look and clicks nothing."""
        button = next(b for b in LAYOUT_96 if b != "client" and looks[b] == "up")
        self.press_on(button, mouse=3)
        self.wait_for_looks(held(looks, button), f"{button} held to confirm {state_name(looks)}")
        self.driver.release(3)
        self.wait_for_looks(looks, f"{state_name(looks)} confirmed")

    def wait_exit(self):
        try:
            return self.program.wait(WAIT)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{self.driver.name}: the program did not end") from None

    # --- The checks -------------------------------------------------------

    def test_start_looks_exact(self):
        self.assertEqual(self.client[2:], LAYOUT_96["client"], self.driver.name)
        self.wait_for_looks(STOPPED, "the start looks")

    def test_press_shows_the_down_look_and_a_click_moves_the_state(self):
        looks = STOPPED
        for button in CLICK_PATH:
            after = AFTER_CLICK[button]
            self.press_on(button)
            self.wait_for_looks(held(looks, button), f"{button} held in {state_name(looks)}")
            self.driver.release(1)
            self.wait_for_looks(after, f"{state_name(after)} after a click on {button}")
            looks = after

    def test_close_button_ends_with_status_0(self):
        self.wait_for_looks(STOPPED)
        self.driver.press_close_button()
        self.assertEqual(self.wait_exit(), 0)

    def test_alt_f4_ends_with_status_0(self):
        self.wait_for_looks(STOPPED)
        self.driver.alt_f4()
        self.assertEqual(self.wait_exit(), 0)

    def test_another_window_taking_the_focus_cancels_a_held_press(self):
        self.wait_for_looks(STOPPED)
        self.press_on("Play")
        self.wait_for_looks(held(STOPPED, "Play"), "Play held")
        self.driver.activate_other_window()
        # The up look returns while the mouse button is still down.
        self.wait_for_looks(STOPPED, "the up look after the focus went elsewhere")
        self.driver.release(1)
        self.confirm(STOPPED)

    def test_size_holds_after_maximise_fullscreen_and_resize_requests(self):
        self.wait_for_looks(STOPPED)
        requests = [("maximise", self.driver.request_maximise),
                    ("fullscreen", self.driver.request_fullscreen),
                    ("resize to 300x200", lambda: self.driver.request_resize(300, 200)),
                    ("resize to 100x40", lambda: self.driver.request_resize(100, 40))]
        by_key = getattr(self.driver, "request_fullscreen_by_key", None)
        if by_key:
            requests.append(("full-screen key", by_key))
        # In turn: each starts from where the one before left the window.
        for what, request in requests:
            request()
            self.assertEqual(self.driver.client_size(), LAYOUT_96["client"],
                             f"{self.driver.name}: the size after a {what} request")
            self.client = self.driver.window()
            self.wait_for_looks(STOPPED, f"the start looks after a {what} request")
        # The window still answers a click where it now is.
        self.click("Play")
        self.wait_for_looks(PLAYING, "Playing after the size requests")


def main(add_arguments=None):
    """Entry of a desktop's module: the e2e harness's arguments and unittest's,
    and SKIP_STATUS when the desktop cannot start here."""
    try:
        harness.main(add_arguments)
    except SystemExit as end:
        if DesktopChecks.cannot_start and end.code in (0, None):
            print(f"SKIPPED: {DesktopChecks.cannot_start}", file=sys.stderr)
            sys.exit(SKIP_STATUS)
        raise
