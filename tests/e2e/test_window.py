"""The main window as the window manager and the screen see it, and how the program ends."""

import signal
import sys

sys.dont_write_bytecode = True

import harness
from harness import CAPTION, STOPPED, Config, ProgramTestCase, wait_until

# The window manager actions that a window of fixed size without minimise
# and maximise buttons must not offer.
FORBIDDEN_ACTIONS = {
    "_NET_WM_ACTION_MINIMIZE",
    "_NET_WM_ACTION_MAXIMIZE_HORZ",
    "_NET_WM_ACTION_MAXIMIZE_VERT",
    "_NET_WM_ACTION_RESIZE",
}


def icon_images(values):
    """Splits _NET_WM_ICON into its images: [(width, height, [ARGB, ...]), ...]."""
    images, i = [], 0
    while i + 2 <= len(values):
        width, height = values[i], values[i + 1]
        pixels = values[i + 2 : i + 2 + width * height]
        if width <= 0 or height <= 0 or len(pixels) != width * height:
            raise AssertionError(f"_NET_WM_ICON is malformed at value {i}: {width}x{height}")
        images.append((width, height, pixels))
        i += 2 + width * height
    return images



def assert_one_taskbar_window(test):
    """The window manager lists exactly one window of ours, and not off the taskbar."""
    d = test.display
    ours = [w for w in d.client_list()
            if d.window_property(w, "_NET_WM_PID") == [test.program.process.pid]]
    test.assertEqual(ours, [test.window.id])
    test.assertNotIn("_NET_WM_STATE_SKIP_TASKBAR", d.atoms(test.window.id, "_NET_WM_STATE"))

class WindowUnderMetacity(ProgramTestCase):
    WM = "metacity"

    def test_caption_is_the_utf8_name(self):
        kind, raw = self.display.property_type_and_bytes(self.window.id, "_NET_WM_NAME")
        self.assertEqual(kind, "UTF8_STRING")
        self.assertEqual(raw, CAPTION.encode("utf-8"))

    def test_size_is_fixed_at_the_client_size(self):
        hints = self.display.size_hints(self.window.id)
        self.assertEqual(hints.get("program specified minimum size"), (141, 58), hints)
        self.assertEqual(hints.get("program specified maximum size"), (141, 58), hints)
        self.assertEqual((self.window.width, self.window.height), (141, 58))

    def test_window_manager_offers_no_minimise_maximise_or_resize(self):
        actions = self.display.atoms(self.window.id, "_NET_WM_ALLOWED_ACTIONS")
        # The actions it keeps show that the list was read at all.
        self.assertIn("_NET_WM_ACTION_CLOSE", actions)
        self.assertIn("_NET_WM_ACTION_MOVE", actions)
        self.assertEqual(actions & FORBIDDEN_ACTIONS, set())

    def test_icon_has_a_32x32_image_with_transparent_and_opaque_pixels(self):
        values = self.display.window_property(self.window.id, "_NET_WM_ICON")
        self.assertTrue(values, "_NET_WM_ICON is not set")
        images = {(w, h): pixels for w, h, pixels in icon_images(values)}
        self.assertIn((32, 32), images)
        alphas = {argb >> 24 for argb in images[(32, 32)]}
        self.assertIn(0x00, alphas)
        self.assertIn(0xFF, alphas)

    def test_one_taskbar_window(self):
        assert_one_taskbar_window(self)
        self.assertEqual(self.display.atoms(self.window.id, "_NET_WM_WINDOW_TYPE"),
                         {"_NET_WM_WINDOW_TYPE_NORMAL"})

    def test_window_manager_chooses_the_position(self):
        hints = self.display.size_hints(self.window.id)
        self.assertNotIn("user specified location", hints)
        self.assertNotIn("program specified location", hints)

    def test_start_shows_play_up_and_pause_and_stop_disabled(self):
        # The whole client area: each button's picture at its place and the
        # margins (8 left and top, 13 right, 10 below) in the background colour.
        self.window.wait_for_looks(STOPPED)

    def test_alt_f4_ends_with_status_0(self):
        wait_until("the window to be active", lambda: self.display.active_window() == self.window.id)
        self.display.xdotool("key", "alt+F4")
        self.assertEqual(self.program.wait_exit(), 0)

    def test_termination_signals_end_with_status_0(self):
        for number in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number.name):
                program = self.start_other_program()
                program.main_window()
                program.signal(number)
                self.assertEqual(program.wait_exit(), 0)


class WindowUnderOpenbox(ProgramTestCase):
    WM = "openbox"

    def test_window_manager_offers_no_maximise_or_resize(self):
        # Openbox offers minimising to every window by its own policy.
        actions = self.display.atoms(self.window.id, "_NET_WM_ALLOWED_ACTIONS")
        self.assertIn("_NET_WM_ACTION_CLOSE", actions)
        self.assertEqual(actions & (FORBIDDEN_ACTIONS - {"_NET_WM_ACTION_MINIMIZE"}), set())

    def test_window_manager_places_the_window_away_from_the_corner(self):
        left, top, right, _ = self.display.window_property(self.window.id, "_NET_FRAME_EXTENTS")
        frame = (self.window.left - left, self.window.top - top)
        self.assertNotEqual(frame, (0, 0))
        self.assertEqual((self.window.width, self.window.height), (141, 58))

    def test_start_shows_play_up_and_pause_and_stop_disabled(self):
        self.window.wait_for_looks(STOPPED)

    def test_one_taskbar_window(self):
        assert_one_taskbar_window(self)


class BrokenPicture(ProgramTestCase):
    """The build whose iPauseUp picture ends before its first scan."""

    WM = "metacity"

    def setUp(self):
        if not Config.broken_program:
            self.skipTest("no --broken-program given")
        self.program = self.display.start_program(Config.broken_program)
        self.addCleanup(self.end_program, self.program)

    def test_error_box_then_status_1(self):
        box = self.program.find_window("Application Error")
        self.assertEqual(self.display.run("xdotool", "search", "--all", "--pid",
                                          self.program.process.pid, "--name", CAPTION,
                                          check=False).stdout, b"",
                         "the main window exists beside the error box")
        wait_until("the box to be active", lambda: self.display.active_window() == box)
        self.display.xdotool("key", "Return")
        self.assertEqual(self.program.wait_exit(), 1)


if __name__ == "__main__":
    harness.main()
