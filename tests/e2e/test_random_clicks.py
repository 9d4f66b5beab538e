"""Left clicks at random places of the client area with random gaps: after
them the three buttons show what a model of the transport state says."""

import os
import random
import sys
import time

sys.dont_write_bytecode = True

import harness
from harness import AFTER_CLICK, BUTTONS, LAYOUT_96, PICTURE_SIZE, REPEATS, STOPPED, ProgramTestCase

CLICKS = 200
BATCH = 25  # clicks sent in one xdotool call; the looks are compared after each

# Seconds a click is held, and between a release and the next press.
HOLD = (0.0, 0.008)
GAP = (0.0, 0.020)

# Two presses of the left button that come soon enough and near enough make
# a double-click, whose second press clicks nothing. Whether the gap was short
# enough depends on timing that the tests do not control, so each press lies
# farther from the one before than the double-click distance (Qt's 5 pixels).
NEAREST_NEXT_PRESS = 12


def model_after(looks, point):
    """The looks after a left click at a client point: a click on an available button moves the state on."""
    x, y = point
    for button in BUTTONS:
        left, top, _, _ = LAYOUT_96[button]
        inside = left <= x < left + PICTURE_SIZE and top <= y < top + PICTURE_SIZE
        if inside and looks[button] == "up":
            return AFTER_CLICK[button]
    return looks


def random_points(rng, count):
    width, height = LAYOUT_96["client"]
    points = []
    while len(points) < count:
        point = (rng.randrange(width), rng.randrange(height))
        if points and max(abs(point[0] - points[-1][0]),
                          abs(point[1] - points[-1][1])) < NEAREST_NEXT_PRESS:
            continue
        points.append(point)
    return points


class RandomClicks(ProgramTestCase):
    WM = "metacity"

    def setUp(self):
        pass  # each repetition starts a run of its own

    def clicks_match_the_model(self, rng):
        program = self.start_other_program()
        window = program.main_window()
        looks = STOPPED
        window.wait_for_looks(looks, "the looks at start")
        points = random_points(rng, CLICKS)
        for first in range(0, CLICKS, BATCH):
            commands = []
            for point in points[first : first + BATCH]:
                commands += ["mousemove", *window.screen_point(*point), "mousedown", 1,
                             "sleep", f"{rng.uniform(*HOLD):.3f}", "mouseup", 1,
                             "sleep", f"{rng.uniform(*GAP):.3f}"]
                looks = model_after(looks, point)
            self.display.xdotool(*commands)
            window.wait_for_looks(looks, f"the model's looks after {first + BATCH} clicks")
        # Everything sent so far has been handled, and nothing moved on since.
        window.confirm(looks)
        program.stop()
        program.assert_ended()

    def test_looks_follow_the_model(self):
        seed = int(os.environ.get("KNOPKA_CLICK_SEED", time.time_ns()))
        rng = random.Random(seed)
        for run in range(1, REPEATS + 1):
            with self.case(run=run, seed=seed):
                self.clicks_match_the_model(rng)


if __name__ == "__main__":
    harness.main()
