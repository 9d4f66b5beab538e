"""The program as a native Wayland client of weston: its looks, clicks, the
cancel by another client's activation, closing, the fixed frame it draws
itself where the compositor draws none, and the end when weston dies."""

import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True

import compositor
import harness
from compositor import CompositorTestCase
from harness import (CAPTION, LAYOUT_96, PLAYING, STOPPED, WAIT, AFTER_CLICK, describe,
                     expected_client, held, state_name, wait_until)

# Where our window is put, out of the way of the other client's.
PLACE = (60, 50)
OTHER_PLACE = (480, 300)
OTHER_TITLE = "simple-shm"
# The widest gap of background between the caption's letters, in pixels.
WORD_SPACE = 6
LOST_COMPOSITOR_LINE = ("svoya-knopka: lost the connection to the Wayland compositor; "
                        "the window is gone.")


class Window:
    """The program's window: its frame as the compositor sees it and the client area inside."""

    def __init__(self, test, program):
        self.test, self.compositor, self.program = test, test.compositor, program
        view = wait_until("the program's window", self.mapped)
        self.compositor.place(CAPTION, *PLACE)
        view = self.view()
        client_width, client_height = LAYOUT_96["client"]
        # The border is as wide on every side; the title bar takes the rest.
        self.border = (view.width - client_width) // 2
        self.title_height = view.height - client_height - 2 * self.border
        test.assertGreater(self.title_height, 0, f"no title bar in {view}")
        self.frame = view.geometry

    def mapped(self):
        if self.program.poll() is not None:
            raise AssertionError(f"the program ended with {self.program.returncode}: "
                                 f"{self.compositor.read_log('program.log')}")
        return self.compositor.view(CAPTION, self.program.pid)

    def view(self):
        return self.compositor.view(CAPTION, self.program.pid)

    # Places in output coordinates.
    def client_origin(self):
        x, y, _, _ = self.frame
        return x + self.border, y + self.border + self.title_height

    def at(self, button, dx=None, dy=None):
        left, top, width, height = LAYOUT_96[button]
        x, y = self.client_origin()
        return (x + left + (width // 2 if dx is None else dx),
                y + top + (height // 2 if dy is None else dy))

    def title_bar(self):
        """(left, top, width, height) of the title bar inside the border."""
        x, y, width, _ = self.frame
        return x + self.border, y + self.border, width - 2 * self.border, self.title_height

    def close_button(self):
        """The middle of the close button: a square at the title bar's right end."""
        left, top, width, height = self.title_bar()
        return left + width - height // 2, top + height // 2

    # Input.
    def press(self, button, mouse=1):
        self.compositor.press(*self.at(button), mouse=mouse)

    def release(self, mouse=1):
        self.compositor.release(mouse)

    def click(self, button):
        self.press(button)
        self.release()

    # What it shows.
    def shot(self):
        return self.compositor.capture(*self.client_origin(), *LAYOUT_96["client"])

    def wait_for_looks(self, looks, what=None):
        what = what or state_name(looks)
        expected = expected_client(looks)
        last = [None]

        def probe():
            last[0] = self.shot()
            return last[0] == expected

        try:
            wait_until(what, probe)
        except harness.WaitTimeout as e:
            raise AssertionError(f"{e}; last screenshot: {describe(last[0])}") from None

    def confirm(self, looks):
        """Shows that looks is what the window settled on after all input so far: a right
        press on an available button shows its down look, its release clicks nothing."""
        button = next(b for b in harness.BUTTONS if looks[b] == "up")
        self.press(button, mouse=3)
        self.wait_for_looks(held(looks, button), f"{button} held to confirm {state_name(looks)}")
        self.release(mouse=3)
        self.wait_for_looks(looks, f"{state_name(looks)} confirmed")

    def wait_activated(self, activated):
        wait_until(f"our window {'' if activated else 'de'}activated",
                   lambda: (v := self.view()) is not None and v.activated == activated)


class ProgramTestCase(CompositorTestCase):
    def setUp(self):
        self.program = self.compositor.start_program([harness.Config.program], "program.log")
        self.addCleanup(self.end, self.program)
        self.window = Window(self, self.program)
        self.window.wait_activated(True)
        self.window.wait_for_looks(STOPPED, "the looks at start")

    def end(self, process):
        self.compositor.release(1)
        self.compositor.release(3)
        harness._stop(process)
        self.compositor.processes.remove(process)

    def wait_exit(self):
        try:
            return self.program.wait(WAIT)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not end; its window: {self.window.view()}; "
                                 f"its output: {self.compositor.read_log('program.log')}") from None

    def assert_frame_unchanged(self, what):
        view = self.window.view()
        self.assertIsNotNone(view, f"the window is no longer shown after {what}")
        self.assertEqual(view.geometry, self.window.frame, f"the frame changed after {what}")
        self.assertFalse(view.maximized, f"maximised after {what}")
        self.assertIsNone(self.program.poll(), f"the program ended after {what}")


class Buttons(ProgramTestCase):
    def test_press_click_and_close(self):
        looks = STOPPED
        for button in ("Play", "Pause", "Stop"):
            with self.subTest(button=button):
                self.window.press(button)
                self.window.wait_for_looks(held(looks, button), f"{button} held")
                self.window.release()
                looks = AFTER_CLICK[button]
                self.window.wait_for_looks(looks, f"after the click on {button}")
        # A press on the close button let go elsewhere closes nothing.
        self.compositor.press(*self.window.close_button())
        self.compositor.move_pointer(*self.window.at("Play"))
        self.window.release()
        self.window.confirm(looks)
        self.assert_frame_unchanged("a close press let go on the client area")
        self.compositor.press(*self.window.close_button())
        self.window.release()
        self.assertEqual(self.wait_exit(), 0)


class Cancel(ProgramTestCase):
    def test_another_client_taking_activation_cancels_the_held_press(self):
        self.window.press("Play")
        self.window.wait_for_looks(held(STOPPED, "Play"))
        other = self.compositor.start_program(["weston-simple-shm"], "simple-shm.log")
        self.addCleanup(self.end, other)
        wait_until("the other client", lambda: self.compositor.view(OTHER_TITLE))
        self.compositor.place(OTHER_TITLE, *OTHER_PLACE)
        self.assertTrue(self.compositor.view(OTHER_TITLE).activated)
        self.window.wait_activated(False)
        # The up look returns while the button is still down; its release clicks nothing.
        self.window.wait_for_looks(STOPPED, "the up look after the cancel")
        self.window.release()
        self.window.confirm(STOPPED)
        # That press made our window active again; the next click works as ever.
        self.window.wait_activated(True)
        self.window.click("Play")
        self.window.wait_for_looks(PLAYING)


class Frame(ProgramTestCase):
    def title_bar_shot(self):
        return self.compositor.capture(*self.window.title_bar())

    def test_caption_in_full_and_close_the_only_button(self):
        bar = self.title_bar_shot()
        background = bar.pixel(bar.width // 2, 1)
        height = bar.height
        inked = [x for x in range(bar.width)
                 if any(bar.pixel(x, y) != background for y in range(height))]
        # Left to right: the icon, the caption, then nothing up to the close
        # button, a square at the right end.
        close_left = bar.width - height
        icon_end = next(x for x in range(inked[0], bar.width) if x not in inked)
        # Ink left of the close button in runs apart by more than a word space.
        runs = []
        for x in (x for x in inked if icon_end < x < close_left):
            if runs and x - runs[-1][-1] <= WORD_SPACE:
                runs[-1].append(x)
            else:
                runs.append([x])
        self.assertTrue(runs, "no caption")
        self.assertEqual(len(runs), 1, f"more than the caption left of the close button: {runs}")
        caption = runs[0]
        expected = caption_width()
        self.assertGreaterEqual(caption[-1] - caption[0] + 1, 0.9 * expected,
                                "the caption is cut short")
        self.assertLessEqual(caption[-1] - caption[0] + 1, 1.1 * expected)
        self.assertTrue(any(x >= close_left for x in inked), "no close button")

    def test_title_bar_presses_where_other_buttons_would_be_change_nothing(self):
        x, y = self.window.close_button()
        height = self.window.title_height
        for where in (1, 2, 3):  # maximise, minimise (and help) stand left of close
            with self.subTest(buttons_left_of_close=where):
                point = (x - where * height, y)
                for _ in range(2):  # a double-click too
                    self.title_bar_click(point)
                self.window.confirm(STOPPED)
                self.assert_frame_unchanged(f"presses {where} buttons left of close")

    def title_bar_click(self, point):
        """A click on the title bar, where a press begins a move of the window (and so
        does nothing else); waiting for the move keeps later input out of it."""
        self.compositor.press(*point)
        wait_until("the move to begin", self.compositor.grabbed)
        self.compositor.release()
        wait_until("the move to end", lambda: not self.compositor.grabbed())

    def move_grab_latency(self):
        """How long the compositor takes to start moving the window after a title-bar press."""
        left, top, _, height = self.window.title_bar()
        started = time.monotonic()
        self.title_bar_click((left + height, top + height // 2))
        return time.monotonic() - started

    def test_dragging_the_border_resizes_nothing(self):
        # A resize would begin as quickly as a move; give it ten times as long.
        settle = max(0.3, 10 * self.move_grab_latency())
        x, y, width, height = self.window.frame
        right, bottom = x + width - 1, y + height - 1
        middle_x, middle_y = x + width // 2, y + height // 2
        drags = {
            "left": ((x, middle_y), (-40, 0)),
            "right": ((right, middle_y), (40, 0)),
            "top": ((middle_x, y), (0, -40)),
            "bottom": ((middle_x, bottom), (0, 40)),
            "bottom-right": ((right, bottom), (40, 40)),
            "top-left": ((x, y), (-40, -40)),
        }

        def no_grab_begins():
            deadline = time.monotonic() + settle
            while time.monotonic() < deadline:
                self.assertFalse(self.compositor.grabbed(), "a resize began")

        for edge, (start, (dx, dy)) in drags.items():
            with self.subTest(edge=edge):
                self.compositor.drag(start, (start[0] + dx, start[1] + dy),
                                     before_moving=no_grab_begins)
                self.window.confirm(STOPPED)
                self.assert_frame_unchanged(f"a drag of the {edge} edge")

    def test_dragging_the_title_bar_moves_the_window(self):
        left, top, _, height = self.window.title_bar()
        start = (left + height, top + height // 2)
        self.compositor.drag(start, (start[0] + 70, start[1] + 30), steps=7,
                             before_moving=lambda: wait_until("the move to begin",
                                                              self.compositor.grabbed))
        x, y, width, frame_height = self.window.frame
        moved = (x + 70, y + 30, width, frame_height)
        wait_until("the window to move", lambda: self.window.view().geometry == moved)
        self.window.frame = moved
        self.window.confirm(STOPPED)


class CompositorKilled(unittest.TestCase):
    """weston is killed under the running program, each time a weston of its own:
    one line of the program's own, however many of Qt's threads notice, and status 1."""

    def run_until_the_compositor_dies(self, press_held):
        self.compositor = compositor.Compositor()
        try:
            try:
                self.compositor.start()
            except compositor.CannotStart as e:
                self.skipTest(f"weston cannot start on this machine: {e}")
            program = self.compositor.start_program([harness.Config.program], "program.log")
            window = Window(self, program)
            window.wait_activated(True)
            window.wait_for_looks(STOPPED, "the looks at start")
            window.click("Play")
            window.wait_for_looks(PLAYING, "Playing after the click on Play")
            if press_held:
                window.press("Pause")
                window.wait_for_looks(held(PLAYING, "Pause"), "Pause held")
            self.compositor.weston.kill()
            self.compositor.weston.wait(WAIT)
            try:
                status = program.wait(WAIT)
            except subprocess.TimeoutExpired:
                raise AssertionError("the program outlived its compositor") from None
            output = self.compositor.read_log("program.log")
            self.assertEqual(status, 1, output)
            self.assertEqual([line for line in output.splitlines() if line.strip()],
                             [LOST_COMPOSITOR_LINE])
        finally:
            self.compositor.close()

    def test_ends_with_status_1_and_one_line(self):
        # Half the runs hold a press, so that the window has the pointer.
        for run in range(1, harness.REPEATS + 1):
            press_held = run % 2 == 0
            with self.subTest(run=run, press_held=press_held):
                self.run_until_the_compositor_dies(press_held)


def caption_width():
    """The caption's ink width in Qt's default font (fontconfig's sans-serif at 9 points,
    12 pixels at 96 dots per inch), drawn by ImageMagick."""
    font = subprocess.run(["fc-match", "-f", "%{file}", "sans-serif"], check=True,
                          capture_output=True, timeout=WAIT).stdout.decode()
    out = subprocess.run(["convert", "-font", font, "-pointsize", "12", "-density", "72",
                          f"label:{CAPTION}", "-trim", "-format", "%w", "info:"],
                         check=True, capture_output=True, timeout=WAIT).stdout
    return int(out)


if __name__ == "__main__":
    compositor.main()
