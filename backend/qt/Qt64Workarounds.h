// Every place where the program works around a behaviour of Qt 6.4, the Qt
// that Debian 12 ships, in one list. Each was measured on Qt 6.4.2 and holds
// for that minor release. Its code asks its guard here, so that on another
// Qt a workaround is never applied unnoticed: the guard either gives Qt's
// plain behaviour there, or stops the build until someone measures again and
// widens kMeasuredQt below. When a guard is widened, its tests tell whether
// the workaround still holds (named with each).
#pragma once

#include <QtGlobal>

namespace qt64 {

// The Qt minor release every workaround below was measured on.
inline constexpr bool kMeasuredQt =
    QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0);

// 1. The X11 focus watch (X11FocusWatch.cpp). Qt's xcb plugin reports a
// deactivation only about 100 ms after the server's FocusOut; the watch
// queues the deactivation itself through the private QPA interface, whose
// header Qt promises nothing about from one release to the next. Another
// Qt: the build stops (a static_assert in X11FocusWatch.cpp), since the
// plain behaviour would let a release after the focus loss click.
// Tests: e2e.cancel_and_keys.
inline constexpr bool kFocusWatch = kMeasuredQt;

// 2. The lost display (DisplayFailures.cpp). Qt's platform plugins warn in
// these words and then exit(1) when the connection to the display breaks:
// the xcb plugin once, the Wayland plugin from each of its threads that
// notices (twice in some runs). The program writes one line of its own
// instead and ends at once with status 1. Another Qt: Qt's own lines and
// its exit. Tests: e2e.faults (X11), e2e.wayland (weston killed).
inline constexpr bool kOwnLostDisplayLine = kMeasuredQt;
inline constexpr char kX11ConnectionBroke[] = "The X11 connection broke";
inline constexpr const char* kWaylandConnectionBroke[] = {
    "The Wayland connection broke",
    "The Wayland connection experienced a fatal error",
};

// 3. The start without a display (QtStart.cpp). Qt 6.4 gives a fatal
// message, and so aborts with a core, when no platform plugin can start;
// the program traps that one message while QApplication starts, says in one
// line which display failed and ends with status 1. Another Qt: Qt's own
// message and abort. Tests: e2e.startup_failures.
inline constexpr bool kTrapFatalAtStart = kMeasuredQt;

// 4. The end on Wayland (QtPlatform::End). Qt 6.4's Wayland plugin can hang
// for good while it tears its connection down (its event thread waits in
// wl_display_read_events for a read nobody finishes): about one exit in
// thirty under weston. Once everything of ours is released the process ends
// with _Exit and the compositor sees the connection close. Another Qt: Qt's
// own teardown. Before _Exit, a blocking call on Qt's accessibility bus
// connection (Qt 6.4 names it "a11y") lets Qt's D-Bus thread write the
// reply to a screen reader's last call first: without it, under load, a
// reader could lose the reply to Press on Close.
// Tests: e2e.wayland.
inline constexpr bool kSkipWaylandTeardown = kMeasuredQt;
inline constexpr char kAccessibilityBusConnection[] = "a11y";

// 5. The window font's text height (QtPlatform::TextHeight). The fontconfig
// backend measures the face as Qt 6.4's font engine does, with a copy of its
// rounding to 1/64 pixel and to whole pixels (backend/fontconfig
// FontTables.cpp, namespace qt_rules), which spares the start Qt's font
// database. Another Qt: Qt measures with QFontMetrics, which is the number
// the copy stands in for. Tests: fontconfig (the copy against Qt's measure).
inline constexpr bool kTextHeightAsQt64Rounds = kMeasuredQt;

// 6. No GL stack on Wayland (QtPlatform.cpp, KeepQt64WaylandFromLoadingGl).
// As it shows the first window, Qt 6.4's Wayland plugin asks whether its EGL
// buffer integration could draw Qt's own decoration, and so loads libEGL's
// Mesa vendor library, the DRI driver and libLLVM: about 53 MB and 45 ms
// under weston, for a window that never draws with GL and never shows that
// decoration (the compositor draws the frame, or the program its own). The
// program sets QT_WAYLAND_DISABLE_WINDOWDECORATION=1 before Qt starts where
// the environment leaves it unset; a value the user set is kept. It stops
// only Qt's decoration: what the compositor is asked for (server-side
// decorations where zxdg_decoration_manager_v1 is offered) stays the same.
// One difference: a compositor that offers them and then asks the client to
// draw its own would show the window without a frame, where Qt drew its
// own; weston, GNOME, KDE and sway do not do that. Another Qt: the environment is left alone. Tests: e2e.wayland (the maps
// read for GL libraries, and a value set by hand kept).
inline constexpr bool kKeepWaylandFromLoadingGl = kMeasuredQt;

// 7. The button after a system move (WaylandFrame.cpp). A compositor's move
// can take the release of the press that began it: mutter 43 sends the
// client neither the release nor a pointer leave. Qt 6.4's Wayland plugin
// then holds the left button down until a left release or a leave comes,
// and every event it reports carries it: the next right press on a picture
// button goes to the frame, as the rest of that held press. Once the move
// is asked for, the frame ends the press in Qt (a release, as later Qt does
// itself) and, until the plugin lets the button go, takes it out of what
// reaches the window. Another Qt: Qt's own handling. Tests: desktop.gnome-wayland
// (the press after a double-click on the title bar), e2e.wayland (weston sends a
// leave, so its moves keep working), backend (WaylandFrame.AMoveEnds...).
inline constexpr bool kEndPressAtSystemMove = kMeasuredQt;

}  // namespace qt64
