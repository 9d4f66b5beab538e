"""The desktop checks on sway (1.7, 1.10, 1.12): headless, drawn with pixman,
with a config of its own that keeps sway's defaults but for the output and
the background.

sway refuses to run as root, so under root it and its clients (the program,
the other window) run as nobody, in a folder of ours that nobody can read;
the program is copied there, since the build tree may lie where nobody
cannot reach it. Our own tools run as ourselves and reach sway's sockets:
input through wlroots' virtual pointer and keyboard (desktop_input; swaymsg's
seat cursor commands lose releases on a seat without a pointer), screenshots
through grim, what sway knows of the windows, and the requests, through
swaymsg.

What sway does with a window of a fixed size: it opens it floating, at its
size, with sway's title bar (the caption and no buttons) and a 2-pixel
border. Told to tile, to go fullscreen or to take another size, it keeps the
surface at its size in a container of the new size, centred (sway 1.10 and 1.12
put a tiled one at its container's top left); a container smaller than the
surface cuts the window off. What differs from one sway to the next is a row
of SWAY_VERSIONS.
"""

import glob
import json
import math
import os
import pwd
import re
import shutil
import subprocess
import time
import unittest

import checks  # first: it makes the e2e harness importable
import harness
import wayland_desktop
from harness import CAPTION, LAYOUT_96, STOPPED, WAIT, read_ppm, wait_until
from wayland_desktop import (FRAME_SWITCHES, OBJECT_ID, OUTPUT_SIZE, DesktopTestCase,
                             InputClient, WaylandDesktop, assert_the_compositor_draws_the_frame)

USER = "nobody"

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


# sway's default bindings stay; the background is a plain grey, so that the
# frame stands out on the screenshots, and Xwayland is not started. The seat's
# pointer takes the invisible theme: sway draws it from that theme, its own
# and the shapes a client names through the cursor-shape protocol (Qt 6.8 on
# sway 1.10), where a client's own cursor theme no longer counts.
CONFIG = f"""\
output HEADLESS-1 resolution {OUTPUT_SIZE[0]}x{OUTPUT_SIZE[1]} position 0 0 bg #707070 solid_color
xwayland disable
seat seat0 xcursor_theme {CURSOR_THEME} {CURSOR_SIZE}
set $mod Mod4
bindsym $mod+Shift+q kill
"""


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


def shows_looks(client):
    """Whether each button's place in a client screenshot shows one of its looks."""
    return all(
        any(client.crop(left, top, harness.PICTURE_SIZE, harness.PICTURE_SIZE)
            == harness.picture(button, look) for look in harness.LOOKS)
        for button in harness.BUTTONS
        for left, top, _, _ in [harness.LAYOUT_96[button]])


# What differs between the sways measured, by the version each row was first
# measured on; a later sway takes the newest row at or below it.
SWAY_VERSIONS = {
    # Debian 12. Every surface smaller than its container is centred in it.
    (1, 7): {"at_top_left": ()},
    # Debian 13. A tiled surface smaller than its container lies at its top left,
    # also when that container is made fullscreen; floating ones are centred.
    (1, 10): {"at_top_left": ("tiled", "tiled fullscreen")},
    # Debian testing. A tiled one made fullscreen is centred again.
    (1, 12): {"at_top_left": ("tiled",)},
}


def container_kind(view):
    """What sway's placement of a surface depends on: "tiled" or "floating", and
    "fullscreen" after it where the container is."""
    kind = "tiled" if view["type"] == "con" else "floating"
    return f"{kind} fullscreen" if view.get("fullscreen_mode") else kind


class SwayDesktop(WaylandDesktop):
    name, slug = "sway, Wayland", "sway"
    config = CONFIG
    # weston-simple-shm never maps here: sway holds both of its buffers.
    other_client, other_title = "weston-flower", "Flower"

    def start(self):
        harness._live_displays.add(self)
        if not shutil.which("sway"):
            raise unittest.SkipTest("sway is not installed")
        self.version = wayland_desktop.program_version(["sway", "--version"],
                                                       r"sway version (\d+(?:\.\d+)+)")
        if not self.version:
            raise RuntimeError("sway --version names no version")
        self.row = wayland_desktop.row_for(SWAY_VERSIONS, self.version)
        self.name = f"sway {'.'.join(map(str, self.version))}, Wayland"
        self.user = None
        if os.geteuid() == 0:
            try:
                self.user = pwd.getpwnam(USER)
            except KeyError:
                raise unittest.SkipTest(f"sway refuses root, and there is no user {USER}") \
                    from None
        # The user reaches what it needs in our folder, and owns its runtime folder and home.
        os.chmod(self.tmp, 0o755)
        self.runtime = self.private_dir("runtime")
        self.home = self.private_dir("home")
        if self.user:
            for folder in (self.runtime, self.home):
                os.chown(folder, self.user.pw_uid, self.user.pw_gid)
        self.bin = os.path.join(self.tmp, "bin")
        os.makedirs(self.bin, mode=0o755)
        config = os.path.join(self.tmp, "sway.config")
        with open(config, "w") as f:
            f.write(self.config)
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
        started = time.monotonic()
        self.sway = self.spawn(
            self.client_prefix() + ["sway", "--config", config], "sway.log",
            env=dict(self.base_env, WLR_BACKENDS="headless", WLR_RENDERER="pixman",
                     WLR_LIBINPUT_NO_DEVICES="1", WLR_HEADLESS_OUTPUTS="1"))

        def cannot_start(reason):
            return unittest.SkipTest(f"sway cannot start on this machine: {reason}")

        wait_until("sway's sockets", lambda: self.sockets() or self.ended(cannot_start))
        self.display, self.ipc = self.sockets()
        wait_until("sway's output", self.output_ready)
        self.start_up_time = time.monotonic() - started
        self.input = self.make_input()

    def make_input(self):
        return InputClient(self, self.tool_env())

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
        outputs = self.swaymsg("-t", "get_outputs")
        return any(o["name"] == "HEADLESS-1" and o["active"] for o in outputs)

    def client_prefix(self):
        if not self.user:
            return []
        return ["setpriv", f"--reuid={self.user.pw_uid}", f"--regid={self.user.pw_gid}",
                "--clear-groups", "--inh-caps=-all"]

    def let_clients_write(self, folder):
        if self.user:
            os.chown(folder, self.user.pw_uid, self.user.pw_gid)

    def client_env(self):
        return dict(self.base_env, WAYLAND_DISPLAY=self.display,
                    DBUS_SESSION_BUS_ADDRESS="disabled:")

    def tool_env(self):
        """The environment of our own tools (under root, they reach sway's sockets all the same)."""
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

    def surface_places(self, view):
        """Where the surface may lie: centred in the container's content area, as sway
        centres a surface smaller than its container, never left of or above it (or
        at its top left, where this sway puts a tiled one there). Where the centre
        falls between two pixels, sway's rounding of its own fractional coordinates
        decides: both places are returned."""
        rect, content, surface = view["rect"], view["window_rect"], view["geometry"]
        centred = container_kind(view) not in self.row["at_top_left"]

        def starts(axis, size):
            spare = max(0.0, (content[size] - surface[size]) / 2) if centred else 0
            start = rect[axis] + content[axis] + spare
            return sorted({math.floor(start), math.ceil(start)})

        return [(x, y, surface["width"], surface["height"])
                for x in starts("x", "width") for y in starts("y", "height")]

    def window(self):
        """The client area, once sway has drawn its title bar around it (the
        server-side decoration Qt asks for) and its place has settled; of two
        places, the one that shows a look of each button."""
        last = [None]

        def settled():
            view = self.our_window()
            now = view and view["border"] == "normal" and self.surface_places(view)
            stable = now and now == last[0]
            last[0] = now
            return now if stable else None

        places = wait_until("the program's window", settled)
        if len(places) == 1:
            return places[0]
        # Two places only where the container is larger: there the pictures show.
        return wait_until("the pictures at one of their places", lambda: next(
            (p for p in places if shows_looks(self.screenshot().crop(*p))), None))

    def shown_where_the_tree_says(self):
        """Whether sway shows the pictures where its tree puts the surface: it applies a
        change to the tree when the program has answered it, or after a timeout."""
        places = self.surface_places(self.our_window())
        shot = self.screenshot()
        return any(shows_looks(shot.crop(*p)) for p in places)

    def settle(self):
        """Returns once sway has applied what it was told, where it can be seen: where
        the container is smaller than the surface, sway's border crosses the pictures."""
        content = self.our_window()["window_rect"]
        width, height = LAYOUT_96["client"]
        if content["width"] >= width and content["height"] >= height:
            wait_until("sway to show the window as its tree says", self.shown_where_the_tree_says)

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

    def press_alt_f4(self):
        """Alt+F4 itself, which sway's default bindings leave to the window."""
        super().alt_f4()

    def kill(self):
        """sway's kill command, which the close shortcut runs."""
        self.command("kill")

    def request_maximise(self):
        """sway has no maximised state: a tiled window takes what its workspace has."""
        self.command("floating disable")
        self.settle()

    def request_fullscreen(self):
        self.command("fullscreen enable")
        self.settle()

    def request_resize(self, width, height):
        self.command(f"resize set width {width} px height {height} px")
        self.settle()

    def client_size(self):
        geometry = self.our_window()["geometry"]
        return geometry["width"], geometry["height"]


# What sway is told, and the content area its container then has (width, height):
# larger than the surface in every way, or smaller (sway's floating minimum is
# 75 x 50 with the title bar and border).
CONTAINER_REQUESTS = {
    "tiled": ("floating disable", (1020, 741)),
    "fullscreen": ("fullscreen enable", OUTPUT_SIZE),
    "resized larger": ("resize set width 301 px height 201 px", (297, 174)),
    "resized larger, the centre between pixels": ("resize set width 300 px height 200 px",
                                                  (296, 173)),
    "resized smaller": ("resize set width 101 px height 51 px", (97, 24)),
}


WINDOW_GEOMETRY = re.compile(
    rf"xdg_surface{OBJECT_ID}\.set_window_geometry\((-?\d+), (-?\d+), (\d+), (\d+)\)")
# The window's own surface, as the program makes its xdg_surface (its cursor has another).
WINDOW_SURFACE = re.compile(
    rf"get_xdg_surface\(new id xdg_surface{OBJECT_ID}, wl_surface({OBJECT_ID})\)")


class SwayWindow(DesktopTestCase):
    """What sway makes of the window: its title bar and border, and a container around
    a surface that keeps its size."""

    make_driver = SwayDesktop

    def test_sway_draws_the_frame_around_the_client_area_alone(self):
        for case, env in FRAME_SWITCHES.items():
            with self.subTest(case):
                self.start(dict(env, WAYLAND_DEBUG="client"))
                view = self.driver.our_window()
                self.assertEqual(view["type"], "floating_con", "a fixed size opens floating")
                self.assertEqual(self.driver.client_size(), LAYOUT_96["client"])
                self.assertEqual((view["window_rect"]["width"], view["window_rect"]["height"]),
                                 LAYOUT_96["client"], "the container fits the surface")
                assert_the_compositor_draws_the_frame(self, self.output())

    def test_the_surface_keeps_its_size_in_any_container(self):
        client_width, client_height = LAYOUT_96["client"]
        for case, (command, content) in CONTAINER_REQUESTS.items():
            with self.subTest(case):
                program = self.start({"WAYLAND_DEBUG": "client"})
                self.driver.command(command)
                wait_until(f"sway's container {content}", lambda: (
                    (v := self.driver.our_window()["window_rect"])["width"], v["height"])
                    == content)
                # The size the program answers, whatever size sway configures.
                self.assertEqual(self.geometry_answered(program, content), LAYOUT_96["client"])
                if content[0] >= client_width and content[1] >= client_height:
                    # Shown at the new place once sway has applied the change, for input too.
                    self.wait_for_looks(STOPPED, f"the pictures {case}")
                    self.confirm(STOPPED)
                # Where the container is smaller, sway's border crosses the pictures.
                self.assertEqual(self.driver.client_size(), LAYOUT_96["client"])

    def geometry_answered(self, program, size):
        """The window geometry the program shows sway in answer to its configure of this
        size: the last it set before the window's first commit after the acknowledgement
        (xdg-shell's state is double-buffered: the commit applies it). A right press on
        Play, which shows its down look and clicks nothing, makes the program paint and
        so commit where the configure alone does not (Qt 6.4 keeps its size and paints
        nothing); its corner shows in the smallest container too."""
        configure = re.compile(rf"xdg_toplevel{OBJECT_ID}\.configure\(%d, %d," % size)

        def answered():
            log = self.output()
            surface = WINDOW_SURFACE.search(log)
            found = surface and configure.search(log)
            ack = found and log.find(".ack_configure(", found.end())
            commit = ack and ack > 0 and log.find(f"-> wl_surface{surface.group(1)}.commit()", ack)
            return commit and commit > 0 and WINDOW_GEOMETRY.findall(log[:commit])[-1]

        x, y, _, _ = self.driver.surface_places(self.driver.our_window())[0]
        left, top, _, _ = LAYOUT_96["Play"]
        self.driver.move(x + left + 4, y + top + 4)
        self.driver.press(3)
        try:
            geometry = wait_until(f"the answer to a configure of {size}", answered)
        finally:
            self.driver.release(3)
        _, _, width, height = map(int, geometry)
        return width, height

    def test_the_kill_command_ends_with_status_0(self):
        program = self.start()
        self.driver.kill()
        self.assertEqual(self.wait_exit(program), 0)

    def test_alt_f4_is_bound_to_nothing(self):
        program = self.start()
        self.driver.press_alt_f4()
        self.confirm(STOPPED)
        self.assertIsNone(program.poll(), "Alt+F4 ended the program")


class Desktop(checks.DesktopChecks, unittest.TestCase):
    make_driver = SwayDesktop


if __name__ == "__main__":
    checks.main(wayland_desktop.add_arguments("sway"))
