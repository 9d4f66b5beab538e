"""The compositor killed under the program in its first half second, on each
Wayland desktop: whenever it goes, while the program is connecting, while Qt
starts or once the window shows, the program ends with status 1 and exactly
one line of its own, "cannot start without a display" where it never reached
the compositor and "lost the connection" once it had.

Each run starts a compositor of its own with the desktop's driver, starts the
program and kills the compositor (SIGKILL) at its moment after the spawn. The
moments are a table of equal slots over the span, one random moment in each,
so that every part of the span is hit in every run of the test; --seed gives
the same moments again. One by hand (a measurement, 20 kills in 0.4 s):

    python3 tests/desktops/compositor_loss.py --desktop kde-wayland \
        --program build/release/svoya-knopka --assets assets \
        --input build/release/tests/desktops/desktop_input --kills 20 --span 0.4
"""

import collections
import os
import random
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "wayland"))
import checks  # noqa: E402  first: it makes the e2e harness importable
import compositor  # noqa: E402
import gnome  # noqa: E402
import harness  # noqa: E402
import kde  # noqa: E402
from harness import WAIT  # noqa: E402


def program_name():
    return os.path.basename(harness.Config.program)


def lost_line():
    return f"{program_name()}: lost the connection to the Wayland compositor; the window is gone."


def cannot_start_prefix():
    return f"{program_name()}: cannot start without a display: "


def what_the_line_says(line):
    """"lost" or "never connected" for one of the program's own two lines, else None."""
    if line == lost_line():
        return "lost"
    if line.startswith(cannot_start_prefix()) and "cannot be reached" in line:
        return "never connected"
    return None


def kill_moments(kills, span, seed):
    """One moment in each of kills equal slots of [0, span), at random within its slot."""
    chooser = random.Random(seed)
    slot = span / kills
    return [round((i + chooser.random()) * slot, 4) for i in range(kills)]


class Desktop:
    """What a run needs of a desktop: its compositor started, the program started on it,
    the compositor's process and what the program wrote."""

    def __init__(self, driver, compositor_process, start_program, output_of):
        self.driver = driver
        self.compositor_process = compositor_process
        self.start_program = start_program
        self.output_of = output_of


def kwin():
    driver = kde.KWinDesktop()
    return Desktop(driver, lambda: driver.kwin,
                   lambda: driver.start_program(harness.Config.program), driver.output_of)


def mutter(make_driver):
    def make():
        driver = make_driver()
        # Spawned as the driver spawns its programs, without its look for an earlier
        # window first: the compositor may be gone by then.
        return Desktop(driver, lambda: driver.compositor,
                       lambda: driver.spawn([harness.Config.program], "program.log",
                                            env=dict(driver.env, **harness.SANITIZER_ENV)),
                       lambda process: driver.read_log("program.log"))

    return make


def weston():
    driver = compositor.Compositor()
    return Desktop(driver, lambda: driver.weston,
                   lambda: driver.start_program([harness.Config.program], "program.log",
                                                harness.SANITIZER_ENV),
                   lambda process: driver.read_log("program.log"))


DESKTOPS = {
    "kde-wayland": kwin,
    "gnome-shell": mutter(gnome.GnomeShellDriver),
    "gnome-wayland": mutter(gnome.MutterDriver),
    "weston": weston,
}


class CompositorKilledAtStart(unittest.TestCase):
    def kill_at(self, moment):
        """One run: a fresh compositor killed moment seconds after the program's spawn,
        or before it where moment is None. Returns what the program's one line said."""
        desktop = DESKTOPS[harness.Config.args.desktop]()
        try:
            try:
                desktop.driver.start()
            except (unittest.SkipTest, compositor.CannotStart) as reason:
                # checks.main() then ends with the status CTest counts as a skip.
                checks.DesktopChecks.cannot_start = f"{harness.Config.args.desktop}: {reason}"
                self.skipTest(f"the compositor cannot start here: {reason}")
            compositor_process = desktop.compositor_process()
            if moment is None:
                compositor_process.kill()
                compositor_process.wait(WAIT)
            program = desktop.start_program()
            spawned = time.monotonic()
            if moment is not None:
                time.sleep(max(0.0, spawned + moment - time.monotonic()))
                compositor_process.kill()
                compositor_process.wait(WAIT)
            try:
                status = program.wait(WAIT)
            except subprocess.TimeoutExpired:
                raise AssertionError("the program outlived its compositor") from None
            output = desktop.output_of(program)
            lines = [line for line in output.splitlines() if line.strip()]
            when = "before the spawn" if moment is None else f"{moment:.3f} s after the spawn"
            print(f"killed {when}: status {status}, {lines}", file=sys.stderr)
            self.assertEqual(status, 1, output)
            self.assertEqual(len(lines), 1, output)
            said = what_the_line_says(lines[0])
            self.assertIsNotNone(said, f"not the program's own line: {lines[0]!r}")
            return said
        finally:
            desktop.driver.close()

    def test_killed_before_the_start_it_cannot_start(self):
        # The socket is left behind and refuses: the program never connects.
        self.assertEqual(self.kill_at(None), "never connected")

    def test_each_kill_ends_with_status_1_and_one_line_of_the_program_s_own(self):
        args = harness.Config.args
        seed = args.seed if args.seed is not None else random.randrange(1 << 32)
        print(f"kill moments from seed {seed}", file=sys.stderr)
        said = collections.Counter()
        for moment in kill_moments(args.kills, args.span, seed):
            with self.subTest(moment=moment):
                said[self.kill_at(moment)] += 1
        print(f"{args.desktop}: {dict(said)}", file=sys.stderr)


def add_arguments(parser):
    parser.add_argument("--desktop", required=True, choices=sorted(DESKTOPS))
    parser.add_argument("--input", help="the desktop_input client (KWin's driver)")
    parser.add_argument("--module", help="the fifo-seat.so weston module (weston)")
    parser.add_argument("--kills", type=int, default=harness.REPEATS, help="runs, one kill each")
    parser.add_argument("--span", type=float, default=0.5,
                        help="seconds after the spawn within which the kills fall")
    parser.add_argument("--seed", type=int, help="the moments' seed, to repeat a run")


if __name__ == "__main__":
    checks.main(add_arguments)
