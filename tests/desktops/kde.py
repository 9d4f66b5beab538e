"""The desktop checks on KDE Plasma on Wayland: KWin (5.27, 6.3, 6.7) on a
session bus of its own, Breeze drawing the frame (Qt asks for server-side
decorations through xdg-decoration, and KWin grants them).

Input comes through KWin's fake-input protocol (desktop_input), and what KWin
knows of the windows, and the maximise, fullscreen and resize requests,
through KWin scripts loaded over D-Bus, which print to KWin's log. How the
window is seen depends on the KWin (KWIN_VERSIONS): KWin 5.27 runs its
virtual backend with OpenGL on Mesa's llvmpipe and takes screenshots itself
(its ScreenShot2 D-Bus API). KWin 6 takes OpenGL only from a GPU's render
node, which a test machine may lack: it then draws with QPainter, and its
screenshots, which read the scene through EGL, give nothing (6.3 offers no
ScreenShot2 object, 6.7 answers "Screenshot got cancelled"), nor does its
screen cast ("OpenGL compositing is required"). There KWin runs nested, its
output a fullscreen window of a headless sway (sway.py's driver, with no
frame and no input of its own), drawn with QPainter into shared memory, and
grim takes the screenshots of sway's output, pixel for pixel KWin's.
"""

import json
import os
import re
import shutil
import time
import unittest

import gi

import checks  # first: it makes the e2e harness importable
import harness
import sway
import wayland_desktop
from harness import CAPTION, LAYOUT_96, STOPPED, WAIT, expected_client, wait_until
from wayland_desktop import (FRAME_SWITCHES, KEY_LEFTALT, OUTPUT_SIZE, DesktopTestCase,
                             InputClient, WaylandDesktop, assert_the_compositor_draws_the_frame)

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

SOCKET = "knopka-kde-0"
# evdev key codes: KWin's window menu, Alt+F3, and the key of its "Close"
KEY_F3, KEY_C = 61, 46

# A session bus of KWin's own that starts no service on demand: a
# kglobalaccel5 started by the bus would need an X display. KWin 5.27 runs
# the global shortcuts (Alt+F4) in its own process.
BUS_CONFIG = """\
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={path}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# What a KWin script prints reaches KWin's log only with this category on.
LOGGING_RULES = "kwin_scripting.debug=true"

# QImage::Format_ARGB32_Premultiplied and Format_RGB32, as ScreenShot2 names them.
SCREENSHOT_FORMATS = (4, 5, 6)

# What differs between the KWins measured, by the version each row was first
# measured on; a later KWin takes the newest row at or below it.
#   seen_by      "ScreenShot2": KWin's own screenshots of its virtual backend;
#                "sway": KWin nested in a headless sway, whose output grim takes
#   window_list  the scripting call that lists the windows
#   border       Breeze's border beside and below the client area, in pixels
KWIN_VERSIONS = {
    # Debian 12.
    (5, 27): {"seen_by": "ScreenShot2", "window_list": "workspace.clientList()", "border": 0},
    # Debian 13.
    (6, 3): {"seen_by": "sway", "window_list": "workspace.windowList()", "border": 1},
    # Debian testing.
    (6, 7): {"seen_by": "sway", "window_list": "workspace.windowList()", "border": 0},
}


class HostSway(sway.SwayDesktop):
    """The headless sway a nested KWin shows its output in: every window fullscreen and
    without sway's frame, no input of its own (ours goes to KWin)."""

    name, slug = "sway, the host of a nested KWin", "kde-host"
    config = sway.CONFIG + 'default_border none\nfor_window [title=".*"] fullscreen enable\n'

    def make_input(self):
        return None

    def socket_path(self):
        return os.path.join(self.runtime, self.display)

    def kwin_shown(self):
        """Whether the nested KWin's output fills sway's output."""
        return any(tuple(v["rect"][k] for k in ("x", "y", "width", "height"))
                   == (0, 0, *OUTPUT_SIZE) and v.get("fullscreen_mode") for v in self.views())


class KWinDesktop(WaylandDesktop):
    name, slug = "KDE Plasma (KWin), Wayland", "kde-wayland"

    def start(self):
        harness._live_displays.add(self)
        kwin = shutil.which("kwin_wayland")
        if not kwin:
            raise unittest.SkipTest("kwin_wayland is not installed")
        self.runtime = self.private_dir("runtime")
        bus_path = os.path.join(self.tmp, "bus")
        config = os.path.join(self.tmp, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(path=bus_path))
        self.spawn(["dbus-daemon", "--nofork", "--nopidfile", f"--config-file={config}"],
                   "dbus.log", env=dict(os.environ))
        wait_until("the session bus", lambda: os.path.exists(bus_path))
        self.bus_address = f"unix:path={bus_path}"
        kwin = self.copy_without_capabilities(kwin)
        self.version = wayland_desktop.program_version([kwin, "--version"],
                                                       r"kwin\S* (\d+(?:\.\d+)+)")
        if not self.version:
            raise RuntimeError("kwin_wayland --version names no version")
        self.row = wayland_desktop.row_for(KWIN_VERSIONS, self.version)
        self.name = f"KDE Plasma (KWin {'.'.join(map(str, self.version))}), Wayland"
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.tmp,
            "LANG": "C.UTF-8",
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": self.private_dir("config"),
            "XDG_CACHE_HOME": self.private_dir("cache"),
            "XDG_DATA_HOME": self.private_dir("data"),
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
        }
        started = time.monotonic()
        backend, backend_env = self.start_backend()
        self.kwin = self.spawn(
            [kwin, *backend, "--socket", SOCKET,
             "--width", str(OUTPUT_SIZE[0]), "--height", str(OUTPUT_SIZE[1]),
             "--no-lockscreen", "--no-kactivities"],
            "kwin.log",
            env=dict(self.env, **backend_env,
                     QT_LOGGING_RULES=LOGGING_RULES,
                     # Our fake input and screenshots come from clients KWin has
                     # no desktop file for: a test session trusts them.
                     KWIN_WAYLAND_NO_PERMISSION_CHECKS="1",
                     KWIN_SCREENSHOT_NO_PERMISSION_CHECKS="1"))

        def cannot_start(reason):
            return unittest.SkipTest(f"kwin_wayland cannot start on this machine: {reason}")

        self.wait_for_socket(self.kwin, "kwin.log", os.path.join(self.runtime, SOCKET),
                             cannot_start)
        self.bus = Gio.DBusConnection.new_for_address_sync(
            self.bus_address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        if self.host:
            wait_until("KWin's output filling the host sway's", self.host.kwin_shown)
        else:
            wait_until("KWin's screenshots (its screenshot effect needs OpenGL compositing, "
                       "here Mesa's llvmpipe from libgl1-mesa-dri)", self.screenshots_ready)
        self.start_up_time = time.monotonic() - started
        self.input = InputClient(self, self.client_env())
        self.scripts = 0

    host = None  # the sway a nested KWin shows its output in

    def start_backend(self):
        """Starts what KWin's output goes to; returns KWin's backend arguments and
        the environment they need."""
        if self.row["seen_by"] == "ScreenShot2":
            return ["--virtual"], {}
        if not (shutil.which("sway") and shutil.which("grim")):
            raise unittest.SkipTest(
                f"KWin {'.'.join(map(str, self.version))} without a render node shows its "
                "output only nested in a compositor that can be captured: sway and grim "
                "are not installed")
        self.host = HostSway()
        self.host.start()
        # QPainter: nothing here offers KWin OpenGL, and its wayland backend's
        # shared-memory buffers are what sway shows.
        return ["--wayland-display", self.host.socket_path()], {"KWIN_COMPOSE": "Q"}

    def close(self):
        super().close()
        if self.host:
            self.host.close()

    def copy_without_capabilities(self, kwin):
        """A copy of kwin_wayland without its file capability (cap_sys_resource), which a
        container may refuse at exec. Its name stays kwin_wayland: KWin's own Qt platform
        plugin loads only into a program of that name."""
        copy = os.path.join(self.private_dir("bin"), "kwin_wayland")
        shutil.copyfile(kwin, copy)
        os.chmod(copy, 0o755)
        return copy

    def client_env(self):
        return {
            "PATH": self.env["PATH"],
            "HOME": self.tmp,
            "LANG": "C.UTF-8",
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": self.env["XDG_CONFIG_HOME"],
            "XDG_CACHE_HOME": self.env["XDG_CACHE_HOME"],
            "WAYLAND_DISPLAY": SOCKET,
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
        }

    # --- D-Bus ------------------------------------------------------------

    def call(self, path, interface, method, signature=None, args=None, reply=None, fds=None):
        parameters = GLib.Variant(signature, args) if signature else None
        reply_type = GLib.VariantType(reply) if reply else None
        result, _ = self.bus.call_with_unix_fd_list_sync(
            "org.kde.KWin", path, interface, method, parameters, reply_type,
            Gio.DBusCallFlags.NONE, int(WAIT * 1000), fds, None)
        return result.unpack() if result else None

    def screenshots_ready(self):
        if self.kwin.poll() is not None:
            raise RuntimeError(f"kwin_wayland ended: {self.read_log('kwin.log')}")
        try:
            self.capture(0, 0, 1, 1)
            return True
        except GLib.Error:
            return False

    def capture(self, left, top, width, height):
        """A screenshot of a rectangle of the output, through ScreenShot2 into a pipe."""
        read_end, write_end = os.pipe()
        fds = Gio.UnixFDList.new()
        index = fds.append(write_end)
        os.close(write_end)
        try:
            (meta,) = self.call("/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
                                "CaptureArea", "(iiuua{sv}h)",
                                (left, top, width, height, {}, index), "(a{sv})", fds)
            del fds  # our copy of the write end: the pipe ends when KWin has written
            data = bytearray()
            while chunk := os.read(read_end, 1 << 20):
                data += chunk
        finally:
            os.close(read_end)
        if meta.get("format") not in SCREENSHOT_FORMATS or meta.get("scale", 1.0) != 1.0:
            raise RuntimeError(f"a screenshot in an unexpected form: {meta}")
        w, h, stride = meta["width"], meta["height"], meta["stride"]
        if (w, h) != (width, height) or len(data) < stride * h:
            raise RuntimeError(f"asked for {width}x{height}, got {meta} and {len(data)} bytes")
        # 32-bit pixels in memory order B, G, R, A.
        pixels = bytearray(w * h * 3)
        for y in range(h):
            row = data[y * stride: y * stride + w * 4]
            out = y * w * 3
            pixels[out: out + w * 3: 3] = row[2::4]
            pixels[out + 1: out + w * 3: 3] = row[1::4]
            pixels[out + 2: out + w * 3: 3] = row[0::4]
        return harness.Image(w, h, pixels)

    def screenshot(self):
        if self.host:
            return self.host.screenshot()
        return self.capture(0, 0, *OUTPUT_SIZE)

    # --- KWin scripts -----------------------------------------------------

    def script(self, body):
        """Runs a KWin script; returns what it printed through out(text), in order."""
        self.scripts += 1
        token = f"knopka{self.scripts}"
        path = os.path.join(self.tmp, f"{token}.js")
        with open(path, "w", encoding="utf-8") as f:
            f.write(f"function out(text) {{ print('{token} ' + text); }}\n"
                    f"{body}\nprint('{token} end');\n")
        self.call("/Scripting", "org.kde.kwin.Scripting", "loadScript", "(ss)", (path, token),
                  "(i)")
        self.call("/Scripting", "org.kde.kwin.Scripting", "start")
        prefix = f"js: {token} "

        def printed():
            if self.kwin.poll() is not None:
                raise RuntimeError(f"kwin_wayland ended: {self.read_log('kwin.log')}")
            lines = [line[len(prefix):] for line in self.read_log("kwin.log", None).splitlines()
                     if line.startswith(prefix)]
            return lines if lines and lines[-1] == "end" else None

        try:
            return wait_until(f"KWin script {token}", printed)[:-1]
        finally:
            self.call("/Scripting", "org.kde.kwin.Scripting", "unloadScript", "(s)", (token,),
                      "(b)")

    # The windows as KWin sees them: frame and buffer (the surface) in output
    # coordinates, activation, and the states a request may set.
    LIST_WINDOWS = """
    function rect(r) { return [r.x, r.y, r.width, r.height]; }
    var windows = WINDOW_LIST;
    for (var i = 0; i < windows.length; i++) {
        var w = windows[i];
        out(JSON.stringify({caption: w.caption, pid: w.pid, frame: rect(w.frameGeometry),
                            surface: rect(w.bufferGeometry), active: w.active,
                            fullScreen: w.fullScreen, minimized: w.minimized,
                            maximizable: w.maximizable, minimizable: w.minimizable,
                            resizeable: w.resizeable, closeable: w.closeable}));
    }
    """

    def windows(self):
        listing = self.LIST_WINDOWS.replace("WINDOW_LIST", self.row["window_list"])
        return [json.loads(line) for line in self.script(listing)]

    def our_window(self):
        found = [w for w in self.windows() if w["caption"] == CAPTION]
        assert len(found) <= 1, found
        return found[0] if found else None

    def other_window_active(self):
        return any(w["caption"] == self.other_title and w["active"] for w in self.windows())

    def activate_other_window(self):
        other = super().activate_other_window()
        # Out of the way of our window, which KWin centres, as the other is.
        self.script(f"var windows = {self.row['window_list']};\n"
                    "for (var i = 0; i < windows.length; i++) {\n"
                    f"    var w = windows[i]; if (w.caption != '{self.other_title}') continue;\n"
                    f"    w.frameGeometry = {{x: {OUTPUT_SIZE[0]} - w.width, "
                    f"y: {OUTPUT_SIZE[1]} - w.height, width: w.width, height: w.height}};\n"
                    "}")
        return other

    def on_our_window(self, statement):
        """Runs a statement on our window, as w, in a KWin script."""
        self.script(f"var windows = {self.row['window_list']};\n"
                    "for (var i = 0; i < windows.length; i++) {\n"
                    f"    var w = windows[i]; if (w.caption != {json.dumps(CAPTION)}) continue;\n"
                    f"    {statement}\n"
                    "}")

    # --- The driver's interface ---------------------------------------------

    def window(self):
        """The client area once KWin has mapped it and its place has settled."""
        last = [None]

        def settled():
            window = self.our_window()
            now = window and tuple(window["surface"])
            stable = now is not None and now == last[0]
            last[0] = now
            return now if stable else None

        return wait_until("the program's window", settled)

    def frame(self):
        """The window with KWin's frame, (x, y, width, height)."""
        return tuple(self.our_window()["frame"])

    def press_close_button(self):
        """Clicks Breeze's close button: a square as high as the title bar at its right end."""
        x, y, width, _ = self.frame()
        _, surface_y, _, _ = self.window()
        title_height = surface_y - y
        self.move(x + width - title_height // 2, y + title_height // 2)
        self.press()
        self.release()

    def request_maximise(self):
        self.on_our_window("w.setMaximize(true, true);")

    def request_fullscreen(self):
        """KWin sends the program the full-screen configure at once; the program refuses
        it at once, with nothing of ours to make it paint (KWinFrame's full-screen test)."""
        self.on_our_window("w.fullScreen = true;")

    def request_resize(self, width, height):
        """Asks for a client area of width x height: KWin's frame around it."""
        x, y, frame_width, frame_height = self.frame()
        _, _, client_width, client_height = self.window()
        self.on_our_window(
            f"w.frameGeometry = {{x: {x}, y: {y}, width: {width + frame_width - client_width}, "
            f"height: {height + frame_height - client_height}}};")

    def client_size(self):
        _, _, width, height = self.our_window()["surface"]
        return width, height


class KWinFrame(DesktopTestCase):
    """What KWin makes of the window: its own frame around a surface of the fixed size."""

    make_driver = KWinDesktop

    def test_kwin_draws_the_frame_around_the_client_area_alone(self):
        for case, env in FRAME_SWITCHES.items():
            with self.subTest(case):
                self.start(dict(env, WAYLAND_DEBUG="client"))
                frame = self.driver.frame()
                surface = self.driver.window()
                self.assertEqual(surface[2:], LAYOUT_96["client"], "the surface holds a frame")
                # Breeze's title bar above the client area, and its border beside
                # and below it, as wide as this KWin's row says (none on 5.27 and 6.7).
                border = self.driver.row["border"]
                self.assertEqual((frame[0] + border, frame[2] - 2 * border),
                                 (surface[0], surface[2]), frame)
                self.assertLess(frame[1], surface[1], f"no title bar in {frame}")
                self.assertEqual(frame[1] + frame[3] - border, surface[1] + surface[3], frame)
                assert_the_compositor_draws_the_frame(self, self.output())

    def test_kwin_offers_neither_maximise_nor_resize(self):
        self.start()
        window = self.driver.our_window()
        self.assertFalse(window["maximizable"], window)
        self.assertFalse(window["resizeable"], window)
        self.assertTrue(window["closeable"], window)

    def test_the_window_menu_closes_with_status_0(self):
        program = self.start()
        self.driver.keys(KEY_LEFTALT, KEY_F3)
        # KWin's menu opens below the title bar, over the pictures.
        wait_until("KWin's window menu", lambda: self.shot() != expected_client(STOPPED))
        self.driver.keys(KEY_C)  # its "Close"
        self.assertEqual(self.wait_exit(program), 0)

    def test_fullscreen_is_refused_at_once_and_the_frame_stays_in_place(self):
        """As on X11: the window keeps its normal state, its frame and its place. KWin
        applies a state at the program's commit, so the program must commit after the
        full-screen configure without a paint of ours; then a paint changes nothing."""
        self.start({"WAYLAND_DEBUG": "client"})
        before = self.driver.frame()
        self.driver.request_fullscreen()
        wait_until("the program's commit after KWin's full-screen configure",
                   lambda: committed_after_a_configure_of(OUTPUT_SIZE, self.output()))
        for moment in ("answered", "after a paint"):
            with self.subTest(moment):
                window = self.driver.our_window()
                self.assertFalse(window["fullScreen"], window)
                self.assertEqual(tuple(window["frame"]), before, "the frame moved or went")
                self.assertEqual(self.driver.client_size(), LAYOUT_96["client"])
                self.confirm(STOPPED)  # a right press: the program paints its down look


def committed_after_a_configure_of(size, wayland_debug_log):
    """Whether the program acknowledged a configure and committed after the first
    xdg_toplevel configure of this size (libwayland writes an object as name@id, newer
    releases as name#id)."""
    configure = re.compile(rf"xdg_toplevel[@#]\d+\.configure\({size[0]}, {size[1]},")
    ack = re.compile(r"-> xdg_surface[@#]\d+\.ack_configure\(")
    commit = re.compile(r"-> wl_surface[@#]\d+\.commit\(\)")
    lines = wayland_debug_log.splitlines()
    sized = [i for i, line in enumerate(lines) if configure.search(line)]
    acks = [i for i in range(sized[0], len(lines)) if ack.search(lines[i])] if sized else []
    return bool(acks) and any(commit.search(line) for line in lines[acks[0]:])


class Desktop(checks.DesktopChecks, unittest.TestCase):
    make_driver = KWinDesktop


if __name__ == "__main__":
    checks.main(wayland_desktop.add_arguments("kde-wayland"))
