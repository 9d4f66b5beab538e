"""The desktop checks on the X11 desktops, each window manager on an Xvfb
server of its own (the e2e harness's Display) with a session bus of its own.

    python3 tests/desktops/x11.py --desktop xfce --program build/release/svoya-knopka \\
        --assets assets
"""

import unittest

import checks  # first: it makes the e2e harness importable
import harness
from harness import CAPTION, WAIT, Config, wait_until


class X11Desktop:
    def __init__(self, name, wm, close_button, marker, fullscreen_key=None,
                 screen_may_lag=False):
        # close_button: the middle of the close glyph, in pixels left of the
        # frame's right edge and below its top edge, as the window manager's default
        # theme draws it around this window.
        # marker: a window state that the window manager shows in _NET_WM_STATE
        # whenever asked, also on a full-screen window (xfwm4 keeps such a window
        # from being above; kwin_x11 with one desktop makes none sticky).
        # fullscreen_key: the desktop's own key for full screen, where it has one.
        # screen_may_lag: the compositor now and then leaves a change of the window
        # off the screen until the window's next change (see X11Driver.screenshot).
        self.name, self.wm, self.close_button, self.marker = name, wm, close_button, marker
        self.fullscreen_key, self.screen_may_lag = fullscreen_key, screen_may_lag


DESKTOPS = {
    "gnome-x11": X11Desktop("GNOME (mutter 43), X11", "mutter", (19, 18), "above",
                              screen_may_lag=True),
    "kde-x11": X11Desktop("KDE Plasma (KWin 5.27), X11", "kwin_x11", (20, 20), "above"),
    "xfce": X11Desktop("Xfce (xfwm4 4.18), X11", "xfwm4", (16, 15), "sticky", "alt+F11"),
}

# The window states that change a window's size.
SIZE_STATES = {"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_MAXIMIZED_VERT",
               "_NET_WM_STATE_MAXIMIZED_HORZ"}


class X11Driver:
    def __init__(self, desktop):
        self.desktop = DESKTOPS[desktop]
        self.name = self.desktop.name
        self.display = harness.Display(self.desktop.wm)
        self.programs = {}  # pid: harness.Program
        self.main = self.main_window = None
        self.other = None
        if self.desktop.fullscreen_key:
            self.request_fullscreen_by_key = self.press_fullscreen_key

    def start(self):
        try:
            self.display.start()
        except RuntimeError:
            wm = self.display.wm
            if wm is not None and wm.poll() is not None:
                raise unittest.SkipTest(f"{self.desktop.wm} cannot start here: "
                                        f"{self.display.read_log('wm.log')[-600:]}") from None
            raise
        # mutter 43 loses the first key combination it is sent after it starts
        # (Alt+F4 did nothing in 3 of 7 runs); a Shift press first, and none
        # was lost in 5 of 5.
        self.display.xdotool("key", "shift")

    def close(self):
        # The other copy ends with the desktop; it too must end cleanly.
        try:
            if self.other is not None:
                self.other.stop()
                self.other.assert_ended()
        finally:
            self.display.close()

    # --- The program ------------------------------------------------------

    def start_program(self, program, env=None):
        self.entered = False  # whether the pointer has been into the new window
        self.main = self.display.start_program(program, env=env)
        self.programs[self.main.process.pid] = self.main
        return self.main.process

    def assert_clean_end(self, process):
        self.programs.pop(process.pid).assert_ended()

    def window(self):
        self.main_window = self.main.main_window()
        w = self.main_window

        def painted():
            # The margins are the background colour once the first paint is on the screen.
            shot = w.shot()
            return (shot.pixel(0, 0) == harness.BACKGROUND
                    and shot.pixel(w.width - 1, w.height - 1) == harness.BACKGROUND)

        wait_until("the window's first paint", painted)
        if self.desktop.screen_may_lag:
            # At least what the window shows first is on the screen too.
            wait_until("the screen to show what the window holds",
                       lambda: w.shot() == self.window_pixels())
        if not self.entered:
            self.entered = True
            self.enter_window()
        return w.left, w.top, w.width, w.height

    def enter_window(self):
        """The window manager's activation of the new window and the pointer's first
        entry into it, both handled by the program before any press. A press that
        came while the window manager was still giving the window the focus, or
        before the program had handled the pointer's entry (mutter 43 under load:
        the press came to nothing in about 1 of 30 runs), proves nothing of the
        program; no hand is that quick. The program answers a ping only after the
        events the server queued for it before."""
        w = self.main_window
        self.wait_active(w.id)
        self.move(w.left + 2, w.top + 2)
        wait_until("the pointer to be in the program's window",
                   lambda: self.pointer_window() == w.id)
        self.display.ping(w.id)

    def pointer_window(self):
        out = self.display.xdotool("getmouselocation", "--shell")
        fields = dict(line.split("=", 1) for line in out.split())
        return int(fields["WINDOW"])

    def window_pixels(self):
        """The client area as the window itself holds it, not as it is on the screen."""
        return harness.read_ppm(self.display.run("import", "-silent", "-window",
                                                 self.main_window.id, "-depth", "8",
                                                 "ppm:-").stdout)

    def screenshot(self):
        screen = self.display.capture(0, 0, *self.display.size)
        if not self.desktop.screen_may_lag or self.main_window is None:
            return screen
        # mutter 43 on Xvfb composites a window's change now and then only with
        # the window's next one: the down look of a press soon after the window
        # appeared stayed off the screen for seconds in 5 of 15 runs while the
        # window itself held it (kwin_x11 and xfwm4, compositing too, never
        # did). So the program's client area comes from the window itself.
        w = self.main_window
        if w.program.process.poll() is not None or not self.display.geometry(w.id)[4]:
            return screen
        return screen.paste(self.window_pixels(), w.left, w.top)

    # --- Input ------------------------------------------------------------

    def move(self, x, y):
        self.display.xdotool("mousemove", x, y)

    def press(self, button=1):
        self.display.xdotool("mousedown", button)

    def release(self, button=1):
        self.display.xdotool("mouseup", button)

    def wait_active(self, window):
        wait_until(f"window {window} to be active", lambda: self.display.active_window() == window)

    def press_close_button(self):
        w = self.main_window
        left, right, top, _ = self.display.window_property(w.id, "_NET_FRAME_EXTENTS")
        from_right, from_top = self.desktop.close_button
        self.move(w.left + w.width + right - from_right, w.top - top + from_top)
        self.display.xdotool("click", 1)

    def alt_f4(self):
        self.wait_active(self.main_window.id)
        self.display.xdotool("key", "alt+F4")

    def activate_other_window(self):
        """Another copy of the program, moved out of the way, takes the focus."""
        if self.other is None:
            self.other = self.display.start_program(Config.program)
            self.programs[self.other.process.pid] = self.other
            self.other_id = self.other.find_window(CAPTION)
            width, height = self.display.size
            self.display.xdotool("windowmove", self.other_id, width - 200, height - 120)
            wait_until("the other window to move away",
                       lambda: self.display.geometry(self.other_id)[0] >= width - 200)
        self.display.xdotool("windowactivate", "--sync", self.other_id)
        self.wait_active(self.other_id)

    # --- Size requests ----------------------------------------------------

    def wmctrl_state(self, change, *states):
        self.display.run("wmctrl", "-i", "-r", self.main_window.id, "-b",
                         ",".join((change, *states)))

    def states(self):
        return self.display.atoms(self.main_window.id, "_NET_WM_STATE")

    def sync_with_wm(self):
        """Returns once the window manager has handled every request sent before:
        it handles its events in order, and this one shows in _NET_WM_STATE."""
        marker = self.desktop.marker
        atom = "_NET_WM_STATE_" + marker.upper()
        for change, shown in (("add", True), ("remove", False)):
            self.wmctrl_state(change, marker)
            wait_until(f"the window manager to {change} the {marker} state",
                       lambda: (atom in self.states()) == shown)

    def settle_after_request(self):
        self.sync_with_wm()
        # A window that refuses a state asks the window manager back to the
        # normal one; one that does not stays in it, which the size then shows.
        try:
            wait_until("the window to leave the maximised or fullscreen state",
                       lambda: not self.states() & SIZE_STATES, timeout=WAIT / 3)
        except harness.WaitTimeout:
            return
        self.sync_with_wm()

    def request_maximise(self):
        self.wmctrl_state("add", "maximized_vert", "maximized_horz")
        self.settle_after_request()

    def request_fullscreen(self):
        self.wmctrl_state("add", "fullscreen")
        self.settle_after_request()

    def press_fullscreen_key(self):
        self.wait_active(self.main_window.id)
        self.display.xdotool("key", self.desktop.fullscreen_key)
        self.settle_after_request()

    def request_resize(self, width, height):
        self.display.xdotool("windowsize", self.main_window.id, width, height)
        self.settle_after_request()

    def client_size(self):
        return tuple(self.main_window.settled_geometry()[2:])


class Desktop(checks.DesktopChecks, unittest.TestCase):
    @classmethod
    def make_driver(cls):
        return X11Driver(Config.args.desktop)


def add_arguments(parser):
    parser.add_argument("--desktop", required=True, choices=sorted(DESKTOPS))


if __name__ == "__main__":
    checks.main(add_arguments)
