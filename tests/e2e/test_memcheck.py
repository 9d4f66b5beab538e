"""One whole session under valgrind's memcheck: start, a click on each button,
Alt+F4. No memory error and no block definitely lost; the one report of
Qt's own start-up is suppressed with its reason in valgrind.supp."""

import os
import re
import sys

sys.dont_write_bytecode = True

import harness
from harness import AFTER_CLICK, STOPPED, ProgramTestCase, held, state_name, wait_until

# Valgrind runs the program some twenty to fifty times slower.
SLOW_WAIT = 120.0

SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "valgrind.supp")
LOG = "valgrind.log"


def memcheck_command(log_path):
    return ["valgrind", "--tool=memcheck", f"--log-file={log_path}",
            f"--suppressions={SUPPRESSIONS}", "--leak-check=full",
            # Threads that Qt starts and never joins keep their stacks to the
            # end, "possibly lost"; a block nothing points to is what counts.
            "--errors-for-leak-kinds=definite", "--show-leak-kinds=definite",
            "--num-callers=40"]


def _number(match):
    return int(match.group(1).replace(",", ""))


def summary(log):
    """(errors, bytes definitely lost) from valgrind's closing lines."""
    errors = re.search(r"ERROR SUMMARY: ([\d,]+) errors", log)
    if not errors:
        raise AssertionError(f"valgrind wrote no error summary: {log[-3000:]}")
    lost = re.search(r"definitely lost: ([\d,]+) bytes", log)
    freed = "All heap blocks were freed" in log
    if not lost and not freed:
        raise AssertionError(f"valgrind wrote no leak summary: {log[-3000:]}")
    return _number(errors), _number(lost) if lost else 0


class Memcheck(ProgramTestCase):
    WM = "metacity"

    def setUp(self):
        pass  # the one run is started under valgrind by the test

    def test_a_session_has_no_memory_error_and_loses_no_block(self):
        log_path = os.path.join(self.display.tmp, LOG)
        program = self.display.start_program(prefix=memcheck_command(log_path))
        self.addCleanup(self.end_program, program)
        window = program.main_window(timeout=SLOW_WAIT)
        looks = STOPPED
        window.wait_for_looks(looks, "the looks at start", timeout=SLOW_WAIT)
        for button in ("Play", "Pause", "Stop"):
            window.press(button)
            window.wait_for_looks(held(looks, button), f"{button} held", timeout=SLOW_WAIT)
            window.release()
            looks = AFTER_CLICK[button]
            window.wait_for_looks(looks, f"{state_name(looks)} after a click on {button}",
                                  timeout=SLOW_WAIT)
        wait_until("the window to be active",
                   lambda: self.display.active_window() == window.id, SLOW_WAIT)
        self.display.xdotool("key", "alt+F4")
        program.wait_end(0, SLOW_WAIT)
        log = self.display.read_log(LOG, tail=None)
        self.assertEqual(summary(log), (0, 0), log)


if __name__ == "__main__":
    harness.main()
