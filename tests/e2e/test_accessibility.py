"""The window and its three picture buttons as a screen reader reads them.

The program runs on its own X display inside a private D-Bus session bus,
where at-spi2-core's launcher brings up the accessibility bus and its
registry on the first request, as a desktop session does. Qt's bridge is
switched on (it otherwise waits for the desktop to say a screen reader
runs); this test reads the tree through pyatspi as a screen reader would and
listens for the state changes the program sends.
"""

import os
import signal
import sys

sys.dont_write_bytecode = True

import harness
from harness import BUTTONS, CAPTION, LAYOUT_96, PLAYING, STOPPED, held, wait_until

# pyatspi and GLib are imported once the bus is up: both reach for it at import.
pyatspi = GLib = None


def start_session_bus(display):
    """A session bus of our own; the accessibility bus is started on it on demand."""
    env = dict(display.env, GSETTINGS_BACKEND="memory")
    env.pop("DBUS_SESSION_BUS_ADDRESS")
    display.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                   f"--address=unix:path={display.tmp}/session-bus"], "session-bus.log", env=env)

    def address():
        lines = display.read_log("session-bus.log").splitlines(keepends=True)
        return next((line.strip() for line in lines
                     if line.startswith("unix:") and line.endswith("\n")), None)

    return wait_until("the session bus", address)


class ScreenReader:
    """What a screen reader knows of the program: the tree and the events it hears."""

    def __init__(self):
        self.heard = []  # (button name, state, on) of each state change, in order
        pyatspi.Registry.registerEventListener(self.on_state_changed, "object:state-changed")

    def on_state_changed(self, event):
        try:
            # The role itself: at-spi2-core 2.46 names it "push button", 2.56 "button".
            if event.source.getRole() != pyatspi.ROLE_PUSH_BUTTON:
                return
            # at-spi2-core 2.62's client library reports the buttons "defunct" now
            # and then of its own: the program sends no such change (a monitor of
            # the accessibility bus sees none of it).
            if event.type.minor == "defunct":
                return
            name = event.source.name
        except GLib.Error:
            return  # from a run that has ended since
        self.heard.append((name, event.type.minor, bool(event.detail1)))

    def pump(self):
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass

    def wait(self, what, probe):
        def pumped():
            self.pump()
            return probe()

        return wait_until(what, pumped)

    def application(self, pid):
        """The program's application object on the bus, once its window is there."""

        def found():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    return app
            return None

        return self.wait("the program on the accessibility bus", found)


def states(accessible):
    """The states of an accessible as they are now, not as a cache last saw them."""
    accessible.clearCache()
    state_set = accessible.getState()
    return {name for name, state in (("enabled", pyatspi.STATE_ENABLED),
                                     ("sensitive", pyatspi.STATE_SENSITIVE),
                                     ("pressed", pyatspi.STATE_PRESSED),
                                     ("focusable", pyatspi.STATE_FOCUSABLE),
                                     ("showing", pyatspi.STATE_SHOWING))
            if state_set.contains(state)}


def expected_states(look):
    """The states a button's look gives it: its disabled picture makes it unavailable."""
    return {"up": {"enabled", "sensitive", "showing"},
            "down": {"enabled", "sensitive", "pressed", "showing"},
            "disabled": {"showing"}}[look]


def connect_reader(owner):
    """Starts a session bus for owner (a display or a compositor) and reads the accessibility
    tree on it from this process, as the screen reader of that session; its programs find
    the bus and switch Qt's bridge on. Returns the ScreenReader."""
    owner.env["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus(owner)
    owner.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "HOME"):
        if name in owner.env:
            os.environ[name] = owner.env[name]
    os.environ["GSETTINGS_BACKEND"] = "memory"
    global pyatspi, GLib
    import pyatspi
    from gi.repository import GLib
    # Listening before the program starts, so its bridge knows of us from the start.
    return ScreenReader()


def children(accessible):
    return [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]


def has_action(accessible):
    try:
        return accessible.queryAction().nActions > 0
    except NotImplementedError:
        return False


class Accessibility(harness.ProgramTestCase):
    WM = "metacity"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.reader = connect_reader(cls.display)

    def setUp(self):
        self.reader.heard.clear()
        super().setUp()
        self.app = self.reader.application(self.program.process.pid)
        self.frame = self.app.getChildAtIndex(0)
        # Read as a screen reader reads a window that opens: from then on it
        # hears of each change.
        self.buttons()

    def buttons(self):
        return children(self.frame)

    def assert_looks(self, looks, what):
        """Each button's states, read fresh from the program, match the looks on the screen."""
        self.window.wait_for_looks(looks, what)
        got = {b.name: states(b) for b in self.buttons()}
        self.assertEqual(got, {b: expected_states(looks[b]) for b in BUTTONS}, what)

    def heard(self, changes, what):
        """Waits until the reader has heard exactly these state changes, in order."""
        try:
            self.reader.wait(what, lambda: len(self.reader.heard) >= len(changes))
        finally:
            self.reader.pump()
        self.assertEqual(self.reader.heard, changes, what)
        self.reader.heard.clear()

    def test_the_tree_names_roles_places_and_first_states(self):
        self.assertEqual(self.frame.name, CAPTION)
        self.assertEqual(self.frame.getRole(), pyatspi.ROLE_FRAME)
        self.assertEqual(self.app.childCount, 1)
        self.assertRaises(NotImplementedError, self.frame.queryAction)
        buttons = self.buttons()
        self.assertEqual([b.name for b in buttons], list(BUTTONS))
        for button in buttons:
            with self.case(button=button.name):
                self.assertEqual(button.getRole(), pyatspi.ROLE_PUSH_BUTTON)
                self.assertEqual(button.childCount, 0)
                self.assertEqual(button.parent, self.frame)
                extents = button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                left, top, width, height = LAYOUT_96[button.name]
                self.assertEqual((extents.x, extents.y, extents.width, extents.height),
                                 (*self.window.screen_point(left, top), width, height))
                # Only the mouse operates a button: nothing to do, nothing to focus.
                self.assertRaises(NotImplementedError, button.queryAction)
                self.assertNotIn("focusable", states(button))
        self.assert_looks(STOPPED, "the first looks")
        # The interfaces a reader made go with the window at the end.
        self.program.signal(signal.SIGTERM)
        self.program.wait_end(0)

    def test_a_click_on_play_makes_pause_and_stop_available(self):
        self.window.click("Play")
        self.assert_looks(PLAYING, "Playing after a click on Play")
        self.heard([("Play", "enabled", False), ("Play", "sensitive", False),
                    ("Pause", "enabled", True), ("Pause", "sensitive", True),
                    ("Stop", "enabled", True), ("Stop", "sensitive", True)],
                   "the changes a click on Play makes")

    def test_pressed_while_held_and_after_a_cancel(self):
        other = self.start_other_program()
        other_id = other.find_window(CAPTION)
        self.display.xdotool("windowmove", other_id, 600, 450)
        self.display.xdotool("windowactivate", "--sync", self.window.id)
        wait_until("our window to be active", lambda: self.display.active_window() == self.window.id)
        self.window.press("Play")
        self.assert_looks(held(STOPPED, "Play"), "Play held")
        self.display.xdotool("windowactivate", "--sync", other_id)
        self.assert_looks(STOPPED, "the up look after the cancel")
        self.window.release()
        self.window.confirm(STOPPED)
        self.assert_looks(STOPPED, "nothing clicked by the late release")
        # Qt's bridge passes no change of the pressed state on to the bus (it
        # is read fresh, above); what it does pass on is availability, and
        # none changed.
        self.reader.pump()
        self.assertEqual([c for c in self.reader.heard if c[1] != "pressed"], [])


if __name__ == "__main__":
    harness.main()
