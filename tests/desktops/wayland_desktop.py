"""What the drivers of the Wayland desktops that draw the frame themselves (KDE
Plasma's KWin, sway) have in common: a private folder and processes, the real
input through desktop_input (see desktop_input.c), the program and another
client to take the activation.

The program is started with neither DISPLAY nor QT_QPA_PLATFORM: it must
choose Wayland by itself and cannot fall back to X11.
"""

import os
import re
import select
import shutil
import subprocess
import tempfile
import time
import unittest

import checks  # first: it makes the e2e harness importable
import harness
from harness import STOPPED, WAIT, WaitTimeout, wait_until

OUTPUT_SIZE = (1024, 768)
# evdev key codes
KEY_LEFTALT, KEY_F4 = 56, 62


# Each environment a user may start the program in: where the compositor draws
# frames, Qt asks it to in both.
FRAME_SWITCHES = {
    "no switch": {},
    "Qt's own frame switched off": {"QT_WAYLAND_DISABLE_WINDOWDECORATION": "1"},
}

# How WAYLAND_DEBUG names an object: interface@id, or interface#id from libwayland 1.23 on.
OBJECT_ID = r"[@#]\d+"

# zxdg_toplevel_decoration_v1's modes, as WAYLAND_DEBUG=client shows its configure events.
CLIENT_SIDE, SERVER_SIDE = 1, 2
_DECORATION_CONFIGURE = re.compile(rf"zxdg_toplevel_decoration_v1{OBJECT_ID}\.configure\((\d+)\)")


_DECORATION_REQUEST = re.compile(
    rf"-> zxdg_toplevel_decoration_v1{OBJECT_ID}\.(set_mode\(\d\)|unset_mode\(\))")


def decoration_modes(wayland_debug_log):
    """The frame modes the compositor told the program, in order."""
    return [int(m) for m in _DECORATION_CONFIGURE.findall(wayland_debug_log)]


def decoration_requests(wayland_debug_log):
    """What the program asked of the frame, in order: "set_mode(N)" or "unset_mode()",
    the compositor's choice (Qt 6.4 asks that)."""
    return _DECORATION_REQUEST.findall(wayland_debug_log)


def assert_the_compositor_draws_the_frame(test, wayland_debug_log):
    """The program asked for the compositor's frame, or left it the choice, and the
    compositor chose to draw it."""
    requests = decoration_requests(wayland_debug_log)
    test.assertTrue(requests, "the program asked nothing of the frame")
    test.assertNotIn(f"set_mode({CLIENT_SIDE})", requests)
    modes = decoration_modes(wayland_debug_log)
    test.assertEqual(modes[-1:], [SERVER_SIDE], f"the compositor's last word on the frame: {modes}")


def program_version(command, pattern):
    """The version a program prints (command, e.g. ["sway", "--version"]) as a tuple of
    numbers, read with pattern's first group; None where it prints none."""
    try:
        out = subprocess.run(command, capture_output=True, timeout=WAIT)
    except (OSError, subprocess.TimeoutExpired):
        return None
    found = re.search(pattern, (out.stdout + out.stderr).decode(errors="replace"))
    return tuple(int(n) for n in found.group(1).split(".")) if found else None


def row_for(rows, version):
    """Of rows keyed by the version each was first measured on, the one for version: the
    newest at or below it (a newer release keeps the newest row until it needs its own)."""
    fitting = [key for key in rows if key <= version]
    if not fitting:
        raise unittest.SkipTest(f"version {'.'.join(map(str, version))} is older than any "
                                f"measured: {sorted(rows)}")
    return rows[max(fitting)]


class InputClient:
    """desktop_input, a Wayland client of the compositor giving it a pointer and a keyboard."""

    def __init__(self, desktop, env):
        self.desktop = desktop
        self.sequence = 0
        log = open(os.path.join(desktop.tmp, "input.log"), "wb")
        self.process = subprocess.Popen(
            [harness.Config.args.input, str(OUTPUT_SIZE[0]), str(OUTPUT_SIZE[1])],
            env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log,
            start_new_session=True, preexec_fn=harness._die_with_parent)
        log.close()
        desktop.processes.append(self.process)
        self.expect("ready")

    def expect(self, line):
        """Waits for desktop_input to write this line."""
        deadline = time.monotonic() + WAIT
        out = self.process.stdout
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([out], [], [], left)[0]:
                raise WaitTimeout(f"desktop_input did not answer {line!r}")
            got = out.readline().decode().strip()
            if not got:
                raise RuntimeError(f"desktop_input ended: {self.desktop.read_log('input.log')}")
            if got == line:
                return

    def send(self, *commands):
        """Sends the commands and returns once the compositor has handled them."""
        self.sequence += 1
        token = f"done{self.sequence}"
        self.process.stdin.write("".join(c + "\n" for c in (*commands, f"sync {token}")).encode())
        self.process.stdin.flush()
        self.expect(token)


class WaylandDesktop:
    """A compositor of our own with its folder, its processes and our input client."""

    name = None  # what the desktop is, for messages
    slug = None  # its CTest name
    # Another client that takes the activation as it maps, and its title.
    other_client, other_title = "weston-simple-shm", "simple-shm"

    def __init__(self):
        self.tmp = tempfile.mkdtemp(prefix=f"knopka-{self.slug}-")
        self.processes = []
        self.input = None
        self.other = None  # the other client of activate_other_window()
        self.held = set()
        self.programs_started = 0

    # harness.Display's process handling, on our folder.
    def private_dir(self, name):
        path = os.path.join(self.tmp, name)
        os.makedirs(path, mode=0o700, exist_ok=True)
        return path

    def read_log(self, name, tail=4000):
        return harness.Display.read_log(self, name, tail)

    def spawn(self, args, log_name, env=None, **options):
        return harness.Display.spawn(self, args, log_name, env=env, **options)

    def close(self):
        harness._live_displays.discard(self)
        if self.input:
            self.input.process.stdin.close()
        for process in reversed(self.processes):
            harness._stop(process)
        self.processes.clear()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def wait_for_socket(self, compositor, log_name, socket, cannot_start):
        """Waits for the compositor's socket; raises cannot_start(reason) if it ends first."""
        deadline = time.monotonic() + WAIT
        while not os.path.exists(socket):
            if compositor.poll() is not None:
                raise cannot_start(f"it ended with {compositor.returncode}: "
                                   f"{self.read_log(log_name, 1500)}")
            if time.monotonic() > deadline:
                raise WaitTimeout(f"{self.name} made no socket: {self.read_log(log_name)}")
            time.sleep(harness.POLL)

    # --- Programs -----------------------------------------------------------

    def client_env(self):
        """The environment of a client of the compositor."""
        raise NotImplementedError

    def start_program(self, program, env=None):
        self.end_other_window()
        self.programs_started += 1
        self.let_clients_write(self.private_dir(f"program{self.programs_started}"))
        return harness.spawn_in_own_folder(self, self.client_prefix() + [program],
                                           self.programs_started,
                                           dict(self.client_env(), **(env or {})))

    def output_of(self, process):
        """What a program we started wrote."""
        return self.read_log(process.log_name, None)

    def assert_clean_end(self, process):
        harness.assert_ended(self.name, process.returncode, self.output_of(process),
                             folder=process.folder, program=process.program)

    def client_prefix(self):
        """What a client's command line starts with (sway runs its clients as another user)."""
        return []

    def let_clients_write(self, folder):
        """Makes a folder of ours writable to the clients (sway's run as another user),
        for the core file of one that crashes."""

    def forget(self, process):
        """Ends one of our processes and stops tracking it."""
        harness._stop(process)
        if process in self.processes:
            self.processes.remove(process)

    # --- Input ------------------------------------------------------------

    def move(self, x, y):
        self.input.send(f"motion {x} {y}")

    def press(self, button=1):
        self.held.add(button)
        self.input.send(f"button {button} 1")

    def release(self, button=1):
        self.held.discard(button)
        self.input.send(f"button {button} 0")

    def release_all(self):
        for button in sorted(self.held):
            self.release(button)

    def keys(self, *codes):
        """Presses the keys in turn and lets go of them in reverse: a shortcut."""
        self.input.send(*(f"key {c} 1" for c in codes), *(f"key {c} 0" for c in reversed(codes)))

    def alt_f4(self):
        self.keys(KEY_LEFTALT, KEY_F4)

    def activate_other_window(self):
        """Starts another client, which the compositor activates as it maps; returns it."""
        if not shutil.which(self.other_client):
            raise RuntimeError(f"{self.other_client} is not installed")
        self.end_other_window()
        self.other = self.spawn(self.client_prefix() + [self.other_client], "other.log",
                                env=self.client_env())
        wait_until("the other window to take the activation", self.other_window_active)
        return self.other

    def end_other_window(self):
        """Ends the other client, so that a new run of the program starts alone."""
        if self.other:
            self.forget(self.other)
            self.other = None

    def other_window_active(self):
        raise NotImplementedError


def add_arguments(desktop):
    """The arguments of a desktop's module: --desktop, which names it, and --input,
    the desktop_input client."""

    def add(parser):
        parser.add_argument("--desktop", required=True, choices=[desktop])
        parser.add_argument("--input", required=True, help="the desktop_input client")

    return add


class DesktopTestCase(unittest.TestCase):
    """Checks of one desktop's own: one compositor for the class (make_driver()), a
    fresh run of the program for each test, in the environment it gives start()."""

    # The shared checks' ways of seeing and touching the window.
    shot = checks.DesktopChecks.shot
    wait_for_looks = checks.DesktopChecks.wait_for_looks
    at = checks.DesktopChecks.at
    press_on = checks.DesktopChecks.press_on
    confirm = checks.DesktopChecks.confirm

    @classmethod
    def make_driver(cls):
        raise NotImplementedError("a desktop's test class makes its driver")

    @classmethod
    def setUpClass(cls):
        cls.driver = cls.make_driver()
        cls.addClassCleanup(cls.driver.close)
        cls.driver.start()

    @property
    def client(self):
        """The client area where the compositor shows it now."""
        return self.driver.window()

    program = None

    def start(self, env=None):
        """Runs the program, after ending the run this test started before (a case of a
        table before the next); returns it once its window shows the looks at start."""
        if self.program:
            self.driver.forget(self.program)
        program = self.driver.start_program(harness.Config.program, env)
        self.addCleanup(self.end, program)
        self.program = program
        self.wait_for_looks(STOPPED, "the looks at start")
        return program

    def end(self, program):
        self.driver.release_all()
        self.driver.forget(program)
        self.driver.assert_clean_end(program)

    def output(self):
        return self.driver.output_of(self.program)

    def wait_exit(self, program):
        try:
            return program.wait(WAIT)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not end: {self.output()[-2000:]}") from None
