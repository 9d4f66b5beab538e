"""Runs svoya-knopka natively on a headless weston of its own and watches it.

A Compositor is one weston with the headless backend and the pixman renderer,
its own XDG_RUNTIME_DIR and socket, the debug protocols on (for
weston-screenshooter) and no idle blanking. Our module fifo-seat.so adds a
seat whose pointer is driven by lines written to a FIFO and answers "views"
with the mapped windows: their place, size, activation and maximised state
(see fifo_seat.c). Screenshots of the whole output come from
weston-screenshooter and are compared pixel for pixel with what the program
must paint, as the X11 tests do (harness.py gives the pictures and the
expected client area).

The program is started with neither DISPLAY nor QT_QPA_PLATFORM: it must
choose Wayland by itself and cannot fall back to X11.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from harness import WAIT, WaitTimeout, read_ppm, wait_until  # noqa: E402

OUTPUT_SIZE = (800, 600)
SOCKET = "knopka-wayland-0"

# The desktop shell's background and panel stay out of the screenshots'
# way, and no on-screen keyboard is started.
LSAN_SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")

# No start-up fade: weston 14's desktop shell leaves the fade's transparent
# surface over the output for a while after start, and it took the first
# press in 3 to 4 of 8 runs.
WESTON_INI = """\
[shell]
startup-animation=none
panel-position=none
background-color=0xff305070
locking=false
[input-method]
path=
"""


class View:
    """One mapped window as the compositor sees it."""

    def __init__(self, line):
        x, y, width, height, focused, maximized, pid, title = line.split(" ", 7)
        self.x, self.y, self.width, self.height = int(x), int(y), int(width), int(height)
        self.activated = focused == "1"
        self.maximized = maximized == "1"
        self.pid, self.title = int(pid), title

    @property
    def geometry(self):
        return (self.x, self.y, self.width, self.height)

    def __repr__(self):
        return (f"<View {self.title!r} {self.width}x{self.height}+{self.x}+{self.y}"
                f"{' activated' if self.activated else ''}{' maximized' if self.maximized else ''}>")


class CannotStart(Exception):
    """weston itself cannot run here (no headless backend, no renderer, ...)."""


class Compositor:
    def __init__(self):
        self.tmp = tempfile.mkdtemp(prefix="knopka-wayland-")
        self.processes = []
        self.sequence = 0
        self.programs_started = 0
        self.fifo = None
        self.weston = None
        self.runtime = self.private_dir("runtime")
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.tmp,
            "LANG": "C.UTF-8",
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": self.private_dir("config"),
            "XDG_CACHE_HOME": self.private_dir("cache"),
            "WAYLAND_DISPLAY": SOCKET,
            # A sanitizer build's findings end it with their own status, as on X11,
            # with the losses of fontconfig's own listed in lsan.supp left alone.
            **harness.SANITIZER_ENV,
            "LSAN_OPTIONS": f"suppressions={LSAN_SUPPRESSIONS}:print_suppressions=0",
        }

    def private_dir(self, name):
        path = os.path.join(self.tmp, name)
        os.makedirs(path, mode=0o700, exist_ok=True)
        return path

    def read_log(self, name):
        return harness.Display.read_log(self, name)

    def spawn(self, args, log_name, env=None, **options):
        return harness.Display.spawn(self, args, log_name, env=env, **options)

    def start(self):
        harness._live_displays.add(self)
        if not shutil.which("weston"):
            raise CannotStart("weston is not installed")
        self.input = os.path.join(self.tmp, "seat.fifo")
        self.reply = os.path.join(self.tmp, "views")
        os.mkfifo(self.input, 0o600)
        config = os.path.join(self.tmp, "weston.ini")
        with open(config, "w") as f:
            f.write(WESTON_INI)
        env = dict(self.env, FIFO_SEAT_INPUT=self.input, FIFO_SEAT_REPLY=self.reply)
        self.weston = self.spawn(
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--debug",
             "--idle-time=0", f"--socket={SOCKET}", f"--config={config}",
             f"--width={OUTPUT_SIZE[0]}", f"--height={OUTPUT_SIZE[1]}",
             f"--modules={module()}"],
            "weston.log", env=env)
        socket = os.path.join(self.runtime, SOCKET)
        deadline = time.monotonic() + WAIT
        while not os.path.exists(socket):
            if self.weston.poll() is not None:
                log = self.read_log("weston.log")
                # Our module failing is our fault, not the machine's.
                if "fifo-seat" in log:
                    raise RuntimeError(f"weston ended while loading fifo-seat: {log}")
                raise CannotStart(f"weston ended with {self.weston.returncode}: {log[-1500:]}")
            if time.monotonic() > deadline:
                raise WaitTimeout(f"weston made no socket: {self.read_log('weston.log')}")
            time.sleep(harness.POLL)
        # Opened for writing only now: the module holds the FIFO's read end.
        self.fifo = open(self.input, "w", buffering=1)
        wait_until("the desktop shell", lambda: self.views() is not None)

    def close(self):
        harness._live_displays.discard(self)
        if self.fifo:
            self.fifo.close()
            self.fifo = None
        for process in reversed(self.processes):
            harness._stop(process)
        self.processes.clear()
        shutil.rmtree(self.tmp, ignore_errors=True)

    # --- The seat ---------------------------------------------------------

    def send(self, *lines):
        self.fifo.write("".join(line + "\n" for line in lines))

    def views(self):
        """The mapped windows, topmost first, once the compositor has answered."""
        return self.state()[1]

    def grabbed(self):
        """Whether the shell holds the pointer for a move or a resize."""
        return self.state()[0]

    def state(self):
        self.sequence += 1
        token = str(self.sequence)
        self.send(f"views {token}")

        def answered():
            try:
                with open(self.reply, encoding="utf-8") as f:
                    lines = f.read().splitlines()
            except FileNotFoundError:
                return None
            return lines if lines and lines[0].split()[0] == token else None

        if self.weston.poll() is not None:
            raise RuntimeError(f"weston ended: {self.read_log('weston.log')}")
        lines = wait_until("the compositor's list of windows", answered)
        return lines[0].split()[1] == "1", [View(line) for line in lines[1:]]

    def view(self, title, pid=None):
        """The one mapped window of this title (and process), or None."""
        found = [v for v in self.views() if v.title == title and pid in (None, v.pid)]
        assert len(found) <= 1, found
        return found[0] if found else None

    def move_pointer(self, x, y):
        self.send(f"motion {x} {y}")

    def press(self, x, y, mouse=1):
        self.send(f"motion {x} {y}", f"button {mouse} 1")

    def release(self, mouse=1):
        self.send(f"button {mouse} 0")

    def drag(self, start, end, steps=4, before_moving=None):
        """Presses at start, calls before_moving if given, moves to end in steps, releases."""
        (x0, y0), (x1, y1) = start, end
        self.press(x0, y0)
        if before_moving:
            before_moving()
        for i in range(1, steps + 1):
            self.move_pointer(x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
        self.release()

    def place(self, title, x, y):
        self.send(f"place {title} {x} {y}")
        wait_until(f"{title!r} at {x}, {y}",
                   lambda: (v := self.view(title)) is not None and (v.x, v.y) == (x, y))

    # --- Screenshots ------------------------------------------------------

    def capture(self, left, top, width, height):
        """A screenshot of a rectangle of the output."""
        folder = tempfile.mkdtemp(dir=self.tmp)
        try:
            result = subprocess.run(["weston-screenshooter"], cwd=folder, env=self.env,
                                    capture_output=True, timeout=WAIT)
            shots = os.listdir(folder)
            if result.returncode != 0 or len(shots) != 1:
                raise RuntimeError(f"weston-screenshooter failed ({result.returncode}, {shots}): "
                                   f"{result.stderr.decode(errors='replace')}")
            ppm = subprocess.run(["convert", os.path.join(folder, shots[0]), "-crop",
                                  f"{width}x{height}+{left}+{top}", "+repage", "-depth", "8",
                                  "ppm:-"], check=True, capture_output=True, timeout=WAIT).stdout
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        image = read_ppm(ppm)
        if (image.width, image.height) != (width, height):
            raise RuntimeError(f"asked for {width}x{height}, got {image}")
        return image

    # --- Programs ---------------------------------------------------------

    def start_program(self, args, log_name, env=None):
        """Starts a client of this compositor, with env added to the environment."""
        return self.spawn(args, log_name, env=dict(self.env, **(env or {})))

    def start_ours(self, env=None):
        """Starts a run of our program (harness.spawn_in_own_folder), with env added to
        the environment; judge its end with assert_ended."""
        self.programs_started += 1
        return harness.spawn_in_own_folder(self, [harness.Config.program],
                                           self.programs_started, dict(self.env, **(env or {})))

    def output_of(self, process):
        return harness.Display.read_log(self, process.log_name, None)

    def assert_ended(self, process, expected=0):
        harness.assert_ended(f"the program on weston ({process.log_name})", process.returncode,
                             self.output_of(process), expected, process.folder,
                             process.program)


class CompositorTestCase(unittest.TestCase):
    """One weston for the whole class, skipped only where weston cannot run at all."""

    @classmethod
    def setUpClass(cls):
        cls.compositor = Compositor()
        cls.addClassCleanup(cls.compositor.close)
        try:
            cls.compositor.start()
        except CannotStart as e:
            raise unittest.SkipTest(f"weston cannot start on this machine: {e}") from None


def main():
    """Entry: harness.main()'s arguments with --module, the fifo-seat.so to load, and
    --qt-version, the version of the Qt the program was built on."""

    def add_module(parser):
        parser.add_argument("--module", required=True, help="the fifo-seat.so weston module")
        parser.add_argument("--qt-version", required=True, help="the Qt the program is built on")

    harness.main(add_module)


def module():
    return os.path.abspath(harness.Config.args.module)


def qt_workaround_applies(name):
    """Whether the entry of backend/qt/QtWorkarounds.h whose flag is name applies to the
    program's Qt, read from the entry's guard as CMake reads it."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "backend",
                          "qt", "QtWorkarounds.h")
    with open(source) as f:
        guard = re.search(rf"bool {name} = (InQt|FromQt)\(([0-9, ]+)\)", f.read())
    numbers = [int(n) for n in guard.group(2).split(",")]
    version = tuple(int(n) for n in harness.Config.args.qt_version.split("."))
    below = tuple(numbers[3:6]) if guard.group(1) == "InQt" else None
    return tuple(numbers[:3]) <= version and (below is None or version < below)
