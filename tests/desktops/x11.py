"""The desktop checks on the X11 desktops, each window manager on an Xvfb
server of its own (the e2e harness's Display) with a session bus of its own.

    python3 tests/desktops/x11.py --desktop xfce --program build/release/svoya-knopka \\
        --assets assets
"""

import dataclasses
import glob
import os
import re
import subprocess
import unittest

import checks  # first: it makes the e2e harness importable
import harness
from wayland_desktop import row_for
from harness import CAPTION, WAIT, Config, wait_until


def package_version(package):
    """The installed Debian package's upstream version as numbers, (6, 3, 6) for
    "4:6.3.6-1+deb13u1" (kwin_x11 and xfwm4 tell theirs only on a display); None
    where it is not installed."""
    result = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                            capture_output=True, text=True)
    found = re.fullmatch(r"(?:\d+:)?(\d+(?:\.\d+)*).*", result.stdout.strip())
    if result.returncode != 0 or not found:
        return None
    return tuple(int(n) for n in found.group(1).split("."))


@dataclasses.dataclass(frozen=True)
class Row:
    """What a version of a window manager, and those after it until the next row,
    needs and does."""

    # The middle of the close glyph, in pixels left of the frame's right edge and
    # below its top edge, as the window manager's default theme draws it around
    # this window.
    close_button: tuple
    # A window state that the window manager shows in _NET_WM_STATE whenever
    # asked, also on a full-screen window (xfwm4 keeps such a window from being
    # above; kwin_x11 with one desktop makes none sticky).
    marker: str
    # The desktop's own key for full screen, where it has one.
    fullscreen_key: str = None
    # The compositor now and then leaves a change of the window off the screen
    # until the window's next change (see X11Driver.screenshot).
    screen_may_lag: bool = False
    # Services the window manager calls at start and that no D-Bus activation
    # file starts: (program, its bus name), each started on the display's
    # session bus before the window manager.
    services: tuple = ()
    # The radius of the frame's bottom corners where the frame draws them rounded
    # over the client area's own corners, with no border around it there.
    rounded_bottom_corners: int = 0
    # Why the checks cannot run on this version at all.
    cannot_run: str = None

    def frame_covers(self, width, height):
        """The client pixels (x, y) the frame draws over: at each rounded bottom corner
        the triangle whose legs are the radius, which holds the rounding and its
        anti-aliasing (on Breeze 6.7, radius 9, the frame drew over 49 of their 90)."""
        r = self.rounded_bottom_corners
        return [(x if left else width - 1 - x, height - 1 - y)
                for left in (True, False) for y in range(r) for x in range(r - y)]


@dataclasses.dataclass(frozen=True)
class X11Desktop:
    title: str  # "GNOME (mutter {version}), X11"
    wm: str  # its name in harness.WINDOW_MANAGERS
    package: str  # the Debian package the window manager's version is read from
    rows: dict  # Rows by the version each was first measured on


# Breeze from Plasma 6.7 on has no border at the sides and the bottom
# (_NET_FRAME_EXTENTS 0, 0, 36, 0) and rounds the window's bottom corners,
# drawing the rounding over the client area's corner pixels.
BREEZE_CORNER_RADIUS = 9

KGLOBALACCELD = ("libexec/kglobalacceld", "org.kde.kglobalaccel")

# Each desktop's rows, by the first version each holds for (measured on mutter 43, 48
# and 50, kwin_x11 5.27, 6.3 and 6.7, xfwm4 4.18 and 4.20).
DESKTOPS = {
    "gnome-x11": X11Desktop("GNOME (mutter {version}), X11", "mutter", "mutter", {
        (43,): Row((19, 18), "above", screen_may_lag=True),
        (50,): Row((19, 18), "above",
                   cannot_run='mutter 50 has no X11 mode ("Unknown option --x11"): GNOME '
                              "runs on Wayland alone, X11 programs through Xwayland"),
    }),
    "kde-x11": X11Desktop("KDE Plasma (KWin {version}), X11", "kwin_x11", "kwin-x11", {
        # Plasma 5 starts kglobalaccel5 through D-Bus activation.
        (5, 27): Row((20, 20), "above"),
        # Plasma 6 runs the global shortcuts (Alt+F4) in kglobalacceld, which a
        # session's systemd unit starts and no D-Bus activation file names.
        (6,): Row((20, 20), "above", services=(KGLOBALACCELD,)),
        (6, 7): Row((20, 20), "above", services=(KGLOBALACCELD,),
                    rounded_bottom_corners=BREEZE_CORNER_RADIUS),
    }),
    "xfce": X11Desktop("Xfce (xfwm4 {version}), X11", "xfwm4", "xfwm4", {
        (4, 18): Row((16, 15), "sticky", "alt+F11"),
    }),
}


def find_service(program):
    """A service's program, given by its path under a library folder (libexec/...)."""
    for pattern in (f"/usr/lib/*/{program}", f"/usr/lib/{program}", f"/usr/{program}"):
        found = sorted(glob.glob(pattern))
        if found:
            return found[0]
    raise unittest.SkipTest(f"{os.path.basename(program)} is not installed")


class DesktopDisplay(harness.Display):
    """An Xvfb server with the window manager and the services it needs on its bus."""

    def __init__(self, wm, services):
        super().__init__(wm)
        self.services = [(find_service(program), name) for program, name in services]

    def start_session_bus(self):
        address = super().start_session_bus()
        env = dict(self.env, DBUS_SESSION_BUS_ADDRESS=address)
        for program, name in self.services:
            service = self.spawn([program], f"{os.path.basename(program)}.log", env=env)
            wait_until(f"{name} on the session bus",
                       lambda: self.bus_name_owned(address, name, service))
        return address

    def bus_name_owned(self, address, name, service):
        if service.poll() is not None:
            log = os.path.basename(service.args[0]) + ".log"
            raise RuntimeError(f"{name} ended: {self.read_log(log)}")
        result = subprocess.run(
            ["dbus-send", f"--bus={address}", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
            capture_output=True, text=True, timeout=WAIT)
        return "boolean true" in result.stdout


# The window states that change a window's size.
SIZE_STATES = {"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_MAXIMIZED_VERT",
               "_NET_WM_STATE_MAXIMIZED_HORZ"}


class X11Driver:
    def __init__(self, desktop):
        self.desktop = DESKTOPS[desktop]
        self.version = package_version(self.desktop.package)
        self.name = self.desktop.title.format(
            version=".".join(map(str, self.version[:2])) if self.version else "?")
        self.row = None  # the version's Row, once start() has chosen it
        self.display = None
        self.programs = {}  # pid: harness.Program
        self.main = self.main_window = None
        self.other = None

    def start(self):
        if self.version is None:
            raise unittest.SkipTest(f"{self.desktop.package} is not installed")
        self.row = row_for(self.desktop.rows, self.version)
        if self.row.cannot_run:
            raise unittest.SkipTest(self.row.cannot_run)
        if self.row.fullscreen_key:
            self.request_fullscreen_by_key = self.press_fullscreen_key
        self.display = DesktopDisplay(self.desktop.wm, self.row.services)
        self.start_display()

    def start_display(self):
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
            if self.display:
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
            shot = self.uncover(w.shot())
            return (shot.pixel(0, 0) == harness.BACKGROUND
                    and shot.pixel(w.width - 1, w.height - 1) == harness.BACKGROUND)

        wait_until("the window's first paint", painted)
        if self.row.screen_may_lag:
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

    def uncover(self, client):
        """The client area's picture with the pixels the frame draws over taken from
        the window itself, where the program drew them: the rest stays the screen's."""
        if not self.row.rounded_bottom_corners:
            return client
        own = self.window_pixels()
        for x, y in self.row.frame_covers(client.width, client.height):
            client = client.paste(own.crop(x, y, 1, 1), x, y)
        return client

    def screenshot(self):
        screen = self.display.capture(0, 0, *self.display.size)
        w = self.main_window
        if not (self.row.rounded_bottom_corners or self.row.screen_may_lag) or w is None \
                or w.program.process.poll() is not None or not self.display.geometry(w.id)[4]:
            return screen
        if self.row.rounded_bottom_corners:
            screen = screen.paste(self.uncover(screen.crop(w.left, w.top, w.width, w.height)),
                                  w.left, w.top)
        if not self.row.screen_may_lag:
            return screen
        # mutter 43 on Xvfb composites a window's change now and then only with
        # the window's next one: the down look of a press soon after the window
        # appeared stayed off the screen for seconds in 5 of 15 runs while the
        # window itself held it (kwin_x11 and xfwm4, compositing too, never
        # did). So the program's client area comes from the window itself.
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
        from_right, from_top = self.row.close_button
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
        marker = self.row.marker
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
        self.display.xdotool("key", self.row.fullscreen_key)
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
