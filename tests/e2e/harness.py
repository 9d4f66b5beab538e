"""Runs svoya-knopka on a virtual X display of its own and watches it.

A Display is one Xvfb server with a window manager on it. On it a test starts
the real program, moves and presses the real pointer and types with xdotool
(through the XTEST extension), reads window properties with xprop and
xwininfo and takes screenshots of the client area with ImageMagick's import.
Screenshots are compared pixel for pixel with what the program must paint:
the nine pictures decoded by djpeg exactly as the program decodes them, on
the window's background colour.

Every wait polls with a deadline; nothing sleeps in the hope that something
has happened. Every process started here is ended when its Display closes,
also when a test fails or errors; should the tests themselves be killed, a
signal handler or, at the last, the kernel (PR_SET_PDEATHSIG) ends them.

The test files take the paths of the programs and of the pictures on their
command line (see main()); everything after them goes to unittest. CTest runs
them (label e2e); by hand, from the source folder:

    python3 tests/e2e/test_buttons.py --program build/release/svoya-knopka \
        --assets assets [--artefacts /tmp/shots] [Clicks.test_transport_paths]
"""

import argparse
import atexit
import contextlib
import ctypes
import os
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

CAPTION = "Своя кнопка"

# How long any one wait may take. Generous, since the suites run side by side.
WAIT = 15.0
POLL = 0.02

# How often a test of a fault runs its case in one go, to show that it does
# not flake; raise it to hunt one down.
REPEATS = int(os.environ.get("KNOPKA_E2E_REPEATS", 10))

# Qt's default palette (Fusion) gives this button-face colour, which is the
# window's background.
BACKGROUND = (0xEF, 0xEF, 0xEF)

BUTTONS = ("Play", "Pause", "Stop")
LOOKS = {"up": "Up", "down": "Down", "disabled": "Disable"}
PICTURE_SIZE = 40

# Where the buttons lie at 96 DPI, in client coordinates: (left, top, width, height).
LAYOUT_96 = {
    "client": (141, 58),
    "Play": (8, 8, 40, 40),
    "Pause": (48, 8, 40, 40),
    "Stop": (88, 8, 40, 40),
}

# The looks of the three buttons in each transport state, with no press held.
STOPPED = {"Play": "up", "Pause": "disabled", "Stop": "disabled"}
PLAYING = {"Play": "disabled", "Pause": "up", "Stop": "up"}
PAUSED = {"Play": "up", "Pause": "disabled", "Stop": "up"}


# Each click leads to one state, whichever state it starts from.
AFTER_CLICK = {"Play": PLAYING, "Pause": PAUSED, "Stop": STOPPED}


def state_name(looks):
    names = {"Stopped": STOPPED, "Playing": PLAYING, "Paused": PAUSED}
    return next((name for name, state in names.items() if state == looks), str(looks))


def held(looks, button):
    """The looks while a press is held on an available button."""
    assert looks[button] == "up", f"{button} is not available in {looks}"
    return {**looks, button: "down"}


class Config:
    args = None
    program = None
    broken_program = None
    assets = None
    artefacts = None


def main(add_arguments=None):
    """Entry of a test file: its own arguments first, then unittest's.

    A file with arguments of its own adds them with add_arguments(parser) and
    reads them from Config.args; it may then leave --program out."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=add_arguments is None,
                        help="the svoya-knopka executable")
    parser.add_argument("--broken-program", help="the build with a broken picture")
    parser.add_argument("--assets", required=True, help="folder of the nine pictures")
    parser.add_argument("--artefacts", help="folder for screenshots of failures")
    if add_arguments:
        add_arguments(parser)
    args, rest = parser.parse_known_args()
    Config.args = args
    Config.program = args.program and os.path.abspath(args.program)
    Config.broken_program = args.broken_program and os.path.abspath(args.broken_program)
    Config.assets = os.path.abspath(args.assets)
    Config.artefacts = args.artefacts
    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(number, _end_on_signal)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


class WaitTimeout(AssertionError):
    pass


def wait_until(what, probe, timeout=WAIT):
    """Calls probe until it returns something true and returns that; fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise WaitTimeout(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(POLL)


# --- Pixels ---------------------------------------------------------------


class Image:
    """RGB pixels, 8 bits a channel, rows top to bottom."""

    def __init__(self, width, height, pixels):
        assert len(pixels) == width * height * 3, (width, height, len(pixels))
        self.width, self.height, self.pixels = width, height, bytes(pixels)

    @classmethod
    def filled(cls, width, height, colour):
        return cls(width, height, bytes(colour) * (width * height))

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i : i + 3])

    def crop(self, left, top, width, height):
        assert 0 <= left and left + width <= self.width, (left, width, self.width)
        assert 0 <= top and top + height <= self.height, (top, height, self.height)
        rows = []
        for y in range(top, top + height):
            i = (y * self.width + left) * 3
            rows.append(self.pixels[i : i + width * 3])
        return Image(width, height, b"".join(rows))

    def paste(self, other, left, top):
        """A copy of this image with other drawn at left, top, clipped to this image."""
        out = bytearray(self.pixels)
        w = min(other.width, self.width - left)
        for y in range(min(other.height, self.height - top)):
            src = y * other.width * 3
            dst = ((top + y) * self.width + left) * 3
            out[dst : dst + w * 3] = other.pixels[src : src + w * 3]
        return Image(self.width, self.height, out)

    def differing_pixels(self, other):
        """How many pixels differ; both must have one size."""
        assert (self.width, self.height) == (other.width, other.height)
        a, b = self.pixels, other.pixels
        return sum(1 for i in range(0, len(a), 3) if a[i : i + 3] != b[i : i + 3])

    def colours(self):
        return {self.pixels[i : i + 3] for i in range(0, len(self.pixels), 3)}

    def __eq__(self, other):
        return (
            isinstance(other, Image)
            and (self.width, self.height) == (other.width, other.height)
            and self.pixels == other.pixels
        )

    def __repr__(self):
        return f"<Image {self.width}x{self.height}>"

    def save_png(self, path, zoom=1):
        """Writes the image as PNG, each pixel zoom x zoom, for looking at."""
        rows = []
        for y in range(self.height):
            row = self.pixels[y * self.width * 3 : (y + 1) * self.width * 3]
            if zoom > 1:
                row = b"".join(row[i : i + 3] * zoom for i in range(0, len(row), 3))
            rows.extend([b"\0" + row] * zoom)

        def chunk(kind, data):
            body = kind + data
            return len(data).to_bytes(4, "big") + body + zlib.crc32(body).to_bytes(4, "big")

        header = (self.width * zoom).to_bytes(4, "big") + (self.height * zoom).to_bytes(4, "big")
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", header + bytes([8, 2, 0, 0, 0])))
            f.write(chunk(b"IDAT", zlib.compress(b"".join(rows), 9)))
            f.write(chunk(b"IEND", b""))


def read_ppm(data):
    """Reads a binary PPM (P6), 8 or 16 bits a sample, into an Image."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos : pos + 1].isspace():
            pos += 1
        if data[pos : pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end : end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    magic, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    if magic != b"P6":
        raise ValueError(f"not a binary PPM: {magic!r}")
    raster = data[pos + 1 :]
    count = width * height * 3
    if maxval < 256:
        pixels = raster[:count]
        if maxval != 255:
            pixels = bytes(round(v * 255 / maxval) for v in pixels)
    else:
        pixels = bytes(round(int.from_bytes(raster[i : i + 2], "big") * 255 / maxval)
                       for i in range(0, min(len(raster), count * 2) - 1, 2))
    if len(pixels) != count:
        raise ValueError(f"PPM raster too short: {len(pixels)} of {count} bytes")
    return Image(width, height, pixels)


_pictures = {}


def picture(button, look):
    """The picture of one button's look, decoded as the program decodes it."""
    name = f"i{button}{LOOKS[look]}"
    if name not in _pictures:
        path = os.path.join(Config.assets, name + ".jpg")
        out = subprocess.run(["djpeg", "-dct", "float", "-ppm", path], check=True,
                             capture_output=True, timeout=WAIT).stdout
        image = read_ppm(out)
        assert (image.width, image.height) == (PICTURE_SIZE, PICTURE_SIZE), (name, image)
        _pictures[name] = image
    return _pictures[name]


def expected_client(looks, layout=LAYOUT_96):
    """The client area the program must show: background, each picture at its control's top-left."""
    image = Image.filled(*layout["client"], BACKGROUND)
    for button in BUTTONS:
        left, top, _, _ = layout[button]
        image = image.paste(picture(button, looks[button]), left, top)
    return image


def describe(image, layout=LAYOUT_96):
    """Says which look each button region of a client screenshot shows."""
    if (image.width, image.height) != layout["client"]:
        return f"client area is {image.width}x{image.height}, not {layout['client']}"
    parts = []
    for button in BUTTONS:
        left, top, _, _ = layout[button]
        region = image.crop(left, top, PICTURE_SIZE, PICTURE_SIZE)
        matches = [look for look in LOOKS if region == picture(button, look)]
        if matches:
            parts.append(f"{button} {matches[0]}")
        else:
            near = min(LOOKS, key=lambda look: region.differing_pixels(picture(button, look)))
            n = region.differing_pixels(picture(button, near))
            parts.append(f"{button} no look ({n} pixels off {near})")
    background = expected_client(STOPPED, layout)
    margin_off = sum(
        1
        for y in range(image.height)
        for x in range(image.width)
        if not any(layout[b][0] <= x < layout[b][0] + PICTURE_SIZE
                   and layout[b][1] <= y < layout[b][1] + PICTURE_SIZE for b in BUTTONS)
        and image.pixel(x, y) != background.pixel(x, y)
    )
    parts.append(f"{margin_off} background pixels off")
    return ", ".join(parts)


def wait_for_picture(shoot, expected, what, timeout=WAIT, layout=LAYOUT_96, keep=None):
    """Polls shoot() until it returns expected and returns that; fails after timeout,
    describing the last screenshot (and adding what keep(last) says of it)."""
    last = [None]

    def probe():
        last[0] = shoot()
        return last[0] == expected

    try:
        wait_until(what, probe, timeout)
    except WaitTimeout as e:
        kept = keep(last[0]) if keep else ""
        raise AssertionError(f"{e}; last screenshot: {describe(last[0], layout)}{kept}") from None
    return last[0]


# --- Sanitizers ---------------------------------------------------------------

# What a program built with AddressSanitizer and UBSan runs with (a build
# without them ignores it): leaks are looked for at a normal exit, and a
# finding ends the program with a status no other path gives.
SANITIZER_STATUS = 86
LSAN_SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
SANITIZER_ENV = {
    "ASAN_OPTIONS": f"detect_leaks=1:exitcode={SANITIZER_STATUS}",
    # Qt's own leaks at exit, each with its reason.
    "LSAN_OPTIONS": f"suppressions={LSAN_SUPPRESSIONS}:print_suppressions=0",
    "UBSAN_OPTIONS": f"halt_on_error=1:print_stacktrace=1:exitcode={SANITIZER_STATUS}",
}

# The lines by which the sanitizers speak: "==pid==" before their reports and
# warnings, their own name before a failure of their own, UBSan's findings.
_SANITIZER_REPORT = re.compile(
    r"^(==\d+==.*|\w+Sanitizer: .*|.*: runtime error: .*|SUMMARY: \w+Sanitizer.*)$",
    re.MULTILINE)


def sanitizer_reports(output):
    """The first lines of the sanitizer reports in a program's output."""
    return [m.group(0) for m in _SANITIZER_REPORT.finditer(output)]


# --- How a program ended -------------------------------------------------------


def end_name(returncode):
    """An end as subprocess gives it (-N for signal N), in words."""
    if returncode < 0:
        try:
            return f"signal {-returncode} ({signal.Signals(-returncode).name})"
        except ValueError:
            return f"signal {-returncode}"
    if returncode == SANITIZER_STATUS:
        return f"status {returncode} (the sanitizers')"
    return f"status {returncode}"


def end_problems(returncode, output, expected=0):
    """What is wrong with how a program ended: the sanitizer reports in its output, and
    an end other than the expected one. The program ends with 0, or 1 where it cannot
    go on; it never asks for a signal (SIGTERM ends it with 0)."""
    problems = sanitizer_reports(output)
    if returncode != expected:
        problems.append(f"ended with {end_name(returncode)}, not {end_name(expected)}")
    return problems


def assert_ended(who, returncode, output, expected=0, folder=None, program=None):
    """The one judgement of how a run of the program ended, on every display and
    desktop: fails on any sanitizer report and on an end other than expected, with
    the run's output and, after a signal, what its core file shows (folder: the
    run's working folder, where the kernel leaves it; program: the executable)."""
    problems = end_problems(returncode, output, expected)
    if not problems:
        return
    if returncode < 0 and folder:
        problems.append(crash_evidence(folder, program))
    # The reports are read from the whole output; the message shows its end.
    shown = output if len(output) <= 4000 else "..." + output[-4000:]
    raise AssertionError(f"{who}: {'; '.join(problems)}; its output: {shown}")


def spawn_in_own_folder(host, args, index, env, program=None):
    """Starts run number index of the program (the end of args, or program) on host (a
    Display or a desktop's driver: anything with private_dir and spawn), its output
    in program<index>.log, in a working folder of its own where a crash leaves its
    core file; the sanitizers' options are added to env where it gives none of its
    own. The process carries log_name, folder and program for assert_ended."""
    folder = host.private_dir(f"program{index}")
    process = host.spawn(args, f"program{index}.log", env=dict(SANITIZER_ENV, **env),
                         cwd=folder, allow_core=True)
    process.log_name, process.folder, process.program = f"program{index}.log", folder, \
        program or args[-1]
    return process


def crash_evidence(folder, program):
    """What a program that a signal ended left in folder, its working folder (see
    spawn_in_own_folder): where its core file is kept and, where gdb is installed,
    each thread's backtrace from it. The core and the backtraces (beside it, in
    <core>.backtraces.txt) go to the artefacts folder, as folder may be removed with
    its test."""
    cores = sorted(f for f in os.listdir(folder) if f == "core" or f.startswith("core."))
    if not cores:
        with open("/proc/sys/kernel/core_pattern") as f:
            pattern = f.read().strip()
        return f"no core file in its working folder (core_pattern {pattern!r})"
    keep = Config.artefacts or tempfile.mkdtemp(prefix="knopka-core-")
    os.makedirs(keep, exist_ok=True)
    kept = os.path.join(keep, f"{os.path.basename(program)}-{cores[0]}-{time.time_ns()}")
    shutil.move(os.path.join(folder, cores[0]), kept)
    evidence = f"its core file: {kept}"
    if shutil.which("gdb"):
        try:
            trace = subprocess.run(["gdb", "-batch", "-nx", "-q", "-ex", "thread apply all bt",
                                    program, kept], capture_output=True, timeout=120,
                                   stdin=subprocess.DEVNULL).stdout.decode(errors="replace")
        except subprocess.TimeoutExpired:
            trace = "gdb took longer than 120 s"
        with open(kept + ".backtraces.txt", "w") as f:
            f.write(trace)
        evidence += f"; its threads' backtraces (also in {kept}.backtraces.txt):\n{trace}"
    return evidence


# --- Processes and the display ----------------------------------------------


_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    """Runs in each child before exec: the kernel kills it should the tests die first."""
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def _die_with_parent_and_allow_core():
    """As _die_with_parent, and a crash may leave a core file, as far as the hard limit allows."""
    _die_with_parent()
    hard = resource.getrlimit(resource.RLIMIT_CORE)[1]
    resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))


_live_displays = set()


def _close_all_displays():
    for display in list(_live_displays):
        display.close()


def _end_on_signal(number, _frame):
    # Killed from outside (ctest's timeout, Ctrl+C): end what we started first.
    _close_all_displays()
    os._exit(128 + number)


atexit.register(_close_all_displays)


def _stop(process, timeout=5.0):
    """Ends a process that we started: SIGTERM, then SIGKILL."""
    if process.poll() is not None:
        return
    try:
        process.terminate()
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout)


class WindowManager:
    def __init__(self, command, session_bus=False):
        self.command, self.session_bus = command, session_bus


# The window managers a Display runs, each as its desktop starts it. Those
# of the big desktops want a session bus: kwin_x11 for kglobalaccel, xfwm4
# for its settings (xfconfd), mutter for its own services.
WINDOW_MANAGERS = {
    "metacity": WindowManager(["metacity", "--sm-disable"]),
    "openbox": WindowManager(["openbox", "--sm-disable"]),
    "mutter": WindowManager(["mutter", "--x11", "--replace", "--sm-disable"], session_bus=True),
    "kwin_x11": WindowManager(["kwin_x11", "--replace"], session_bus=True),
    "xfwm4": WindowManager(["xfwm4", "--replace", "--sm-client-disable"], session_bus=True),
}


class Display:
    """An Xvfb server of our own with a window manager on it."""

    def __init__(self, wm="metacity", size=(1024, 768), resources=None, depth=24):
        """wm is a name in WINDOW_MANAGERS, or None for a display without a window manager."""
        self.wm_name, self.size, self.resources, self.depth = wm, size, resources, depth
        self.tmp = tempfile.mkdtemp(prefix="knopka-e2e-")
        self.processes = []  # ours, in start order; ended in reverse
        self.xvfb = self.wm = self.bus = None
        self.name = None
        self.programs_started = 0
        self.pings_sent = 0

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def spawn(self, args, log_name, env=None, allow_core=False, **options):
        """Starts one of our processes in a session of its own, its output going to a log."""
        before_exec = _die_with_parent_and_allow_core if allow_core else _die_with_parent
        with open(os.path.join(self.tmp, log_name), "wb") as log:
            process = subprocess.Popen([str(a) for a in args], env=env or self.env,
                                       stdin=subprocess.DEVNULL, stdout=log,
                                       stderr=subprocess.STDOUT, start_new_session=True,
                                       preexec_fn=before_exec, **options)
        self.processes.append(process)
        return process

    def start(self):
        _live_displays.add(self)
        read_end, write_end = os.pipe()
        try:
            self.xvfb = self.spawn(
                ["Xvfb", "-displayfd", write_end, "-screen", "0",
                 f"{self.size[0]}x{self.size[1]}x{self.depth}", "-nolisten", "tcp", "-noreset"],
                "xvfb.log", env=dict(os.environ), pass_fds=[write_end])
            os.close(write_end)
            write_end = None
            number = b""
            deadline = time.monotonic() + WAIT
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise WaitTimeout("Xvfb did not report its display")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise RuntimeError(f"Xvfb ended: {self.read_log('xvfb.log')}")
                number += chunk
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        self.name = ":" + number.decode().strip()
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.tmp,
            "DISPLAY": self.name,
            "LANG": "C.UTF-8",
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
            "XDG_RUNTIME_DIR": self.private_dir("runtime"),
            "XDG_CONFIG_HOME": self.private_dir("config"),
            "XDG_CACHE_HOME": self.private_dir("cache"),
        }
        if self.resources:
            self.run("xrdb", "-merge", input=self.resources.encode())
        self.start_wm()
        # Keep the pointer off where windows open.
        self.xdotool("mousemove", self.size[0] - 1, self.size[1] - 1)

    def private_dir(self, name):
        path = os.path.join(self.tmp, name)
        os.makedirs(path, mode=0o700, exist_ok=True)
        return path

    def read_log(self, name, tail=4000):
        try:
            with open(os.path.join(self.tmp, name), "rb") as f:
                text = f.read().decode(errors="replace")
                return text[-tail:] if tail else text
        except OSError:
            return ""

    def start_wm(self):
        if self.wm_name is None:
            return
        manager = WINDOW_MANAGERS[self.wm_name]
        env = dict(self.env, GSETTINGS_BACKEND="memory")
        if manager.session_bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.start_session_bus()
        self.wm = self.spawn(manager.command, "wm.log", env=env)

        def ready():
            if self.wm.poll() is not None:
                raise RuntimeError(f"{self.wm_name} ended: {self.read_log('wm.log')}")
            check = self.window_property("root", "_NET_SUPPORTING_WM_CHECK")
            if not check:
                return None
            # The check window names the manager once it is set up.
            own = self.window_property(check[0], "_NET_SUPPORTING_WM_CHECK")
            name = self.window_text(check[0], "_NET_WM_NAME")
            return own == check and name

        name = wait_until(f"{self.wm_name} to manage the screen", ready)
        self.wm_reported_name = name

    def start_session_bus(self):
        """A D-Bus session bus of this display's own; returns its address.

        The services it starts on demand (kglobalaccel, xfconfd) inherit its
        environment, DISPLAY included, and its process group, which close()
        ends with it."""
        path = os.path.join(self.private_dir("bus"), "session")
        self.bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                               f"--address=unix:path={path}"], "bus.log")
        wait_until("the session bus", lambda: self.bus.poll() is not None or os.path.exists(path))
        if self.bus.poll() is not None:
            raise RuntimeError(f"dbus-daemon ended: {self.read_log('bus.log')}")
        return f"unix:path={path}"

    def kill_server(self):
        """Kills the X server under whatever runs on it."""
        self.xvfb.kill()
        self.xvfb.wait(WAIT)

    def close(self):
        _live_displays.discard(self)
        for process in reversed(self.processes):
            _stop(process)
        if self.bus is not None:
            # What the bus started is in its process group.
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.bus.pid, signal.SIGKILL)
            self.bus = None
        self.processes.clear()
        shutil.rmtree(self.tmp, ignore_errors=True)

    # --- X clients --------------------------------------------------------

    def run(self, *args, input=None, check=True, timeout=WAIT):
        result = subprocess.run([str(a) for a in args], env=self.env, input=input,
                                capture_output=True, timeout=timeout)
        if check and result.returncode != 0:
            raise RuntimeError(f"{args} failed with {result.returncode}: "
                               f"{result.stderr.decode(errors='replace')}")
        return result

    def xdotool(self, *args, timeout=WAIT):
        return self.run("xdotool", *args, timeout=timeout).stdout.decode()

    def window_property(self, window, name):
        """A property's 32-bit values as integers, or None when it is not set."""
        where = ["-root"] if window == "root" else ["-id", str(window)]
        out = self.run("xprop", *where, "-notype", "-f", name, "32c", " = $0+\n", name,
                       check=False).stdout.decode()
        if " = " not in out:
            return None
        values = out.split(" = ", 1)[1].strip()
        return [int(v, 0) for v in values.split(",") if v.strip()] if values else []

    def property_type_and_bytes(self, window, name):
        """(type, bytes) of an 8-bit property, or None when it is not set."""
        out = self.run("xprop", "-id", str(window), "-f", name, "8c", " = $0+\n", name,
                       check=False).stdout.decode()
        head, sep, values = out.partition(" = ")
        if not sep:
            return None
        kind = head[head.find("(") + 1 : head.find(")")]
        return kind, bytes(int(v) for v in values.strip().split(",") if v.strip())

    def window_text(self, window, name):
        found = self.property_type_and_bytes(window, name)
        return found and found[1].decode("utf-8", errors="replace")

    def atoms(self, window, name):
        """The names of the atoms in an ATOM property (empty when it is not set)."""
        out = self.run("xprop", "-id", str(window), "-notype", name, check=False).stdout.decode()
        if " = " not in out:
            return set()
        return {a.strip() for a in out.split(" = ", 1)[1].split(",") if a.strip()}

    def size_hints(self, window):
        """WM_NORMAL_HINTS as xprop prints it: {'program specified minimum size': (w, h), ...}."""
        out = self.run("xprop", "-id", str(window), "-notype", "WM_NORMAL_HINTS").stdout.decode()
        hints = {}
        for line in out.splitlines()[1:]:
            key, sep, value = line.strip().partition(":")
            if sep:
                numbers = [int(v) for v in value.replace(" by ", " ").replace(",", " ").split()
                           if v.lstrip("-").isdigit()]
                hints[key.strip()] = tuple(numbers) if numbers else value.strip()
        return hints

    def geometry(self, window):
        """(x, y, width, height, viewable) of a window, x and y on the screen."""
        out = self.run("xwininfo", "-id", str(window)).stdout.decode()
        fields = {}
        for line in out.splitlines():
            key, sep, value = line.strip().partition(":")
            if sep:
                fields[key.strip()] = value.strip()
        return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                int(fields["Width"]), int(fields["Height"]),
                fields["Map State"] == "IsViewable")

    def active_window(self):
        found = self.window_property("root", "_NET_ACTIVE_WINDOW")
        return found[0] if found else None

    def client_list(self):
        return self.window_property("root", "_NET_CLIENT_LIST") or []

    def capture(self, left, top, width, height):
        """A screenshot of a rectangle of the screen."""
        out = self.run("import", "-silent", "-window", "root", "-depth", "8",
                       "-crop", f"{width}x{height}+{left}+{top}", "ppm:-").stdout
        image = read_ppm(out)
        if (image.width, image.height) != (width, height):
            raise RuntimeError(f"asked import for {width}x{height}, got {image}")
        return image

    # --- The program ------------------------------------------------------

    def start_program(self, path=None, prefix=(), env=None):
        """Runs the program, under the command prefix (valgrind ...) when one is given,
        with env added to its environment."""
        self.programs_started += 1
        return Program(self, path or Config.program, self.programs_started, prefix, env)

    def send_delete_window(self, window):
        """Asks a window to close as a window manager does: WM_DELETE_WINDOW in WM_PROTOCOLS."""
        xlib = _xlib()
        dpy = xlib.XOpenDisplay(self.name.encode())
        if not dpy:
            raise RuntimeError(f"cannot open {self.name}")
        try:
            event = _XClientMessageEvent(
                type=_CLIENT_MESSAGE, display=dpy, window=window,
                message_type=xlib.XInternAtom(dpy, b"WM_PROTOCOLS", False), format=32)
            event.data[0] = xlib.XInternAtom(dpy, b"WM_DELETE_WINDOW", False)
            event.data[1] = 0  # CurrentTime
            if not xlib.XSendEvent(dpy, window, False, 0, ctypes.byref(event)):
                raise RuntimeError("XSendEvent failed")
            xlib.XSync(dpy, False)
        finally:
            xlib.XCloseDisplay(dpy)

    def ping(self, window, timeout=WAIT):
        """Returns once the window's client has handled every event the server queued
        for it before: the client answers _NET_WM_PING (to the root window) when it
        comes to the ping among its events, in their order."""
        xlib = _xlib()
        dpy = xlib.XOpenDisplay(self.name.encode())
        if not dpy:
            raise RuntimeError(f"cannot open {self.name}")
        try:
            root = xlib.XDefaultRootWindow(dpy)
            # The answer goes to the clients that select either mask on the root window.
            xlib.XSelectInput(dpy, root, _STRUCTURE_NOTIFY_MASK | _SUBSTRUCTURE_NOTIFY_MASK)
            protocols = xlib.XInternAtom(dpy, b"WM_PROTOCOLS", False)
            ping = xlib.XInternAtom(dpy, b"_NET_WM_PING", False)
            self.pings_sent += 1
            stamp = (os.getpid() << 12 ^ self.pings_sent) & 0x7FFFFFFF
            event = _XClientMessageEvent(type=_CLIENT_MESSAGE, display=dpy, window=window,
                                         message_type=protocols, format=32)
            event.data[0], event.data[1], event.data[2] = ping, stamp, window
            if not xlib.XSendEvent(dpy, window, False, 0, ctypes.byref(event)):
                raise RuntimeError("XSendEvent failed")
            xlib.XFlush(dpy)
            fd = xlib.XConnectionNumber(dpy)
            deadline = time.monotonic() + timeout
            while True:
                while xlib.XPending(dpy):
                    reply = _XClientMessageEvent()
                    xlib.XNextEvent(dpy, ctypes.byref(reply))
                    if (reply.type == _CLIENT_MESSAGE and reply.message_type == protocols
                            and reply.data[0] == ping and reply.data[1] == stamp
                            and reply.data[2] == window):
                        return
                left = deadline - time.monotonic()
                if left <= 0:
                    raise WaitTimeout(f"window {window} did not answer a ping within "
                                      f"{timeout:.0f} s")
                select.select([fd], [], [], min(left, POLL * 5))
        finally:
            xlib.XCloseDisplay(dpy)


_CLIENT_MESSAGE = 33
_STRUCTURE_NOTIFY_MASK = 1 << 17
_SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 19)]  # the size of XEvent


_libx11 = None


def _xlib():
    global _libx11
    if _libx11 is None:
        _libx11 = ctypes.CDLL("libX11.so.6")
        _libx11.XOpenDisplay.restype = ctypes.c_void_p
        _libx11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        _libx11.XInternAtom.restype = ctypes.c_ulong
        _libx11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        _libx11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                       ctypes.c_long, ctypes.c_void_p]
        _libx11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        _libx11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        _libx11.XDefaultRootWindow.restype = ctypes.c_ulong
        _libx11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        _libx11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        _libx11.XFlush.argtypes = [ctypes.c_void_p]
        _libx11.XPending.argtypes = [ctypes.c_void_p]
        _libx11.XConnectionNumber.argtypes = [ctypes.c_void_p]
        _libx11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    return _libx11


class Program:
    """One run of the program on a Display, in a working folder of its own (folder),
    where a crash leaves its core file."""

    def __init__(self, display, path, index, prefix=(), env=None):
        self.display = display
        self.path = path
        # Each run has a runtime folder of its own, private to it.
        env = dict(display.env, XDG_RUNTIME_DIR=display.private_dir(f"runtime{index}"),
                   **(env or {}))
        self.process = spawn_in_own_folder(display, [*prefix, path], index, env, path)
        self.log_name, self.folder = self.process.log_name, self.process.folder
        self.expected_end = 0
        self.judged = False

    @property
    def output(self):
        return self.display.read_log(self.log_name)

    def find_window(self, name, timeout=WAIT):
        """The id of the program's mapped window with this exact name, once the WM manages it."""
        pattern = "^" + name + "$"

        def found():
            if self.process.poll() is not None:
                raise AssertionError(f"the program ended with {self.process.returncode} "
                                     f"before showing {name!r}: {self.output}")
            out = self.display.run("xdotool", "search", "--all", "--onlyvisible", "--pid",
                                   self.process.pid, "--name", pattern, check=False)
            ids = [int(w) for w in out.stdout.split()]
            return ids[0] if len(ids) == 1 and self.managed(ids[0]) else None

        return wait_until(f"window {name!r}", found, timeout)

    def managed(self, window):
        d = self.display
        if d.wm_name is None:
            return True  # mapped is all there is without a window manager
        return window in d.client_list() and d.window_property(window, "_NET_FRAME_EXTENTS")

    def main_window(self, timeout=WAIT):
        return MainWindow(self, self.find_window(CAPTION, timeout))

    def assert_ended(self):
        """Judges the ended run (harness.assert_ended) against the end the test said it
        expects (wait_end), status 0 unless it said another. Once: a run ends once."""
        if self.judged:
            return
        self.judged = True
        assert_ended(f"the program ({self.log_name})", self.process.returncode,
                     self.display.read_log(self.log_name, tail=None), self.expected_end,
                     self.folder, self.path)

    def wait_end(self, expected=0, timeout=WAIT):
        """Waits for the run to end and judges how it ended against expected."""
        self.expected_end = expected
        self.wait_exit(timeout)
        self.assert_ended()

    def wait_exit(self, timeout=WAIT):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise WaitTimeout(f"the program did not end within {timeout:.0f} s") from None

    def signal(self, number):
        self.process.send_signal(number)

    def stop(self):
        _stop(self.process)


class MainWindow:
    """The program's main window: its client area, its buttons and what it shows."""

    def __init__(self, program, window, layout=LAYOUT_96):
        self.program, self.display, self.id, self.layout = program, program.display, window, layout
        self.left, self.top, self.width, self.height = self.settled_geometry()

    def settled_geometry(self):
        last = [None]

        def settled():
            x, y, w, h, viewable = self.display.geometry(self.id)
            now = (x, y, w, h)
            stable = viewable and now == last[0]
            last[0] = now
            return now if stable else None

        return wait_until("the window to settle", settled)

    def screen_point(self, x, y):
        """Screen coordinates of a client point."""
        return self.left + x, self.top + y

    def at(self, button, dx=None, dy=None):
        """Screen coordinates of a point of a button (its middle by default)."""
        left, top, width, height = self.layout[button]
        return self.screen_point(left + (width // 2 if dx is None else dx),
                                 top + (height // 2 if dy is None else dy))

    def shot(self):
        return self.display.capture(self.left, self.top, self.width, self.height)

    def wait_for(self, expected, what, timeout=WAIT):
        """Polls screenshots of the client area until one equals expected; fails after timeout."""
        return wait_for_picture(self.shot, expected, what, timeout, self.layout,
                                lambda last: self.keep(last, what))

    def wait_for_looks(self, looks, what=None, timeout=WAIT):
        what = what or ", ".join(f"{b} {looks[b]}" for b in BUTTONS)
        return self.wait_for(expected_client(looks, self.layout), what, timeout)

    def keep(self, image, what):
        if not Config.artefacts or image is None:
            return ""
        os.makedirs(Config.artefacts, exist_ok=True)
        name = "".join(c if c.isalnum() else "_" for c in what)[:60]
        path = os.path.join(Config.artefacts, f"{name}-{os.getpid()}-{time.time_ns()}.png")
        image.save_png(path, zoom=4)
        return f" (saved as {path})"

    # --- Input ------------------------------------------------------------

    def press(self, button, mouse=1, dx=None, dy=None):
        self.display.xdotool("mousemove", *self.at(button, dx, dy), "mousedown", mouse)

    def release(self, button=None, mouse=1, dx=None, dy=None):
        if button is not None:
            self.display.xdotool("mousemove", *self.at(button, dx, dy))
        self.display.xdotool("mouseup", mouse)

    def click(self, button, dx=None, dy=None):
        self.display.xdotool("mousemove", *self.at(button, dx, dy), "click", 1)

    def click_through(self, *buttons, start=STOPPED):
        """Clicks the buttons in turn, waiting for each new state; returns the last."""
        looks = start
        for button in buttons:
            self.click(button)
            looks = AFTER_CLICK[button]
            self.wait_for_looks(looks, f"{state_name(looks)} after a click on {button}")
        return looks

    def confirm(self, looks):
        """Shows that looks is what the window settled on after all input so far.

        A right press on an available button is handled after everything
        before it and shows that button's down look beside the other two
        looks; its release shows the up look again and clicks nothing.
        """
        button = next(b for b in BUTTONS if looks[b] == "up")
        self.press(button, mouse=3)
        self.wait_for_looks(held(looks, button), f"{button} held to confirm {state_name(looks)}")
        self.release(mouse=3)
        self.wait_for_looks(looks, f"{state_name(looks)} confirmed")


class ProgramTestCase(unittest.TestCase):
    """One Display for the whole class; a fresh run of the program for each test."""

    WM = "metacity"
    RESOURCES = None
    DEPTH = 24

    @classmethod
    def setUpClass(cls):
        cls.display = Display(cls.WM, resources=cls.RESOURCES, depth=cls.DEPTH)
        cls.addClassCleanup(cls.display.close)
        cls.display.start()

    def setUp(self):
        self.program = self.display.start_program()
        self.addCleanup(self.end_program, self.program)
        self.window = self.program.main_window()

    def end_program(self, program):
        # Let go of anything a failed test left held, then end the run.
        self.display.run("xdotool", "mouseup", 1, "mouseup", 2, "mouseup", 3, check=False)
        program.stop()
        self.display.processes.remove(program.process)
        program.assert_ended()

    @contextlib.contextmanager
    def case(self, **what):
        """Names the case of a table in a failure. Unlike subTest it stops at the first
        failure: the later cases of such a table start from where the earlier left off."""
        try:
            yield
        except AssertionError as e:
            described = ", ".join(f"{k}={v!r}" for k, v in what.items())
            raise AssertionError(f"[{described}] {e}") from None

    def start_other_program(self, path=None):
        other = self.display.start_program(path)
        self.addCleanup(self.end_program, other)
        return other
