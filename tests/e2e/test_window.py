"""The main window as the window manager and the screen see it, and how the program ends."""

import os
import signal
import socket
import sys
import threading
import time

sys.dont_write_bytecode = True

import harness
from harness import CAPTION, STOPPED, WAIT, Config, ProgramTestCase, WaitTimeout, wait_until

# The window manager actions that a window of fixed size without minimise
# and maximise buttons must not offer.
FORBIDDEN_ACTIONS = {
    "_NET_WM_ACTION_MINIMIZE",
    "_NET_WM_ACTION_MAXIMIZE_HORZ",
    "_NET_WM_ACTION_MAXIMIZE_VERT",
    "_NET_WM_ACTION_RESIZE",
}


def icon_images(values):
    """Splits _NET_WM_ICON into its images: [(width, height, [ARGB, ...]), ...]."""
    images, i = [], 0
    while i + 2 <= len(values):
        width, height = values[i], values[i + 1]
        pixels = values[i + 2 : i + 2 + width * height]
        if width <= 0 or height <= 0 or len(pixels) != width * height:
            raise AssertionError(f"_NET_WM_ICON is malformed at value {i}: {width}x{height}")
        images.append((width, height, pixels))
        i += 2 + width * height
    return images



def assert_one_taskbar_window(test):
    """The window manager lists exactly one window of ours, and not off the taskbar."""
    d = test.display
    ours = [w for w in d.client_list()
            if d.window_property(w, "_NET_WM_PID") == [test.program.process.pid]]
    test.assertEqual(ours, [test.window.id])
    test.assertNotIn("_NET_WM_STATE_SKIP_TASKBAR", d.atoms(test.window.id, "_NET_WM_STATE"))

class WindowUnderMetacity(ProgramTestCase):
    WM = "metacity"

    def test_caption_is_the_utf8_name(self):
        kind, raw = self.display.property_type_and_bytes(self.window.id, "_NET_WM_NAME")
        self.assertEqual(kind, "UTF8_STRING")
        self.assertEqual(raw, CAPTION.encode("utf-8"))

    def test_size_is_fixed_at_the_client_size(self):
        hints = self.display.size_hints(self.window.id)
        self.assertEqual(hints.get("program specified minimum size"), (141, 58), hints)
        self.assertEqual(hints.get("program specified maximum size"), (141, 58), hints)
        self.assertEqual((self.window.width, self.window.height), (141, 58))

    def test_window_manager_offers_no_minimise_maximise_or_resize(self):
        actions = self.display.atoms(self.window.id, "_NET_WM_ALLOWED_ACTIONS")
        # The actions it keeps show that the list was read at all.
        self.assertIn("_NET_WM_ACTION_CLOSE", actions)
        self.assertIn("_NET_WM_ACTION_MOVE", actions)
        self.assertEqual(actions & FORBIDDEN_ACTIONS, set())

    def test_icon_has_a_32x32_image_with_transparent_and_opaque_pixels(self):
        values = self.display.window_property(self.window.id, "_NET_WM_ICON")
        self.assertTrue(values, "_NET_WM_ICON is not set")
        images = {(w, h): pixels for w, h, pixels in icon_images(values)}
        self.assertIn((32, 32), images)
        alphas = {argb >> 24 for argb in images[(32, 32)]}
        self.assertIn(0x00, alphas)
        self.assertIn(0xFF, alphas)

    def test_one_taskbar_window(self):
        assert_one_taskbar_window(self)
        self.assertEqual(self.display.atoms(self.window.id, "_NET_WM_WINDOW_TYPE"),
                         {"_NET_WM_WINDOW_TYPE_NORMAL"})

    def test_window_manager_chooses_the_position(self):
        hints = self.display.size_hints(self.window.id)
        self.assertNotIn("user specified location", hints)
        self.assertNotIn("program specified location", hints)

    def test_start_shows_play_up_and_pause_and_stop_disabled(self):
        # The whole client area: each button's picture at its place and the
        # margins (8 left and top, 13 right, 10 below) in the background colour.
        self.window.wait_for_looks(STOPPED)

    def test_alt_f4_ends_with_status_0(self):
        wait_until("the window to be active", lambda: self.display.active_window() == self.window.id)
        self.display.xdotool("key", "alt+F4")
        self.program.wait_end(0)

    def test_termination_signals_end_with_status_0(self):
        for number in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number.name):
                program = self.start_other_program()
                program.main_window()
                program.signal(number)
                program.wait_end(0)


def catches(pid, number):
    """Whether the process has a handler of its own for the signal."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("SigCgt:"):
                return bool(int(line.split()[1], 16) & (1 << (number - 1)))
    return False


class HeldDisplay:
    """A display socket of ours in front of a Display's: it takes the
    program's connections and passes nothing on until released, so the
    program waits inside Qt's start, in the connection to the display."""

    def __init__(self, display):
        self.target = f"/tmp/.X11-unix/X{display.name[1:]}"
        self.connected = threading.Event()
        self.released = threading.Event()
        self.lock = self.path = self.name = self.server = None

    def __enter__(self):
        # The lock file keeps every X server off the display number we take.
        for number in range(4800, 4900):
            lock = f"/tmp/.X{number}-lock"
            try:
                fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
            except FileExistsError:
                continue
            with os.fdopen(fd, "w") as f:
                f.write(f"{os.getpid():10d}\n")
            self.lock, self.path, self.name = lock, f"/tmp/.X11-unix/X{number}", f":{number}"
            break
        else:
            raise RuntimeError("no free display number")
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(self.path)
        self.server.listen(8)
        threading.Thread(target=self._accept, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self.released.set()
        self.server.close()
        for path in (self.path, self.lock):
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass

    def _accept(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return  # closed
            self.connected.set()
            threading.Thread(target=self._relay, args=(client,), daemon=True).start()

    def _relay(self, client):
        self.released.wait(WAIT)
        with client, socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as server:
            server.connect(self.target)
            pump = threading.Thread(target=self._copy, args=(server, client), daemon=True)
            pump.start()
            self._copy(client, server)
            pump.join(WAIT)

    @staticmethod
    def _copy(source, sink):
        try:
            while data := source.recv(65536):
                sink.sendall(data)
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def wait_for_connection(self, program):
        if not self.connected.wait(WAIT):
            raise WaitTimeout(f"the program did not connect to the display: {program.output}")

    def release(self):
        self.released.set()


class EarlyTerminationSignals(ProgramTestCase):
    """SIGTERM and SIGHUP while the program starts. From the moment it runs
    code of its own (the loader takes its first 15 ms or so, mapping Qt's
    libraries) each ends it with status 0: at once while Qt connects to the
    display, in order (the window shown, then closed) after that; never by
    the signal, never with a core."""

    def setUp(self):
        pass  # each case starts a run of its own

    def start(self, env=None):
        program = self.display.start_program(env=env)
        self.addCleanup(self.end_program, program)
        return program

    def assert_ended_with_0(self, program):
        program.wait_end(0)
        self.assertEqual(os.listdir(program.folder), [], "the program left files behind")

    def test_a_signal_while_qt_connects_to_the_display_ends_with_0(self):
        for number in (signal.SIGTERM, signal.SIGHUP):
            with self.case(signal=number.name), HeldDisplay(self.display) as held:
                program = self.start({"DISPLAY": held.name})
                held.wait_for_connection(program)
                program.signal(number)
                held.release()
                self.assert_ended_with_0(program)

    def test_a_signal_at_early_moments_ends_with_0(self):
        # From the first moment the program catches the signals to well after
        # its window has come up (some 30 to 50 ms on its own).
        for delay_ms in (0, 1, 2, 5, 10, 20, 30, 45, 70, 100):
            for number in (signal.SIGTERM, signal.SIGHUP):
                with self.case(signal=number.name, delay_ms=delay_ms):
                    program = self.start()
                    deadline = time.monotonic() + WAIT
                    while not catches(program.process.pid, number):
                        if program.process.poll() is not None or time.monotonic() > deadline:
                            raise AssertionError(f"the program never caught {number.name}: "
                                                 f"{program.output}")
                        time.sleep(0.0002)
                    time.sleep(delay_ms / 1000)
                    program.signal(number)
                    self.assert_ended_with_0(program)


class WindowUnderOpenbox(ProgramTestCase):
    WM = "openbox"

    def test_window_manager_offers_no_maximise_or_resize(self):
        # Openbox offers minimising to every window by its own policy.
        actions = self.display.atoms(self.window.id, "_NET_WM_ALLOWED_ACTIONS")
        self.assertIn("_NET_WM_ACTION_CLOSE", actions)
        self.assertEqual(actions & (FORBIDDEN_ACTIONS - {"_NET_WM_ACTION_MINIMIZE"}), set())

    def test_window_manager_places_the_window_away_from_the_corner(self):
        left, top, right, _ = self.display.window_property(self.window.id, "_NET_FRAME_EXTENTS")
        frame = (self.window.left - left, self.window.top - top)
        self.assertNotEqual(frame, (0, 0))
        self.assertEqual((self.window.width, self.window.height), (141, 58))

    def test_start_shows_play_up_and_pause_and_stop_disabled(self):
        self.window.wait_for_looks(STOPPED)

    def test_one_taskbar_window(self):
        assert_one_taskbar_window(self)


class BrokenPicture(ProgramTestCase):
    """The build whose iPauseUp picture ends before its first scan."""

    WM = "metacity"

    def setUp(self):
        if not Config.broken_program:
            self.skipTest("no --broken-program given")
        self.program = self.display.start_program(Config.broken_program)
        self.addCleanup(self.end_program, self.program)

    def test_error_box_then_status_1(self):
        box = self.program.find_window("Application Error")
        self.assertEqual(self.display.run("xdotool", "search", "--all", "--pid",
                                          self.program.process.pid, "--name", CAPTION,
                                          check=False).stdout, b"",
                         "the main window exists beside the error box")
        wait_until("the box to be active", lambda: self.display.active_window() == box)
        self.display.xdotool("key", "Return")
        self.program.wait_end(1)


if __name__ == "__main__":
    harness.main()
