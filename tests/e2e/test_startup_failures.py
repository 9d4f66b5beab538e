"""Start-ups that fail: no display to start on, and a termination signal while
the start-up error box is open. Each must end with status 1."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True

import harness
from harness import WAIT, Config, ProgramTestCase, wait_until

PREFIX = "svoya-knopka: cannot start without a display: "


def unused_x_display():
    """A display number that no X server on this machine holds."""
    for number in range(4700, 4800):
        if not any(os.path.exists(path) for path in
                   (f"/tmp/.X{number}-lock", f"/tmp/.X11-unix/X{number}")):
            return f":{number}"
    raise RuntimeError("no free display number")


class NoDisplay(unittest.TestCase):
    """Qt cannot start: one line on stderr says what failed, then status 1."""

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="knopka-nodisplay-")
        self.addCleanup(shutil.rmtree, self.home, ignore_errors=True)
        self.runtime = os.path.join(self.home, "runtime")
        os.mkdir(self.runtime, 0o700)

    def start_without_display(self, **names):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
               "LANG": "C.UTF-8", "XDG_RUNTIME_DIR": self.runtime, **names}
        # In a folder of its own, where a crash leaves its core file.
        return subprocess.run([Config.program], env=env, cwd=self.home, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=WAIT,
                              preexec_fn=harness._die_with_parent_and_allow_core)

    def test_each_missing_display_is_named_in_one_line_and_status_1(self):
        x = unused_x_display()
        # The Wayland socket is looked for in the private runtime folder, where there is none.
        cases = [
            ({}, "neither DISPLAY nor WAYLAND_DISPLAY is set"),
            ({"DISPLAY": x}, f'the X display "{x}" cannot be opened'),
            ({"WAYLAND_DISPLAY": "wayland-gone"},
             'the Wayland display "wayland-gone" cannot be reached and DISPLAY is not set'),
            ({"WAYLAND_DISPLAY": "wayland-gone", "DISPLAY": x},
             f'the Wayland display "wayland-gone" cannot be reached and '
             f'the X display "{x}" cannot be opened'),
        ]
        for names, why in cases:
            with self.subTest(**names):
                result = self.start_without_display(**names)
                harness.assert_ended("the program without a display", result.returncode,
                                     (result.stdout + result.stderr).decode(errors="replace"),
                                     1, self.home, Config.program)
                self.assertEqual(result.stderr.decode(), PREFIX + why + ".\n")
                self.assertEqual(result.stdout, b"")
                self.assertEqual([f for f in os.listdir(self.home) if f.startswith("core")], [])


class SignalInTheStartupBox(ProgramTestCase):
    """The build whose iPauseUp picture ends before its first scan shows the
    "Application Error" box; a session that ends must not leave it behind."""

    WM = "metacity"

    def setUp(self):
        if not Config.broken_program:
            self.skipTest("no --broken-program given")

    def test_sigterm_and_sighup_close_the_box_and_end_with_status_1(self):
        for number in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number.name):
                program = self.start_other_program(Config.broken_program)
                box = program.find_window("Application Error")
                program.signal(number)
                program.wait_end(1)
                wait_until("the box to go", lambda: box not in self.display.client_list())


if __name__ == "__main__":
    harness.main()
