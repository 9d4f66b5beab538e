"""GNOME on Wayland, headless: mutter alone ("gnome-wayland") and gnome-shell.

Each driver runs its compositor with a virtual monitor on buses of its own
(a private session bus, for gnome-shell a private system bus as well), a
PipeWire with WirePlumber of its own, its own XDG_RUNTIME_DIR, and settings
read from a keyfile in a private XDG_CONFIG_HOME, so that nothing of the
user's session is read or changed and drivers run side by side.

Input is real input through the compositor: a session of mutter's
RemoteDesktop D-Bus API moves the pointer to absolute places (which needs a
ScreenCast stream of the monitor for its coordinates), presses its buttons
and types keysyms for key bindings. Screenshots: on mutter alone, the frames
of that ScreenCast stream read through PipeWire by gst-launch; on
gnome-shell, the shell's own Screenshot D-Bus API. gnome-shell 43 answers
it, and Introspect's list of windows, only for a few well-known bus names
and refuses Eval, unless in unsafe mode, for which it has no command-line
switch: the driver owns one allowed name of each, org.gnome.Screenshot and
org.freedesktop.impl.portal.desktop.gnome, on its private bus. The window is
found in a screenshot by its pixels: the client area, then the frame the
program draws around it.
"""

import dataclasses
import os
import shutil
import subprocess
import sys
import threading
import time
import unittest

import checks  # first: it makes the e2e harness importable
import harness
import resizable_window
from harness import BACKGROUND, LAYOUT_96, PICTURE_SIZE, WAIT, WaitTimeout, wait_until
from wayland_desktop import (KEY_F4, KEY_LEFTALT, OUTPUT_SIZE, WaylandDesktop, program_version,
                             row_for)

from gi.repository import Gio, GLib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOCKET = "knopka-gnome-0"

# How long the right press that probes the pointer's first entry into a new window
# waits for its down look before it is let go and made again (see enter_window).
ENTRY_PROBE = 3.0

# evdev codes of the mouse buttons, by X11 number.
EVDEV_BUTTON = {1: 0x110, 2: 0x112, 3: 0x111}
# evdev key codes beyond the base's, and the keysym mutter is sent for each.
KEY_LEFTMETA, KEY_F8, KEY_F11, KEY_ESC, KEY_ENTER = 125, 66, 87, 1, 28
KEY_LEFT, KEY_UP, KEY_RIGHT, KEY_DOWN = 105, 103, 106, 108
KEYSYM = {KEY_LEFTALT: 0xFFE9, KEY_LEFTMETA: 0xFFEB, KEY_F4: 0xFFC1, KEY_F8: 0xFFC5,
          KEY_F11: 0xFFC8, KEY_LEFT: 0xFF51, KEY_UP: 0xFF52, KEY_RIGHT: 0xFF53,
          KEY_DOWN: 0xFF54, KEY_ENTER: 0xFF0D, KEY_ESC: 0xFF1B}


@dataclasses.dataclass(frozen=True)
class GnomeRow:
    """What a GNOME release, and those after it until the next row, takes and does;
    mutter and gnome-shell share their version number."""

    # The compositor's command line after its name.
    arguments: tuple = ("--wayland", "--headless", "--no-x11",
                        "--virtual-monitor={width}x{height}", "--wayland-display={socket}")
    # ScreenCast's RecordMonitor properties: the cursor left out of the frames.
    record_monitor: tuple = (("cursor-mode", "u", 0),)
    # gnome-shell starts in its overview, which Escape leaves.
    overview_at_start: bool = True
    # Settings of the release's own, added to SETTINGS.
    settings: str = ""
    # mutter opens each new window in the middle of the monitor, over the program's
    # (org.gnome.mutter center-new-windows is true by default from 48 on, false in
    # 43, which placed weston-simple-shm beside the program's window): the
    # program's window is first moved aside with Super and a drag, mutter's own
    # move, so that the window that takes the activation leaves it in sight.
    new_windows_over_ours: bool = False
    # The pointer's absolute motion reaches windows only while someone reads the
    # ScreenCast stream it is given in (gnome-shell 48 and 50, which the driver
    # shoots through its Screenshot API: in about 1 of 4 sessions no press reached
    # any window, and no Super+drag moved one, until the stream was read).
    motion_needs_stream_read: bool = False


# By the release each row was first measured on (43, 48, 50).
GNOME_ROWS = {
    (43,): GnomeRow(),
    # Tried and left, before the shell's stream was read (which may account for
    # some of it): center-new-windows off, which put every window at the top left;
    # a drag by the program's own title bar, which now and then stopped following
    # the pointer; the keyboard move (Alt+F7), which lost arrows under load.
    (48,): GnomeRow(new_windows_over_ours=True, motion_needs_stream_read=True),
}

# How far left the program's window is dragged where new windows open over it.
ASIDE = 320

# How long each press of the title bar's double-click is held, and the pause after
# its release: a hand's click, the second press well within a double-click's
# 400 ms (see request_maximise).
TITLE_CLICK_HOLD = 0.1

# Nothing moves on its own: no animation ends after a screenshot was taken, and
# the pointer in the top-left corner opens no overview (gnome-shell 50's
# pointer starts there, and opened it under the checks). Fullscreen has no
# default key binding in GNOME; the one Xfce uses is given to it here.
# gnome-shell's first-login tour stays closed.
SETTINGS = """\
[org/gnome/desktop/interface]
enable-animations=false
enable-hot-corners=false

[org/gnome/desktop/wm/keybindings]
toggle-fullscreen=['<Alt>F11']

[org/gnome/shell]
welcome-dialog-last-shown-version='999'
"""

# A bus that serves everyone on it and starts nothing by activation: what is
# not running stays missing, and nothing outlives the test.
BUS_CONFIG = """\
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>{kind}</type>
  <listen>unix:path={path}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
"""

RD = "org.gnome.Mutter.RemoteDesktop"
SC = "org.gnome.Mutter.ScreenCast"


class RemoteDesktopInput:
    """The base's input commands ("motion X Y", "button N 0|1", "key CODE 0|1",
    "sync TOKEN") as calls of the RemoteDesktop session, which mutter answers once it
    has taken each event in."""

    def __init__(self, driver):
        self.driver = driver

    def send(self, *commands):
        for command in commands:
            verb, *args = command.split()
            if verb == "motion":
                self.driver.remote_call("NotifyPointerMotionAbsolute", "(sdd)",
                                        self.driver.stream, *map(float, args))
            elif verb == "button":
                self.driver.remote_call("NotifyPointerButton", "(ib)",
                                        EVDEV_BUTTON[int(args[0])], args[1] == "1")
            elif verb == "key":
                self.driver.remote_call("NotifyKeyboardKeysym", "(ub)",
                                        KEYSYM[int(args[0])], args[1] == "1")
            elif verb != "sync":
                raise ValueError(f"no such input command: {command}")


class MutterDriver(WaylandDesktop):
    """mutter alone as a headless Wayland compositor."""

    slug = "gnome-wayland"
    title = "GNOME (mutter {version} alone), Wayland"
    compositor_program = "mutter"
    # The window is the program's own frame around the client area: a
    # border of this many pixels on every side, the title bar above.
    BORDER = 1

    def __init__(self):
        super().__init__()
        # "mutter 48.7", "GNOME Shell 50.5"
        self.version = program_version([self.compositor_program, "--version"],
                                        r"(\d+(?:\.\d+)+)")
        self.name = self.title.format(version=".".join(map(str, self.version or ("?",))))
        self.row = None  # the release's GnomeRow, once start() has chosen it
        self.session_bus = None
        self.frames = None
        self.remote = None
        self.stream = None
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.private_dir("home"),
            "LANG": "C.UTF-8",
            "XDG_RUNTIME_DIR": self.private_dir("runtime"),
            "XDG_CONFIG_HOME": self.private_dir("config"),
            "XDG_DATA_HOME": self.private_dir("data"),
            "XDG_CACHE_HOME": self.private_dir("cache"),
            "GSETTINGS_BACKEND": "keyfile",
            "WAYLAND_DISPLAY": SOCKET,
        }
        self.startup_seconds = None
        self.others = []  # resizable windows started by a check
        self.entered = True  # whether the pointer has been into the newest window

    def client_env(self):
        return self.env

    # --- Helpers for the processes -----------------------------------------

    def start_bus(self, kind):
        """A dbus-daemon of ours; returns its address once it listens."""
        path = os.path.join(self.tmp, f"{kind}-bus")
        config = os.path.join(self.tmp, f"{kind}-bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(kind=kind, path=path))
        self.spawn(["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile"],
                   f"{kind}-bus.log")
        wait_until(f"the private {kind} bus", lambda: os.path.exists(path))
        return f"unix:path={path}"

    # --- Start and end -----------------------------------------------------

    def start(self):
        harness._live_displays.add(self)
        for program in (self.compositor_program, "dbus-daemon"):
            if not shutil.which(program):
                raise unittest.SkipTest(f"{program} is not installed")
        if not self.version:
            raise unittest.SkipTest(f"{self.compositor_program} tells no version")
        self.row = row_for(GNOME_ROWS, self.version)
        settings = os.path.join(self.env["XDG_CONFIG_HOME"], "glib-2.0", "settings")
        os.makedirs(settings)
        with open(os.path.join(settings, "keyfile"), "w") as f:
            f.write(SETTINGS + self.row.settings)
        # gnome-shell tells once per user that the screen cannot lock without GDM.
        shell_data = os.path.join(self.env["XDG_DATA_HOME"], "gnome-shell")
        os.makedirs(shell_data)
        open(os.path.join(shell_data, "lock-warning-shown"), "w").close()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.start_bus("session")
        self.start_buses()
        self.spawn(["pipewire"], "pipewire.log")
        wait_until("PipeWire", lambda: os.path.exists(
            os.path.join(self.env["XDG_RUNTIME_DIR"], "pipewire-0")))
        self.spawn(["wireplumber"], "wireplumber.log")
        self.session_bus = Gio.DBusConnection.new_for_address_sync(
            self.env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        started = time.monotonic()
        self.compositor = self.spawn(self.compositor_command(), "compositor.log")
        self.wait_for_compositor()
        self.startup_seconds = time.monotonic() - started
        self.start_remote_desktop()
        self.input = RemoteDesktopInput(self)
        self.after_start()

    def start_buses(self):
        """The buses beyond the session bus that the compositor needs: none for mutter."""

    def compositor_command(self):
        width, height = OUTPUT_SIZE
        return [self.compositor_program, *(argument.format(width=width, height=height,
                                                           socket=SOCKET)
                                           for argument in self.row.arguments)]

    def wait_for_compositor(self):
        def cannot_start(reason):
            return unittest.SkipTest(f"{self.compositor_program} cannot start here: {reason}")

        self.wait_for_socket(self.compositor, "compositor.log",
                             os.path.join(self.env["XDG_RUNTIME_DIR"], SOCKET), cannot_start)

        def up():
            if self.compositor.poll() is not None:
                raise cannot_start(f"it ended with {self.compositor.returncode}: "
                                   f"{self.read_log('compositor.log', 1500)}")
            return self.name_owned(RD)

        wait_until(f"{self.compositor_program}'s RemoteDesktop API", up)

    def after_start(self):
        self.frames = ScreenCastFrames(self, self.stream_node)

    def close(self):
        self.input = None  # no process of its own
        if self.session_bus:
            self.session_bus.close_sync(None)  # ends the remote desktop session
            self.session_bus = None
        super().close()

    # --- D-Bus ---------------------------------------------------------------

    def call(self, name, path, interface, method, args=None, reply=None, bus=None):
        result = (bus or self.session_bus).call_sync(
            name, path, interface, method, args, GLib.VariantType(reply) if reply else None,
            Gio.DBusCallFlags.NONE, int(WAIT * 1000), None)
        return result.unpack() if result else None

    def name_owned(self, name):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", GLib.Variant("(s)", (name,)), "(b)")[0]

    def start_remote_desktop(self):
        """A RemoteDesktop session with a ScreenCast stream of the monitor, the cursor
        left out of its frames. Closing our connection ends both."""
        (self.remote,) = self.call(RD, "/org/gnome/Mutter/RemoteDesktop", RD, "CreateSession",
                                   None, "(o)")
        (session_id,) = self.call(RD, self.remote, "org.freedesktop.DBus.Properties", "Get",
                                  GLib.Variant("(ss)", (RD + ".Session", "SessionId")), "(v)")
        (cast,) = self.call(SC, "/org/gnome/Mutter/ScreenCast", SC, "CreateSession",
                            GLib.Variant("(a{sv})", ({"remote-desktop-session-id":
                                                      GLib.Variant("s", session_id)},)), "(o)")
        properties = {name: GLib.Variant(kind, value)
                      for name, kind, value in self.row.record_monitor}
        (self.stream,) = self.call(SC, cast, SC + ".Session", "RecordMonitor",
                                   GLib.Variant("(sa{sv})", ("", properties)), "(o)")
        nodes = []
        self.session_bus.signal_subscribe(SC, SC + ".Stream", "PipeWireStreamAdded", self.stream,
                                          None, Gio.DBusSignalFlags.NONE,
                                          lambda *signal: nodes.append(signal[5].unpack()[0]))
        self.call(RD, self.remote, RD + ".Session", "Start")
        context = GLib.MainContext.default()
        deadline = time.monotonic() + WAIT
        while not nodes:
            if time.monotonic() > deadline:
                raise WaitTimeout("the screen cast made no PipeWire stream")
            context.iteration(False) or time.sleep(harness.POLL)
        self.stream_node = nodes[0]

    def remote_call(self, method, signature, *args):
        self.call(RD, self.remote, RD + ".Session", method, GLib.Variant(signature, args))

    # --- Input ---------------------------------------------------------------

    def click(self, x, y, button=1):
        self.move(x, y)
        self.press(button)
        self.release(button)

    def focus_program(self):
        """Gives the program's window the keyboard, as a user clicks into it first: a
        right click on the client area's margin, where nothing answers it."""
        x, y, _, _ = self.window()
        self.click(x + 2, y + 2, button=3)

    def settle(self, timeout=WAIT):
        """Returns once the compositor and the program have handled all input so far: a
        right press on an available button shows its down look only after everything
        sent before it, and its release clicks nothing."""
        x, y, _, _ = self.window()
        image = self.screenshot()
        for button in harness.BUTTONS:
            left, top, _, _ = LAYOUT_96[button]
            region = image.crop(x + left, y + top, PICTURE_SIZE, PICTURE_SIZE)
            if region == harness.picture(button, "up"):
                break
        else:
            raise AssertionError(f"{self.name}: no button shows its up look: "
                                 f"{self.keep(image, 'no-up-look')}")

        def shows(look):
            def probe():
                image = self.screenshot()
                found = find_client(image)
                return found and image.crop(found[0] + left, found[1] + top, PICTURE_SIZE,
                                            PICTURE_SIZE) == harness.picture(button, look)
            return probe

        self.move(x + left + PICTURE_SIZE // 2, y + top + PICTURE_SIZE // 2)
        self.press(3)
        try:
            wait_until(f"{button} held to settle", shows("down"), timeout)
        except WaitTimeout as e:
            raise AssertionError(f"{e}; {self.keep(self.screenshot(), 'settle')}") from None
        finally:
            self.release(3)
        wait_until(f"{button} let go to settle", shows("up"))

    def enter_window(self, x, y):
        """The pointer's first entry into a new window, before any press. On mutter 43 a
        press that comes within milliseconds of the pointer's first entry into a new
        program's window comes to nothing (measured: the client gets the entry, the
        motion and the press, Qt 6.4 hands neither the press nor its release to any
        widget, so the window keeps its up look and nothing clicks; a press a moment
        later works). No hand is that quick, the checks' input is; so the pointer
        enters each new window here first, and a settle shows that presses show.

        Nothing outside the program shows when it has handled the entry, and under
        load mutter hands the entry and a press sent a screenshot later to the
        program together (the settle's own press came to nothing in 1 of 70 loaded
        runs). So the right press, which clicks nothing, is the probe: one whose down
        look does not show within ENTRY_PROBE is let go and made again, until WAIT."""
        self.probe_entry(x, y)
        if self.row.new_windows_over_ours:
            self.move_aside(x, y)
            # The pointer leaves the moved window and enters it anew, as after any
            # move, before its presses count again.
            self.move(OUTPUT_SIZE[0] - 1, OUTPUT_SIZE[1] - 1)
            self.probe_entry(x - ASIDE, y)

    def probe_entry(self, x, y):
        """The pointer into the window whose client area is at x, y, and right presses
        there until one shows (see enter_window)."""
        self.move(x + 2, y + 2)
        deadline = time.monotonic() + WAIT
        while True:
            try:
                self.settle(timeout=ENTRY_PROBE)
                return
            except AssertionError:
                if time.monotonic() > deadline:
                    raise

    def move_aside(self, x, y):
        """Drags the window whose client area is at x, y ASIDE pixels left with Super
        held, mutter's own move, which no press of it reaches the program. Each step
        waits until the screen shows the window followed; a drag whose first step the
        window does not follow within ENTRY_PROBE (1 in about 10 loaded runs of mutter
        48) is let go and made again from where the window then is."""
        deadline = time.monotonic() + WAIT
        while True:
            at = find_client(self.screenshot())
            if at and at == (x - ASIDE, y):
                return
            if not at or time.monotonic() > deadline:
                raise AssertionError(f"the window was not moved aside; "
                                     f"{self.keep(self.screenshot(), 'aside')}")
            self.move(at[0] + 2, at[1] + 2)
            self.input.send(f"key {KEY_LEFTMETA} 1")
            self.press(1)
            try:
                for step in range(1, 5):
                    target = (at[0] - (at[0] - x + ASIDE) * step // 4, at[1])
                    self.move(target[0] + 2, target[1] + 2)
                    wait_until(f"the window dragged to {target}",
                               lambda: find_client(self.screenshot()) == target,
                               ENTRY_PROBE if step == 1 else WAIT)
            except WaitTimeout as e:
                if step > 1:
                    raise AssertionError(f"{e}; {self.keep(self.screenshot(), 'aside')}") \
                        from None
            finally:
                self.release(1)
                self.input.send(f"key {KEY_LEFTMETA} 0")

    def alt_f4(self):
        self.focus_program()
        super().alt_f4()

    # Each request goes to the focused window, as the user's keys do; the program's
    # requests give it the focus first and settle after.

    def ask_maximise(self):
        self.keys(KEY_LEFTMETA, KEY_UP)

    def ask_fullscreen(self):
        """GNOME binds no key to fullscreen; Alt+F11 is bound to it in this session."""
        self.keys(KEY_LEFTALT, KEY_F11)

    def ask_resize(self, window, dx, dy, resized=None):
        """The two ways mutter resizes a window (x, y, width, height) by about dx, dy:
        the keyboard resize (Alt+F8, arrows a few pixels a press, Return), then
        Super with a middle-button drag from near the bottom-right corner.

        resized, where the window takes sizes, tells when the keyboard resize shows.
        Under load mutter now and then lost the keyboard resize (in about 1 of 6
        runs on mutter 43, 48 and 50 the window kept its size: the arrows, or Alt+F8,
        came to nothing), so there one that does not show within ENTRY_PROBE is
        cancelled (Escape) and asked again, until WAIT, and Return comes once it
        shows, as a user lets go when they see it."""
        deadline = time.monotonic() + WAIT
        while True:
            self.keys(KEY_LEFTALT, KEY_F8)
            for _ in range(abs(dx) // 10):
                self.keys(KEY_RIGHT if dx > 0 else KEY_LEFT)
            for _ in range(abs(dy) // 10):
                self.keys(KEY_DOWN if dy > 0 else KEY_UP)
            if not resized:
                break
            try:
                wait_until("the keyboard resize to show", resized,
                           min(ENTRY_PROBE, max(deadline - time.monotonic(), 0.1)))
                break
            except WaitTimeout:
                self.keys(KEY_ESC)
                if time.monotonic() > deadline:
                    raise
        self.keys(KEY_ENTER)
        x, y, width, height = window
        start = (x + width - 4, y + height - 4)
        self.move(*start)
        self.input.send(f"key {KEY_LEFTMETA} 1")
        self.press(2)
        for step in range(1, 5):
            self.move(start[0] + dx * step // 4, start[1] + dy * step // 4)
        self.release(2)
        self.input.send(f"key {KEY_LEFTMETA} 0")

    def request_maximise(self):
        """GNOME's two ways: the key binding, Super+Up, and a double-click on the title
        bar, where each press on our own frame begins a move. mutter's move takes the
        release of the click and (43) sends the client no leave; the settle after it
        shows that the next press still reaches the button under the pointer.

        Each press of the double-click is held as a hand holds it (TITLE_CLICK_HOLD).
        A press let go within milliseconds races the move the program asks for at
        it: on mutter 48.7 and 50.5 (2 of 3 runs of the size check on each) the move
        began, as mutter had not yet taken in the release already sent, then missed
        that release and kept the pointer, buttonless, until the next press, which
        ends such a move and goes to no window (mutter's window drag: "dragging
        around the window without the button pressed"): the settle's right press.
        The program's WAYLAND_DEBUG showed xdg_toplevel.move with the second
        press's serial, a pointer leave, no release, the enter only as the right
        press came, and of the right button only its release, 15 s later."""
        self.focus_program()
        self.ask_maximise()
        self.settle()
        left, top, width, _ = self.frame()
        x, y, _, _ = self.window()
        self.move(left + width // 2, (top + y) // 2)
        for _ in range(2):
            self.press(1)
            time.sleep(TITLE_CLICK_HOLD)
            self.release(1)
            time.sleep(TITLE_CLICK_HOLD)
        self.settle()

    def request_fullscreen(self):
        self.focus_program()
        self.ask_fullscreen()
        self.settle()

    def request_resize(self, width, height):
        client_width, client_height = LAYOUT_96["client"]
        self.focus_program()
        self.ask_resize(self.window(), width - client_width, height - client_height)
        self.settle()

    def press_close_button(self):
        self.click(*self.close_button_point())

    # --- Programs ------------------------------------------------------------

    def start_program(self, program, env=None):
        # The windows another check started go first.
        for other in self.others:
            self.forget(other)
        self.others.clear()
        self.end_other_window()
        # The last program's window may linger a moment after its end; it must not be
        # taken for the new one's.
        wait_until("no window of an earlier program", lambda: not find_client(self.screenshot()))
        process = super().start_program(program, env)
        self.entered = False
        return process

    def activate_other_window(self):
        """Starts weston-simple-shm, a window that GNOME activates as it maps it."""
        self.before_other = self.screenshot()
        return super().activate_other_window()

    def other_window_active(self):
        """mutter alone tells no one which window is active: the other window shows."""
        return self.screenshot() != self.before_other

    def start_resizable_window(self):
        """A GTK window that takes every size it is given, filled with one colour."""
        window = self.spawn([sys.executable, os.path.join(HERE, "resizable_window.py")],
                            f"resizable{len(self.others)}.log",
                            env=dict(self.env, GDK_BACKEND="wayland"))
        self.others.append(window)
        return window

    def resizable_area(self, focused=True):
        """(x, y, width, height) of the resizable window's colour while it has the focus
        (or has not), or None."""
        return find_colour(self.screenshot(), resizable_window.COLOUR if focused
                           else resizable_window.UNFOCUSED_COLOUR)

    # --- Screenshots ---------------------------------------------------------

    def screenshot(self):
        return self.frames.latest()

    def find_window(self):
        """(screenshot, x, y): the client area's top-left corner, once mapped and painted."""
        last = [None]

        def found():
            last[0] = self.screenshot()
            return find_client(last[0])

        try:
            x, y = wait_until("the program's window", found)
        except WaitTimeout as e:
            raise AssertionError(f"{e}; {self.keep(last[0], 'no-window')}") from None
        if not self.entered:
            self.entered = True
            self.enter_window(x, y)
            return self.find_window()
        return last[0], x, y

    def window(self):
        """The client area's (x, y, width, height) as painted."""
        image, x, y = self.find_window()
        return (x, y, *measure_client(image, x, y))

    def frame(self):
        """(left, top, width, height) of the frame the program draws around the client
        area, as far as its border's colour goes: up the left side to the top, right
        of and below the client area (the border's width, while the frame keeps to
        the client's size)."""
        image, x, y = self.find_window()
        width, height = measure_client(image, x, y)
        border = image.pixel(x - 1, y)
        top, right, bottom = y, x + width, y + height
        while top > 0 and image.pixel(x - 1, top - 1) == border:
            top -= 1
        while right < image.width and image.pixel(right, y) == border:
            right += 1
        while bottom < image.height and image.pixel(x, bottom) == border:
            bottom += 1
        return (x - self.BORDER, top, right - x + self.BORDER, bottom - top)

    def client_size(self):
        """The frame's size less its border and title bar: the client area's size while
        the frame keeps to it, larger where the window has been made larger."""
        _, y, _, _ = self.window()
        _, top, width, height = self.frame()
        return width - 2 * self.BORDER, height - (y - top) - self.BORDER

    def close_button_point(self):
        """The middle of the close button, a square at the title bar's right end."""
        left, top, width, _ = self.frame()
        title_height = self.window()[1] - top - self.BORDER
        return (left + width - self.BORDER - title_height // 2,
                top + self.BORDER + title_height // 2)

    def keep(self, image, what):
        if image is None:
            return "no screenshot"
        folder = harness.Config.artefacts or self.tmp
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, f"{self.slug}-{what}-{time.time_ns()}.png")
        image.save_png(path)
        return f"screenshot in {path}{self.state_note()}"

    def state_note(self):
        """What else the compositor tells of its state, for a failure's message."""
        return ""


class GnomeShellDriver(MutterDriver):
    """gnome-shell headless, with a private system bus; it starts in the overview.
    Its screen cast stream only gives the pointer's absolute motion its coordinates;
    its frames are read (from 48 on, see GnomeRow) but not used."""

    slug = "gnome-shell"
    title = "GNOME Shell {version}, Wayland"
    compositor_program = "gnome-shell"

    def start_buses(self):
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.start_bus("system")
        self.install_desktop_entry()

    def install_desktop_entry(self):
        """The program's menu entry where the shell reads the user's entries, and the
        program where the entry's Exec finds it: GLib drops an entry whose program is
        not on PATH."""
        entry = getattr(harness.Config.args, "desktop_entry", None)
        if not entry:
            return
        applications = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(applications)
        shutil.copy(entry, applications)
        self.env["PATH"] = os.path.dirname(harness.Config.program) + os.pathsep + self.env["PATH"]

    def compositor_command(self):
        return [self.compositor_program, *super().compositor_command()[1:]]

    def after_start(self):
        # An allowed caller of the shell's Screenshot and Introspect APIs.
        for name in ("org.gnome.Screenshot", "org.freedesktop.impl.portal.desktop.gnome"):
            self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "RequestName", GLib.Variant("(su)", (name, 4)), "(u)")
        wait_until("the shell's D-Bus API", lambda: self.name_owned("org.gnome.Shell.Screenshot"))
        if self.row.motion_needs_stream_read:
            self.frames = ScreenCastFrames(self, self.stream_node)
        if self.row.overview_at_start:
            self.leave_overview()

    def overview_active(self):
        (value,) = self.call("org.gnome.Shell", "/org/gnome/Shell",
                             "org.freedesktop.DBus.Properties", "Get",
                             GLib.Variant("(ss)", ("org.gnome.Shell", "OverviewActive")), "(v)")
        return value

    def leave_overview(self):
        wait_until("the overview at start", self.overview_active)
        self.close_overview()

    def close_overview(self):
        self.keys(KEY_ESC)
        wait_until("the overview to close", lambda: not self.overview_active())

    def start_program(self, program, env=None):
        # The overview covers every window; should the shell have opened it again
        # since, it is closed before the program's window is looked for.
        if self.overview_active():
            self.close_overview()
        return super().start_program(program, env)

    def state_note(self):
        return f"; the overview {'open' if self.overview_active() else 'closed'}"

    def screenshot(self):
        path = os.path.join(self.tmp, "screenshot.png")
        success, _ = self.call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                               "org.gnome.Shell.Screenshot", "Screenshot",
                               GLib.Variant("(bbs)", (False, False, path)), "(bs)")
        if not success:
            raise RuntimeError("the shell took no screenshot")
        ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                             capture_output=True, timeout=WAIT).stdout
        return harness.read_ppm(ppm)

    def windows(self):
        """The shell's own list of windows: {title: {'width', 'height', 'has-focus', ...}},
        the size being the frame's, which here is the program's own frame."""
        (found,) = self.call("org.gnome.Shell.Introspect", "/org/gnome/Shell/Introspect",
                             "org.gnome.Shell.Introspect", "GetWindows", None, "(a{ta{sv}})")
        return {w.get("title", str(i)): w for i, w in found.items()}

    def client_size(self):
        """The size the shell reports for the window, less the program's frame as the
        screenshot shows it (the border on each side, the title bar above)."""
        x, y, _, _ = self.window()
        left, top, _, _ = self.frame()
        reported = self.windows()[harness.CAPTION]
        return (reported["width"] - 2 * (x - left),
                reported["height"] - (y - top) - (x - left))

    def other_window_active(self):
        return self.windows().get(self.other_title, {}).get("has-focus")


class ScreenCastFrames:
    """The frames of the monitor's ScreenCast stream, as RGB, read by gst-launch from
    PipeWire. mutter sends a frame whenever the monitor is repainted; the latest
    one is the screen as it is now, or as it was a frame ago."""

    def __init__(self, driver, node):
        self.size = OUTPUT_SIZE
        self.frame_bytes = self.size[0] * self.size[1] * 3
        with open(os.path.join(driver.tmp, "gst.log"), "wb") as log:
            self.process = subprocess.Popen(
                ["gst-launch-1.0", "-q", "pipewiresrc", f"path={node}", "always-copy=true", "!",
                 "videoconvert", "!", f"video/x-raw,format=RGB,width={self.size[0]},"
                 f"height={self.size[1]}", "!", "fdsink", "fd=1", "sync=false"],
                env=driver.env, stdout=subprocess.PIPE, stderr=log, stdin=subprocess.DEVNULL,
                start_new_session=True, preexec_fn=harness._die_with_parent)
        driver.processes.append(self.process)
        self.frame = None
        self.arrived = threading.Condition()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()
        with self.arrived:
            if not self.arrived.wait_for(lambda: self.frame is not None, WAIT):
                raise WaitTimeout(f"no frame from the screen cast: "
                                  f"{driver.read_log('gst.log')}")

    def read(self):
        stream = self.process.stdout
        while True:
            data = stream.read(self.frame_bytes)
            if len(data) < self.frame_bytes:
                return
            with self.arrived:
                self.frame = data
                self.arrived.notify_all()

    def latest(self):
        with self.arrived:
            return harness.Image(*self.size, self.frame)


# --- Finding the window in a screenshot -----------------------------------


def _play_rows():
    """The first row of each look of Play, the leftmost picture."""
    return {look: harness.picture("Play", look).crop(0, 0, PICTURE_SIZE, 1).pixels
            for look in harness.LOOKS}


def find_client(image):
    """The client area's top-left corner: where one of Play's looks lies whole, with the
    background around it. None when no such place is in the image."""
    left, top, _, _ = LAYOUT_96["Play"]
    row_bytes = image.width * 3
    for look, first_row in _play_rows().items():
        start = 0
        while (at := image.pixels.find(first_row, start)) >= 0:
            start = at + 3
            if at % 3:
                continue
            x, y = (at % row_bytes) // 3, at // row_bytes
            if x + PICTURE_SIZE > image.width or y + PICTURE_SIZE > image.height:
                continue
            if x < left or y < top:
                continue
            if image.crop(x, y, PICTURE_SIZE, PICTURE_SIZE) != harness.picture("Play", look):
                continue
            if image.pixel(x - 1, y) == BACKGROUND and image.pixel(x - left, y - top) == BACKGROUND:
                return x - left, y - top
    return None


def find_colour(image, colour, least=20):
    """(x, y, width, height) of the area of one colour whose top row is first at least
    this wide, measured along its top row and down its middle; None if there is none."""
    run = bytes(colour) * least
    at = image.pixels.find(run)
    while at >= 0 and at % 3:
        at = image.pixels.find(run, at + 1)
    if at < 0:
        return None
    x, y = (at % (image.width * 3)) // 3, at // (image.width * 3)
    right = x
    while right < image.width and image.pixel(right, y) == colour:
        right += 1
    bottom, middle = y, (x + right) // 2
    while bottom < image.height and image.pixel(middle, bottom) == colour:
        bottom += 1
    return x, y, right - x, bottom - y


def measure_client(image, x, y):
    """The client area's size as painted: its background runs right of the last picture
    and below the pictures until the frame begins."""
    _, stop_top, _, _ = LAYOUT_96["Stop"]
    right = x + LAYOUT_96["Stop"][0] + PICTURE_SIZE
    row = y + stop_top + PICTURE_SIZE // 2
    while right < image.width and image.pixel(right, row) == BACKGROUND:
        right += 1
    bottom = y + stop_top + PICTURE_SIZE
    column = x + LAYOUT_96["Play"][0] // 2
    while bottom < image.height and image.pixel(column, bottom) == BACKGROUND:
        bottom += 1
    return right - x, bottom - y


DRIVERS = {driver.slug: driver for driver in (MutterDriver, GnomeShellDriver)}


class Desktop(checks.DesktopChecks, unittest.TestCase):
    @classmethod
    def make_driver(cls):
        return DRIVERS[harness.Config.args.desktop]()

    def test_the_size_requests_resize_a_window_that_takes_them(self):
        """The fixed size holding proves something only where the requests arrive: on a
        resizable window each of them changes the size."""
        driver = self.driver
        driver.start_resizable_window()
        start = wait_until("the resizable window", lambda: driver.resizable_area()
                           or driver.resizable_area(focused=False))

        def focus_and(ask):
            """The request once the window has the focus: a click gives it back, should
            the request before have left it to the program's window."""
            area = driver.resizable_area() or driver.resizable_area(focused=False)
            x, y, width, height = area
            driver.click(x + width // 2, y + height // 2)
            wait_until("the resizable window to have the focus", driver.resizable_area)
            ask()

        def size_becomes(what, test):
            try:
                return wait_until(f"the resizable window {what}", lambda: (
                    area := driver.resizable_area()) and test(area[2:]) and area)
            except WaitTimeout as e:
                raise AssertionError(f"{e}; {driver.keep(driver.screenshot(), 'resizable')}") \
                    from None

        unmaximise = lambda: driver.keys(KEY_LEFTMETA, KEY_DOWN)  # noqa: E731
        for what, ask, undo in (("maximise", driver.ask_maximise, unmaximise),
                                ("fullscreen", driver.ask_fullscreen, driver.ask_fullscreen)):
            with self.subTest(request=what):
                focus_and(ask)
                size_becomes(f"larger after {what}",
                             lambda size: size[0] > start[2] + 300 and size[1] > start[3] + 300)
                focus_and(undo)
                size_becomes(f"its size again after {what}", lambda size: size == start[2:])
        with self.subTest(request="resize"):
            larger = lambda size: size[0] > start[2] and size[1] > start[3]  # noqa: E731
            focus_and(lambda: driver.ask_resize(
                driver.resizable_area(), 60, 40,
                resized=lambda: (area := driver.resizable_area()) and larger(area[2:])))
            size_becomes("larger after a resize", larger)


class ShellDesktop(Desktop):
    def test_the_shell_matches_the_window_to_its_menu_entry(self):
        """By its app_id the shell finds the program's menu entry (and shows its name in
        the top bar) rather than making an application of the window alone."""
        self.assertTrue(harness.Config.args.desktop_entry, "no --desktop-entry given")
        entry = os.path.basename(harness.Config.args.desktop_entry)
        self.assertEqual(self.driver.windows()[harness.CAPTION]["app-id"], entry)


def load_tests(loader, tests, pattern):
    """Each desktop's own checks: the shell has an application list, mutter none."""
    chosen = ShellDesktop if harness.Config.args.desktop == GnomeShellDriver.slug else Desktop
    return loader.loadTestsFromTestCase(chosen)


def add_arguments(parser):
    parser.add_argument("--desktop", required=True, choices=sorted(DRIVERS))
    parser.add_argument("--desktop-entry", help="the program's menu entry, for gnome-shell")


if __name__ == "__main__":
    checks.main(add_arguments)
