"""The desktop checks on sway 1.7: headless, drawn with pixman, with a config
of its own that keeps sway's defaults but for the output and the background.

sway refuses to run as root, so it and its clients (the program, the other
window) run as nobody, in a folder of their own that nobody can read; the
program is copied there, since the build tree may lie where nobody cannot
reach it. Our own tools run as ourselves and reach sway's sockets anyway:
input through wlroots' virtual pointer and keyboard (desktop_input; swaymsg's
seat cursor commands lose releases on a seat without a pointer), screenshots
through grim, what sway knows of the windows, and the requests, through
swaymsg.

What sway does with a window of a fixed size: it opens it floating, at its
size, with sway's title bar (the caption and no buttons) and a 2-pixel
border. Told to tile, to go fullscreen or to take another size, it keeps the
surface at its size and centres it in a container of the new size; a
container smaller than the surface cuts the window off.
"""

import glob
import json
import os
import pwd
import shutil
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True

import harness  # noqa: E402  (wayland_desktop puts tests/e2e on the path)
import wayland_desktop  # noqa: E402
from harness import CAPTION, WAIT, read_ppm, wait_until  # noqa: E402
from wayland_desktop import OUTPUT_SIZE, InputClient, WaylandDesktop  # noqa: E402

USER = "nobody"

# sway's default bindings stay; the background is a plain grey, so that the
# frame stands out on the screenshots, and Xwayland is not started.
CONFIG = f"""\
output HEADLESS-1 resolution {OUTPUT_SIZE[0]}x{OUTPUT_SIZE[1]} position 0 0 bg #707070 solid_color
xwayland disable
set $mod Mod4
bindsym $mod+Shift+q kill
"""

# evdev key codes of sway's close shortcut, $mod+Shift+q.
KEY_LEFTMETA, KEY_LEFTSHIFT, KEY_Q = 125, 42, 16

# What the README says sway users meet where another desktop has a close button.
NO_CLOSE_BUTTON = ("sway's title bar has no buttons: a window is closed with sway's kill "
                   "command, $mod+Shift+q by default")


# A cursor theme whose every pointer is one transparent pixel: sway's
# headless output draws the pointer into the picture grim takes.
CURSOR_THEME = "knopka-invisible"
CURSOR_NAMES = ("default", "left_ptr", "arrow", "top_left_arrow", "pointer", "hand2", "text",
                "xterm", "grabbing", "move", "fleur")
XCURSOR_IMAGE, CURSOR_SIZE = 0xFFFD0002, 24


def write_invisible_cursor_theme(icons):
    """An Xcursor theme under icons: one 1x1 transparent image in each file."""
    little = lambda *values: b"".join(v.to_bytes(4, "little") for v in values)  # noqa: E731
    header, toc_entry = 16, 12
    image = little(36, XCURSOR_IMAGE, CURSOR_SIZE, 1, 1, 1, 0, 0, 0) + little(0)
    data = b"Xcur" + little(header, 0x10000, 1) + little(XCURSOR_IMAGE, CURSOR_SIZE,
                                                          header + toc_entry) + image
    folder = os.path.join(icons, CURSOR_THEME, "cursors")
    os.makedirs(folder)
    for name in CURSOR_NAMES:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    for path in (icons, os.path.join(icons, CURSOR_THEME), folder):
        os.chmod(path, 0o755)


class SwayDesktop(WaylandDesktop):
    name = "sway"
    # weston-simple-shm never maps here: sway holds both of its buffers.
    other_client, other_title = "weston-flower", "Flower"

    def start(self):
        harness._live_displays.add(self)
        if not shutil.which("sway"):
            raise unittest.SkipTest("sway is not installed")
        try:
            user = pwd.getpwnam(USER)
        except KeyError:
            raise unittest.SkipTest(f"sway refuses root and there is no user {USER}") from None
        # nobody reaches what it needs in our folder, and owns its runtime folder and home.
        os.chmod(self.tmp, 0o755)
        self.runtime = self.private_dir("runtime")
        self.home = self.private_dir("home")
        for folder in (self.runtime, self.home):
            os.chown(folder, user.pw_uid, user.pw_gid)
        self.bin = os.path.join(self.tmp, "bin")
        os.makedirs(self.bin, mode=0o755)
        config = os.path.join(self.tmp, "sway.config")
        with open(config, "w") as f:
            f.write(CONFIG)
        os.chmod(config, 0o644)
        icons = os.path.join(self.tmp, "icons")
        write_invisible_cursor_theme(icons)
        self.base_env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "LANG": "C.UTF-8",
            "XDG_RUNTIME_DIR": self.runtime,
            # sway's pointer and the one the program sets, both not drawn.
            "XCURSOR_PATH": icons,
            "XCURSOR_THEME": CURSOR_THEME,
            "XCURSOR_SIZE": str(CURSOR_SIZE),
        }
        self.sway = self.spawn(
            self.client_prefix() + ["sway", "--config", config], "sway.log",
            env=dict(self.base_env, WLR_BACKENDS="headless", WLR_RENDERER="pixman",
                     WLR_LIBINPUT_NO_DEVICES="1", WLR_HEADLESS_OUTPUTS="1"))

        def cannot_start(reason):
            return unittest.SkipTest(f"sway cannot start on this machine: {reason}")

        started = time.monotonic()
        wait_until("sway's sockets", lambda: self.sockets() or self.ended(cannot_start))
        self.display, self.ipc = self.sockets()
        wait_until("sway's output", self.output_ready)
        self.start_up_time = time.monotonic() - started
        self.input = InputClient(self, self.tool_env())

    def sockets(self):
        """(the Wayland socket's name, the IPC socket's path) once sway has made both."""
        displays = [os.path.basename(p) for p in glob.glob(os.path.join(self.runtime, "wayland-*"))
                    if not p.endswith(".lock")]
        ipcs = glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock"))
        return (displays[0], ipcs[0]) if len(displays) == 1 and len(ipcs) == 1 else None

    def ended(self, cannot_start):
        if self.sway.poll() is not None:
            raise cannot_start(f"it ended with {self.sway.returncode}: "
                               f"{self.read_log('sway.log', 1500)}")
        return None

    def output_ready(self):
        return any(o["name"] == "HEADLESS-1" and o["active"] for o in self.swaymsg("-t", "get_outputs"))

    def client_prefix(self):
        return ["setpriv", f"--reuid={USER}", "--regid=nogroup", "--clear-groups",
                "--inh-caps=-all"]

    def client_env(self):
        return dict(self.base_env, WAYLAND_DISPLAY=self.display,
                    DBUS_SESSION_BUS_ADDRESS="disabled:")

    def tool_env(self):
        """The environment of our own tools: root, reaching sway's sockets by path."""
        return dict(self.base_env, HOME=self.tmp, WAYLAND_DISPLAY=self.display)

    def start_program(self, program, env=None):
        copy = os.path.join(self.bin, os.path.basename(program))
        if not os.path.exists(copy):
            shutil.copyfile(program, copy)
            os.chmod(copy, 0o755)
        return super().start_program(copy, env)

    # --- sway's IPC and screenshots -------------------------------------------

    def swaymsg(self, *args, check=True):
        result = subprocess.run(["swaymsg", "--raw", "--socket", self.ipc, *args],
                                env=self.tool_env(), capture_output=True, timeout=WAIT)
        if check and result.returncode != 0:
            raise RuntimeError(f"swaymsg {args} failed with {result.returncode}: "
                               f"{result.stdout.decode(errors='replace')}"
                               f"{result.stderr.decode(errors='replace')}")
        return json.loads(result.stdout) if result.stdout.strip() else None

    def views(self):
        """Every window in sway's tree, tiled, floating or fullscreen."""
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(self.swaymsg("-t", "get_tree"))
        return found

    def our_window(self):
        found = [v for v in self.views() if v.get("name") == CAPTION]
        assert len(found) <= 1, found
        return found[0] if found else None

    def other_window_active(self):
        return any(v.get("name") == self.other_title and v["focused"] for v in self.views())

    def window_active(self):
        view = self.our_window()
        return bool(view and view["focused"])

    def command(self, criteria_command):
        """A sway command on our window."""
        replies = self.swaymsg(f'[title="^{CAPTION}$"] {criteria_command}')
        if not all(r.get("success") for r in replies):
            raise RuntimeError(f"sway refused {criteria_command!r}: {replies}")

    def screenshot(self):
        out = subprocess.run(["grim", "-t", "ppm", "-"], env=self.tool_env(),
                             capture_output=True, timeout=WAIT)
        if out.returncode != 0:
            raise RuntimeError(f"grim failed: {out.stderr.decode(errors='replace')}")
        return read_ppm(out.stdout)

    # --- The driver's interface ---------------------------------------------

    @staticmethod
    def surface_rect(view):
        """Where the surface lies: centred in the container's content area, as sway
        centres a surface smaller than its container, and never left of or above it."""
        rect, content, surface = view["rect"], view["window_rect"], view["geometry"]
        x = rect["x"] + content["x"] + max(0, (content["width"] - surface["width"]) // 2)
        y = rect["y"] + content["y"] + max(0, (content["height"] - surface["height"]) // 2)
        return x, y, surface["width"], surface["height"]

    def window(self):
        """The client area, once sway has drawn its title bar around it (the
        server-side decoration Qt asks for) and its place has settled."""
        last = [None]

        def settled():
            view = self.our_window()
            now = view and view["border"] == "normal" and self.surface_rect(view)
            stable = now is not None and now == last[0]
            last[0] = now
            return now if stable else None

        return wait_until("the program's window", settled)

    def frame(self):
        """The window with sway's title bar and border, (x, y, width, height)."""
        view = self.our_window()
        rect, title = view["rect"], view["deco_rect"]
        if view["type"] == "floating_con":
            # A floating container's title bar lies above its rect.
            return rect["x"], rect["y"] - title["height"], rect["width"], \
                rect["height"] + title["height"]
        return rect["x"], rect["y"], rect["width"], rect["height"]

    def press_close_button(self):
        raise unittest.SkipTest(NO_CLOSE_BUTTON)

    def alt_f4(self):
        """sway's close shortcut, $mod+Shift+q (Alt+F4 is bound to nothing)."""
        self.keys(KEY_LEFTMETA, KEY_LEFTSHIFT, KEY_Q)

    def really_alt_f4(self):
        super().alt_f4()

    def kill(self):
        """sway's kill command, which the close shortcut runs."""
        self.command("kill")

    def request_maximise(self):
        """sway has no maximised state: a tiled window takes what its workspace has."""
        self.command("floating disable")

    def request_fullscreen(self):
        self.command("fullscreen enable")

    def request_resize(self, width, height):
        self.command(f"resize set width {width} px height {height} px")

    def client_size(self):
        geometry = self.our_window()["geometry"]
        return geometry["width"], geometry["height"]


if __name__ == "__main__":
    wayland_desktop.main()
