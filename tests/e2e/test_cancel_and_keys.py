"""A held press that loses the window's activation, and the keyboard, which operates nothing."""

import ctypes
import sys

sys.dont_write_bytecode = True

import harness
from harness import CAPTION, PLAYING, STOPPED, MainWindow, ProgramTestCase, held, wait_until

KEYS = ["space", "Return", "Tab", "Left", "Right", "Up", "Down"]

# Each try races a release against the news of the focus loss; a cancel that
# followed the loss late lost most of these races.
RACE_TRIES = 10


class KeyboardGrabber:
    """Another X client that takes the keyboard, as a window manager's menu or a
    screen locker does; Xlib through ctypes, so nothing more is needed."""

    def __init__(self, display_name):
        self.xlib = ctypes.CDLL("libX11.so.6")
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.xlib.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                            ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.xlib.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.connection = self.xlib.XOpenDisplay(display_name.encode())
        if not self.connection:
            raise RuntimeError(f"cannot open {display_name}")

    def grab(self):
        root = self.xlib.XDefaultRootWindow(self.connection)
        grab_mode_async, current_time, grab_success = 1, 0, 0
        status = self.xlib.XGrabKeyboard(self.connection, root, 0, grab_mode_async,
                                         grab_mode_async, current_time)
        if status != grab_success:
            raise AssertionError(f"the keyboard grab failed with status {status}")

    def ungrab(self):
        self.xlib.XUngrabKeyboard(self.connection, 0)
        self.xlib.XSync(self.connection, 0)

    def close(self):
        self.xlib.XCloseDisplay(self.connection)


class Cancel(ProgramTestCase):
    WM = "metacity"

    def setUp(self):
        # Another copy of the program, out of the way, as the window to activate.
        self.other = self.start_other_program()
        other_id = self.other.find_window(CAPTION)
        self.display.xdotool("windowmove", other_id, 600, 450)
        wait_until("the other copy to move away",
                   lambda: self.display.geometry(other_id)[0] >= 600)
        self.other_window = MainWindow(self.other, other_id)
        super().setUp()
        wait_until("our window to be active", lambda: self.display.active_window() == self.window.id)
        self.window.wait_for_looks(STOPPED)

    def test_activating_another_window_cancels_the_held_press(self):
        for mouse in (1, 3):
            with self.case(mouse=mouse):
                self.window.press("Play", mouse=mouse)
                self.window.wait_for_looks(held(STOPPED, "Play"))
                self.display.xdotool("windowactivate", "--sync", self.other_window.id)
                self.assertEqual(self.display.active_window(), self.other_window.id)
                # The up look returns while the button is still down.
                self.window.wait_for_looks(STOPPED, "the up look after the cancel")
                self.window.release(mouse=mouse)
                # A press on our window makes it active again and is handled too.
                self.window.confirm(STOPPED)
                wait_until("our window to be active again",
                           lambda: self.display.active_window() == self.window.id)
        # The other copy was only activated: it shows its start looks.
        self.other_window.wait_for_looks(STOPPED)

    def test_a_release_right_after_another_window_is_activated_never_clicks(self):
        for attempt in range(RACE_TRIES):
            with self.case(attempt=attempt):
                self.window.press("Play")
                self.window.wait_for_looks(held(STOPPED, "Play"))
                # One xdotool run: the release follows the activation at once.
                self.display.xdotool("windowactivate", "--sync", self.other_window.id,
                                     "mouseup", 1)
                self.window.confirm(STOPPED)
                wait_until("our window to be active again",
                           lambda: self.display.active_window() == self.window.id)

    def test_a_release_right_after_another_client_grabs_the_keyboard_never_clicks(self):
        grabber = KeyboardGrabber(self.display.name)
        self.addCleanup(grabber.close)
        for attempt in range(RACE_TRIES):
            with self.case(attempt=attempt):
                self.window.press("Play")
                self.window.wait_for_looks(held(STOPPED, "Play"))
                grabber.grab()
                try:
                    self.window.release()
                finally:
                    grabber.ungrab()
                self.window.confirm(STOPPED)

    def test_alt_f4_while_a_button_is_held_ends_with_status_0(self):
        self.window.press("Play")
        self.window.wait_for_looks(held(STOPPED, "Play"))
        self.display.xdotool("key", "alt+F4")
        self.program.wait_end(0)
        self.assertIsNone(self.other.process.poll(), "the other copy ended too")


class CancelUnderOpenbox(Cancel):
    WM = "openbox"


class CancelByMinimising(ProgramTestCase):
    # Metacity offers no minimising to this window; openbox always does.
    WM = "openbox"

    def test_minimising_cancels_the_held_press(self):
        self.window.wait_for_looks(STOPPED)
        self.window.press("Play")
        self.window.wait_for_looks(held(STOPPED, "Play"))
        self.display.xdotool("windowminimize", "--sync", self.window.id)
        self.window.release()
        self.display.xdotool("windowactivate", "--sync", self.window.id)
        # Back from the taskbar with the up look and no click.
        self.window.wait_for_looks(STOPPED, "the up look after the minimise")
        self.window.confirm(STOPPED)


class Keys(ProgramTestCase):
    WM = "metacity"

    def test_keys_change_nothing_held_or_not(self):
        self.window.wait_for_looks(STOPPED)
        wait_until("the window to be active", lambda: self.display.active_window() == self.window.id)
        for key in KEYS:
            with self.case(key=key):
                # Held: the key neither clicks nor ends the press, so the
                # release still clicks.
                self.window.press("Play")
                self.window.wait_for_looks(held(STOPPED, "Play"))
                self.display.xdotool("key", key)
                self.window.release()
                self.window.wait_for_looks(PLAYING, f"Playing after {key} while Play was held")
                # Not held: the key changes nothing.
                self.display.xdotool("key", key)
                self.window.confirm(PLAYING)
                self.window.click("Stop")
                self.window.wait_for_looks(STOPPED)


if __name__ == "__main__":
    harness.main()
