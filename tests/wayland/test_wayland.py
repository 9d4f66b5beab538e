"""The program as a native Wayland client of weston: its looks, clicks, the
cancel by another client's activation, closing, the fixed frame it draws
itself where the compositor draws none, that window as a screen reader
reads it, and the end when weston dies."""

import os
import re
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True

import compositor
import harness
import test_accessibility
from compositor import CompositorTestCase
from harness import (CAPTION, LAYOUT_96, PLAYING, STOPPED, WAIT, AFTER_CLICK, describe,
                     expected_client, held, state_name, wait_until)

# Where our window is put, out of the way of the other client's.
PLACE = (60, 50)
OTHER_PLACE = (480, 300)
OTHER_TITLE = "simple-shm"
# The widest gap of background between the caption's letters, as a part of the title
# bar's height (6 pixels in the default font, in a bar of 24).
WORD_SPACE = 1 / 3
# What a first use of GL maps: Qt's EGL buffer integration and its plugin,
# libEGL's Mesa vendor library, the DRI drivers, libLLVM, gbm, drm, glapi.
# libEGL.so.1, libGLX and libOpenGL are libglvnd's dispatch stubs that
# libQt6Gui links against: every Qt program maps them, and they load
# nothing until GL is asked for.
GL_LIBRARIES = re.compile(r"/(libEGL_[^/]+|lib(gbm|glapi|drm|wayland-egl|LLVM)[-_.][^/]*"
                          r"|libQt6(OpenGL|WaylandEgl)[^/]*|dri/[^/]+|wayland-graphics-integration-"
                          r"client/[^/]+)$")
LOST_COMPOSITOR_LINE = ("svoya-knopka: lost the connection to the Wayland compositor; "
                        "the window is gone.")


class Window:
    """The program's window: its frame as the compositor sees it and the client area inside.
    A mirrored frame has its close button at the left end."""

    def __init__(self, test, program, mirrored=False):
        self.test, self.compositor, self.program = test, test.compositor, program
        self.mirrored = mirrored
        view = wait_until("the program's window", self.mapped)
        self.compositor.place(CAPTION, *PLACE)
        view = self.view()
        client_width, client_height = LAYOUT_96["client"]
        # The border is as wide on every side; the title bar takes the rest.
        self.border = (view.width - client_width) // 2
        self.title_height = view.height - client_height - 2 * self.border
        test.assertGreater(self.title_height, 0, f"no title bar in {view}")
        self.frame = view.geometry

    def mapped(self):
        if self.program.poll() is not None:
            raise AssertionError(f"the program ended with {self.program.returncode}: "
                                 f"{self.compositor.output_of(self.program)}")
        return self.compositor.view(CAPTION, self.program.pid)

    def view(self):
        return self.compositor.view(CAPTION, self.program.pid)

    # Places in output coordinates.
    def client_origin(self):
        x, y, _, _ = self.frame
        return x + self.border, y + self.border + self.title_height

    def at(self, button, dx=None, dy=None):
        left, top, width, height = LAYOUT_96[button]
        x, y = self.client_origin()
        return (x + left + (width // 2 if dx is None else dx),
                y + top + (height // 2 if dy is None else dy))

    def title_bar(self):
        """(left, top, width, height) of the title bar inside the border."""
        x, y, width, _ = self.frame
        return x + self.border, y + self.border, width - 2 * self.border, self.title_height

    def close_button(self):
        """The middle of the close button: a square at the title bar's right end, or at its
        left end when mirrored."""
        left, top, width, height = self.title_bar()
        x = left + height // 2 if self.mirrored else left + width - height // 2
        return x, top + height // 2

    def beside_close(self, squares):
        """A point of the title bar so many squares of its height inward from the close button."""
        x, y = self.close_button()
        return (x + squares * self.title_height if self.mirrored
                else x - squares * self.title_height), y

    def grip(self):
        """A point of the title bar, away from the close button, that moves the window."""
        left, top, width, height = self.title_bar()
        return (left + width - height if self.mirrored else left + height), top + height // 2

    # Input.
    def press(self, button, mouse=1):
        self.compositor.press(*self.at(button), mouse=mouse)

    def release(self, mouse=1):
        self.compositor.release(mouse)

    def click(self, button):
        self.press(button)
        self.release()

    # What it shows.
    def shot(self):
        return self.compositor.capture(*self.client_origin(), *LAYOUT_96["client"])

    def wait_for_looks(self, looks, what=None):
        what = what or state_name(looks)
        expected = expected_client(looks)
        last = [None]

        def probe():
            last[0] = self.shot()
            return last[0] == expected

        try:
            wait_until(what, probe)
        except harness.WaitTimeout as e:
            raise AssertionError(f"{e}; last screenshot: {describe(last[0])}") from None

    def confirm(self, looks):
        """Shows that looks is what the window settled on after all input so far: a right
        press on an available button shows its down look, its release clicks nothing."""
        button = next(b for b in harness.BUTTONS if looks[b] == "up")
        self.press(button, mouse=3)
        self.wait_for_looks(held(looks, button), f"{button} held to confirm {state_name(looks)}")
        self.release(mouse=3)
        self.wait_for_looks(looks, f"{state_name(looks)} confirmed")

    def wait_activated(self, activated):
        wait_until(f"our window {'' if activated else 'de'}activated",
                   lambda: (v := self.view()) is not None and v.activated == activated)


class ProgramTestCase(CompositorTestCase):
    # The desktop the program starts on: settings it reads from the environment.
    DESKTOP = "default"
    MIRRORED = False
    ENV = {}  # more of the program's environment

    def setUp(self):
        self.program = self.compositor.start_ours(
            dict(desktop_env(self.DESKTOP, self.compositor), **self.ENV))
        self.addCleanup(self.end, self.program)
        self.window = Window(self, self.program, self.MIRRORED)
        self.window.wait_activated(True)
        self.window.wait_for_looks(STOPPED, "the looks at start")

    def end(self, process):
        """Ends a run of our program and judges how it ended."""
        self.forget(process)
        self.compositor.assert_ended(process)

    def forget(self, process):
        self.compositor.release(1)
        self.compositor.release(3)
        harness._stop(process)
        self.compositor.processes.remove(process)

    def wait_exit(self):
        try:
            return self.program.wait(WAIT)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not end; its window: {self.window.view()}; "
                                 f"its output: {self.compositor.output_of(self.program)}") from None

    def assert_frame_unchanged(self, what):
        view = self.window.view()
        self.assertIsNotNone(view, f"the window is no longer shown after {what}")
        self.assertEqual(view.geometry, self.window.frame, f"the frame changed after {what}")
        self.assertFalse(view.maximized, f"maximised after {what}")
        self.assertIsNone(self.program.poll(), f"the program ended after {what}")


class Buttons(ProgramTestCase):
    def test_press_click_and_close(self):
        looks = STOPPED
        for button in ("Play", "Pause", "Stop"):
            with self.subTest(button=button):
                self.window.press(button)
                self.window.wait_for_looks(held(looks, button), f"{button} held")
                self.window.release()
                looks = AFTER_CLICK[button]
                self.window.wait_for_looks(looks, f"after the click on {button}")
        # A press on the close button let go elsewhere closes nothing.
        self.compositor.press(*self.window.close_button())
        self.compositor.move_pointer(*self.window.at("Play"))
        self.window.release()
        self.window.confirm(looks)
        self.assert_frame_unchanged("a close press let go on the client area")
        self.compositor.press(*self.window.close_button())
        self.window.release()
        self.assertEqual(self.wait_exit(), 0)

    def test_close_right_after_a_click_ends_with_status_0(self):
        # The click's paint is still to come as the window ends: the frame hands the
        # client back and Qt reports one more cancel into the form, which must be whole
        # (the AddressSanitizer build ends with its own status otherwise).
        self.window.click("Play")
        self.compositor.press(*self.window.close_button())
        self.window.release()
        self.assertEqual(self.wait_exit(), 0, self.compositor.output_of(self.program))


class TheEnd(ProgramTestCase):
    """What the window asks of the compositor as the program ends, in libwayland's log."""
    ENV = {"WAYLAND_DEBUG": "client"}

    def test_the_window_is_destroyed_only_where_qt_cannot_free_a_frame_callback_twice(self):
        # Qt 6.4.0 to 6.4.2 could free the pressed look's frame callback twice as the
        # window goes (QtWorkarounds.h, 11): there the window is left to the process's
        # end, elsewhere it is destroyed as it closes.
        kept = compositor.qt_workaround_applies("kKeepWaylandWindowToTheEnd")
        self.compositor.press(*self.window.close_button())
        self.window.release()
        self.assertEqual(self.wait_exit(), 0)
        log = self.compositor.output_of(self.program)
        destroyed = re.findall(r"-> (xdg_toplevel|wl_surface)[@#]\d+\.destroy\(\)", log)
        if kept:
            self.assertNotIn("xdg_toplevel", destroyed, "the window was destroyed as it closed")
        else:
            self.assertIn("xdg_toplevel", destroyed, "the window was left to the process's end")


class ButtonsRightToLeft(Buttons):
    """The client keeps its order and places in a right-to-left locale (the screenshots
    compare each look pixel for pixel); only the frame around it mirrors."""
    DESKTOP = "right-to-left"
    MIRRORED = True


class Libraries(ProgramTestCase):
    def test_no_gl_library_is_mapped(self):
        self.assertEqual(gl_libraries_of(self.program), [],
                         "the program maps GL libraries although it never draws with GL")

    def test_a_value_the_user_set_is_kept(self):
        # Qt's decoration asked for by hand: Qt 6.4 then loads its EGL
        # integration to learn whether that could draw it. Where the program
        # leaves the variable alone (QtWorkarounds.h, 6: from Qt 6.8), Qt maps
        # no GL for that question whatever the value, which is why.
        env = dict(self.compositor.env, QT_WAYLAND_DISABLE_WINDOWDECORATION="0")
        other = self.compositor.start_ours(env)
        self.addCleanup(self.end, other)
        wait_until("the second window", lambda: self.compositor.view(CAPTION, other.pid))
        if compositor.qt_workaround_applies("kKeepWaylandFromLoadingGl"):
            self.assertNotEqual(gl_libraries_of(other), [], "the environment's value was overridden")
        else:
            self.assertEqual(gl_libraries_of(other), [],
                             "this Qt maps GL for its decoration: QtWorkarounds.h, 6 is needed")


class FontConfiguration(CompositorTestCase):
    def test_read_once_though_the_frame_draws_its_caption(self):
        # With this flag fontconfig says so each time it loads its configuration.
        env = dict(self.compositor.env, FC_DEBUG="1024")
        program = self.compositor.start_ours(env)
        self.addCleanup(harness._stop, program)
        Window(self, program).wait_for_looks(STOPPED, "the looks at start")
        program.terminate()  # fontconfig's lines are on stdout, flushed at the end
        program.wait(WAIT)
        self.compositor.assert_ended(program)
        log = self.compositor.output_of(program)
        loads = re.findall(r"^\s*Loading config file from \S*/fonts\.conf$", log, re.MULTILINE)
        self.assertEqual(len(loads), 1, f"fontconfig's configuration loaded {len(loads)} times")


def gl_libraries_of(process):
    with open(f"/proc/{process.pid}/maps") as f:
        mapped = {line.split()[-1] for line in f if "/" in line}
    # Read from the right process: a Wayland client that has drawn.
    assert any("libQt6WaylandClient" in path for path in mapped), sorted(mapped)
    return sorted(p for p in mapped if GL_LIBRARIES.search(p))


class Cancel(ProgramTestCase):
    def test_another_client_taking_activation_cancels_the_held_press(self):
        self.window.press("Play")
        self.window.wait_for_looks(held(STOPPED, "Play"))
        other = self.compositor.start_program(["weston-simple-shm"], "simple-shm.log")
        self.addCleanup(self.forget, other)
        wait_until("the other client", lambda: self.compositor.view(OTHER_TITLE))
        self.compositor.place(OTHER_TITLE, *OTHER_PLACE)
        self.assertTrue(self.compositor.view(OTHER_TITLE).activated)
        self.window.wait_activated(False)
        # The up look returns while the button is still down; its release clicks nothing.
        self.window.wait_for_looks(STOPPED, "the up look after the cancel")
        self.window.release()
        self.window.confirm(STOPPED)
        # That press made our window active again; the next click works as ever.
        self.window.wait_activated(True)
        self.window.click("Play")
        self.window.wait_for_looks(PLAYING)


class Frame(ProgramTestCase):
    def title_bar_shot(self):
        return self.compositor.capture(*self.window.title_bar())

    # The caption's size in pixels where it is known: the desktop's own (Qt's default
    # font, fontconfig's sans-serif at 9 points, 12 pixels at 96 dots per inch).
    CAPTION_PIXELS = 12

    def test_caption_in_full_and_close_the_only_button(self):
        self.read_caption()

    def read_caption(self):
        """Checks the title bar's order and that the caption shows in full; returns the
        caption's ink width."""
        bar = self.title_bar_shot()
        background = bar.pixel(bar.width // 2, 1)
        height = bar.height
        # Read in the frame's own order: mirrored, from the right.
        column = (lambda x: bar.width - 1 - x) if self.MIRRORED else (lambda x: x)
        inked = [x for x in range(bar.width)
                 if any(bar.pixel(column(x), y) != background for y in range(height))]
        # In that order: the icon, the caption, then nothing up to the close
        # button, a square at the far end.
        close_left = bar.width - height
        icon_end = next(x for x in range(inked[0], bar.width) if x not in inked)
        # The icon is the one part in colour: the caption and the cross are grey.
        coloured = {x for x in inked for y in range(height)
                    if len(set(bar.pixel(column(x), y))) > 1}
        self.assertTrue(coloured, "no icon")
        self.assertLessEqual(max(coloured), icon_end, "colour beyond the icon: not the icon first")
        # Ink left of the close button in runs apart by more than a word space.
        runs = []
        for x in (x for x in inked if icon_end < x < close_left):
            if runs and x - runs[-1][-1] <= WORD_SPACE * height:
                runs[-1].append(x)
            else:
                runs.append([x])
        self.assertTrue(runs, "no caption")
        self.assertEqual(len(runs), 1, f"more than the caption left of the close button: {runs}")
        caption = runs[0]
        width = caption[-1] - caption[0] + 1
        rows = [y for y in range(height)
                if any(bar.pixel(column(x), y) != background for x in caption)]
        # As wide for its height as the whole caption: not cut, whatever its size.
        full_width, full_height = caption_ink(self.CAPTION_PIXELS or 24)
        self.assertAlmostEqual(width / (rows[-1] - rows[0] + 1), full_width / full_height,
                               delta=0.12 * full_width / full_height, msg="the caption is cut")
        if self.CAPTION_PIXELS:
            self.assertGreaterEqual(width, 0.9 * full_width, "the caption is cut short")
            self.assertLessEqual(width, 1.1 * full_width)
        self.assertTrue(any(x >= close_left for x in inked), "no close button")
        return width

    def test_title_bar_presses_where_other_buttons_would_be_change_nothing(self):
        for where in (1, 2, 3):  # maximise, minimise (and help) stand beside close
            with self.subTest(buttons_beside_close=where):
                point = self.window.beside_close(where)
                for _ in range(2):  # a double-click too
                    self.title_bar_click(point)
                self.window.confirm(STOPPED)
                self.assert_frame_unchanged(f"presses {where} buttons left of close")

    def title_bar_click(self, point):
        """A click on the title bar, where a press begins a move of the window (and so
        does nothing else); waiting for the move keeps later input out of it."""
        self.compositor.press(*point)
        wait_until("the move to begin", self.compositor.grabbed)
        self.compositor.release()
        wait_until("the move to end", lambda: not self.compositor.grabbed())

    def move_grab_latency(self):
        """How long the compositor takes to start moving the window after a title-bar press."""
        started = time.monotonic()
        self.title_bar_click(self.window.grip())
        return time.monotonic() - started

    def test_dragging_the_border_resizes_nothing(self):
        # A resize would begin as quickly as a move; give it ten times as long.
        settle = max(0.3, 10 * self.move_grab_latency())
        x, y, width, height = self.window.frame
        right, bottom = x + width - 1, y + height - 1
        middle_x, middle_y = x + width // 2, y + height // 2
        drags = {
            "left": ((x, middle_y), (-40, 0)),
            "right": ((right, middle_y), (40, 0)),
            "top": ((middle_x, y), (0, -40)),
            "bottom": ((middle_x, bottom), (0, 40)),
            "bottom-right": ((right, bottom), (40, 40)),
            "top-left": ((x, y), (-40, -40)),
        }

        def no_grab_begins():
            deadline = time.monotonic() + settle
            while time.monotonic() < deadline:
                self.assertFalse(self.compositor.grabbed(), "a resize began")

        for edge, (start, (dx, dy)) in drags.items():
            with self.subTest(edge=edge):
                self.compositor.drag(start, (start[0] + dx, start[1] + dy),
                                     before_moving=no_grab_begins)
                self.window.confirm(STOPPED)
                self.assert_frame_unchanged(f"a drag of the {edge} edge")

    def test_dragging_the_title_bar_moves_the_window(self):
        start = self.window.grip()
        self.compositor.drag(start, (start[0] + 70, start[1] + 30), steps=7,
                             before_moving=lambda: wait_until("the move to begin",
                                                              self.compositor.grabbed))
        x, y, width, frame_height = self.window.frame
        moved = (x + 70, y + 30, width, frame_height)
        wait_until("the window to move", lambda: self.window.view().geometry == moved)
        self.window.frame = moved
        self.window.confirm(STOPPED)


class Accessibility(ProgramTestCase):
    """The tree a screen reader reads under the frame the program draws: the same frame
    named with the caption holding the buttons as where the desktop draws the frame,
    with the frame's close button after them."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.reader = test_accessibility.connect_reader(cls.compositor)

    def setUp(self):
        super().setUp()
        app = self.reader.application(self.program.pid)
        self.assertEqual(app.childCount, 1)
        self.frame = app.getChildAtIndex(0)

    def test_a_named_frame_holds_the_buttons_and_close_with_nothing_between(self):
        self.assertEqual((self.frame.getRole(), self.frame.name), (pyatspi().ROLE_FRAME, CAPTION))
        self.assertFalse(test_accessibility.has_action(self.frame))
        children = test_accessibility.children(self.frame)
        self.assertEqual([(c.getRole(), c.name) for c in children],
                         [(pyatspi().ROLE_PUSH_BUTTON, name) for name in (*harness.BUTTONS, "Close")])
        # Places inside the window, as the compositor shows it.
        frame_x, frame_y, _, _ = self.window.frame
        client_x, client_y = self.window.client_origin()
        close_x, close_y = self.window.close_button()
        for child in children:
            with self.subTest(child=child.name):
                self.assertEqual(child.parent, self.frame)
                self.assertEqual(child.childCount, 0)
                box = child.queryComponent().getExtents(pyatspi().WINDOW_COORDS)
                if child.name == "Close":
                    self.assertTrue(test_accessibility.has_action(child))
                    self.assertTrue(box.x <= close_x - frame_x < box.x + box.width and
                                    box.y <= close_y - frame_y < box.y + box.height,
                                    f"the close button drawn at {close_x}, {close_y} is not "
                                    f"inside {box.x}, {box.y}, {box.width}, {box.height}")
                else:
                    self.assertFalse(test_accessibility.has_action(child))
                    left, top, width, height = LAYOUT_96[child.name]
                    self.assertEqual((box.x, box.y, box.width, box.height),
                                     (client_x - frame_x + left, client_y - frame_y + top,
                                      width, height))
        # States follow the looks through the frame as well.
        self.window.click("Play")
        self.window.wait_for_looks(PLAYING)
        self.assertEqual({c.name: test_accessibility.states(c) for c in children[:3]},
                         {b: test_accessibility.expected_states(PLAYING[b])
                          for b in harness.BUTTONS})

    def test_pressing_close_ends_the_program_with_status_0(self):
        close = self.frame.getChildAtIndex(3)
        self.assertEqual(close.name, "Close")
        action = close.queryAction()
        self.assertEqual(action.nActions, 1)
        self.assertTrue(action.doAction(0))
        self.assertEqual(self.wait_exit(), 0)


def pyatspi():
    return test_accessibility.pyatspi


class FrameLargeFont(Frame):
    """A 24-point desktop font (32 pixels): the caption shrinks until it fits, and the title
    bar stays low."""
    DESKTOP = "large font"
    CAPTION_PIXELS = None  # the frame's choice; its ink must still be the whole caption
    # The title bar's height in the 24-point font itself: 37 pixels of text and the padding.
    UNBOUNDED_TITLE = 48

    def test_caption_in_full_and_close_the_only_button(self):
        width = self.read_caption()
        # Larger than in the default font, as the desktop asks, and the bar no taller than
        # a 16-pixel caption makes it.
        self.assertGreater(width, 1.05 * caption_ink(Frame.CAPTION_PIXELS)[0])
        self.assertLessEqual(self.window.title_height, 30)
        self.assertLess(self.window.title_height, self.UNBOUNDED_TITLE)


class FrameRightToLeft(Frame):
    """In an Arabic locale the frame mirrors: close at the left, the icon at the right."""
    DESKTOP = "right-to-left"
    MIRRORED = True


class CompositorKilled(unittest.TestCase):
    """weston is killed under the running program, each time a weston of its own:
    one line of the program's own, however many of Qt's threads notice, and status 1."""

    def run_until_the_compositor_dies(self, press_held):
        self.compositor = compositor.Compositor()
        try:
            try:
                self.compositor.start()
            except compositor.CannotStart as e:
                self.skipTest(f"weston cannot start on this machine: {e}")
            program = self.compositor.start_ours()
            window = Window(self, program)
            window.wait_activated(True)
            window.wait_for_looks(STOPPED, "the looks at start")
            window.click("Play")
            window.wait_for_looks(PLAYING, "Playing after the click on Play")
            if press_held:
                window.press("Pause")
                window.wait_for_looks(held(PLAYING, "Pause"), "Pause held")
            self.compositor.weston.kill()
            self.compositor.weston.wait(WAIT)
            try:
                program.wait(WAIT)
            except subprocess.TimeoutExpired:
                raise AssertionError("the program outlived its compositor") from None
            self.compositor.assert_ended(program, 1)
            output = self.compositor.output_of(program)
            self.assertEqual([line for line in output.splitlines() if line.strip()],
                             [LOST_COMPOSITOR_LINE])
        finally:
            self.compositor.close()

    def test_ends_with_status_1_and_one_line(self):
        # Half the runs hold a press, so that the window has the pointer.
        for run in range(1, harness.REPEATS + 1):
            press_held = run % 2 == 0
            with self.subTest(run=run, press_held=press_held):
                self.run_until_the_compositor_dies(press_held)


def desktop_env(desktop, compositor):
    """What the program's environment says of the desktop: its font, its language."""
    if desktop == "large font":
        # Qt reads the desktop's font from KDE's settings file (GNOME's reaches Qt 6.4 only
        # through the GTK platform theme, a package of its own).
        config = compositor.private_dir("kde-config")
        with open(os.path.join(config, "kdeglobals"), "w") as f:
            # The button face as in Qt's default palette, which the screenshots expect,
            # and the window's colours as Qt's default palette has them too: later Qt's
            # KDE theme (6.8, 6.11) fills those left out with other colours, the text in one.
            f.write("[General]\nfont=DejaVu Sans,24,-1,5,50,0,0,0,0,0\n"
                    "[Colors:Button]\nBackgroundNormal=239,239,239\nForegroundNormal=0,0,0\n"
                    "[Colors:Window]\nBackgroundNormal=239,239,239\nForegroundNormal=0,0,0\n"
                    "[Colors:View]\nBackgroundNormal=255,255,255\nForegroundNormal=0,0,0\n")
        return {"XDG_CURRENT_DESKTOP": "KDE", "KDE_SESSION_VERSION": "5",
                "XDG_CONFIG_HOME": config}
    if desktop == "right-to-left":
        return {"LANG": "ar_EG.UTF-8", "LOCPATH": arabic_locale(compositor)}
    return {}


def arabic_locale(compositor):
    """ar_EG.UTF-8 compiled from the locales package's sources into a folder of the test's
    own, as locale-gen would into the system's."""
    folder = compositor.private_dir("locale")
    subprocess.run(["localedef", "-i", "ar_EG", "-f", "UTF-8", os.path.join(folder, "ar_EG.UTF-8")],
                   check=True, capture_output=True, timeout=60)
    return folder


def caption_ink(pixels):
    """(width, height) of the caption's ink at this pixel size in fontconfig's sans-serif,
    the desktop's font here, drawn by ImageMagick."""
    font = subprocess.run(["fc-match", "-f", "%{file}", "sans-serif"], check=True,
                          capture_output=True, timeout=WAIT).stdout.decode()
    out = subprocess.run(["convert", "-font", font, "-pointsize", str(pixels), "-density", "72",
                          f"label:{CAPTION}", "-trim", "-format", "%w %h", "info:"],
                         check=True, capture_output=True, timeout=WAIT).stdout
    return tuple(int(n) for n in out.split())


if __name__ == "__main__":
    compositor.main()
