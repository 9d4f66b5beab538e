"""The program when its display fails it: no window manager, an X server that
dies under it, and a screen that Qt cannot paint on. Each run that can
flake is repeated in one go."""

import os
import sys

sys.dont_write_bytecode = True

import harness
from harness import PLAYING, REPEATS, STOPPED, Display, ProgramTestCase, held

PROGRAM_NAME = "svoya-knopka"
LOST_DISPLAY_LINE = f"{PROGRAM_NAME}: lost the connection to the X server; the window is gone."
EIGHT_BIT_LINE = (f"{PROGRAM_NAME}: cannot draw on a display of 8 bits per pixel; "
                  "Qt 6 paints windows only on displays of 15 bits or more.")


def output_lines(program):
    return [line for line in program.output.splitlines() if line.strip()]


class NoWindowManager(ProgramTestCase):
    """Nothing manages the window: it still shows, works and closes when asked."""

    WM = None

    def setUp(self):
        pass  # each repetition starts a run of its own

    def test_shows_works_and_closes_on_delete_window(self):
        for run in range(1, REPEATS + 1):
            with self.case(run=run):
                program = self.start_other_program()
                window = program.main_window()
                window.wait_for_looks(STOPPED, "the looks at start")
                window.press("Play")
                window.wait_for_looks(held(STOPPED, "Play"), "Play held")
                window.release()
                window.wait_for_looks(PLAYING, "Playing after the click on Play")
                window.click_through("Pause", "Stop", start=PLAYING)
                self.display.send_delete_window(window.id)
                program.wait_end(0)


class ServerKilled(ProgramTestCase):
    """The X server is killed under the running program, each time on a server of its own."""

    @classmethod
    def setUpClass(cls):
        pass  # no shared display: each run kills its own

    def setUp(self):
        pass

    def run_until_the_server_dies(self, press_held):
        with Display("metacity") as display:
            program = display.start_program()
            window = program.main_window()
            window.click("Play")
            window.wait_for_looks(PLAYING, "Playing after the click on Play")
            if press_held:
                window.press("Pause")
                window.wait_for_looks(held(PLAYING, "Pause"), "Pause held")
            display.kill_server()
            program.wait_end(1)
            self.assertEqual(output_lines(program), [LOST_DISPLAY_LINE])
            self.assertEqual(os.listdir(program.folder), [], "the program left files behind")

    def test_ends_with_status_1_and_one_line(self):
        # Half the runs hold a press, so the program has the pointer grabbed.
        for run in range(1, REPEATS + 1):
            press_held = run % 2 == 0
            with self.case(run=run, press_held=press_held):
                self.run_until_the_server_dies(press_held)


class EightBitDisplay(ProgramTestCase):
    """A display of 8 bits per pixel, on which Qt 6 paints nothing."""

    WM = None
    DEPTH = 8

    def setUp(self):
        pass

    def test_refuses_to_start_with_one_line_and_status_1(self):
        program = self.start_other_program()
        program.wait_end(1)
        # Only our line: Qt never got as far as trying to paint.
        self.assertEqual(output_lines(program), [EIGHT_BIT_LINE])


if __name__ == "__main__":
    harness.main()
