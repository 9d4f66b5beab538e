// Every place where the program works around a behaviour of Qt, in one
// list. Each entry names the Qt releases it was measured on (6.4.2, Debian
// 12's; 6.8.2, Debian 13's; 6.11.2, Debian testing's) and applies on its own
// range of Qt versions, ending where a Qt change made it needless. Outside
// its range an entry gives Qt's plain behaviour; only where that behaviour
// is unsound does an entry stay on past the newest Qt measured, in the form
// measured last. The build never stops for a Qt nobody measured: CMake reads
// the ranges below from this file and says at configure which entries that
// Qt leaves out (backend/qt/QtWorkarounds.cmake). When a range changes, the
// tests named with the entry tell whether it still holds.
#pragma once

#include <QtGlobal>

namespace qt_workarounds {

// [from, below): the Qt versions an entry applies on.
constexpr bool InQt(int fromMajor, int fromMinor, int fromPatch, int belowMajor,
                    int belowMinor, int belowPatch) {
    return QT_VERSION >= QT_VERSION_CHECK(fromMajor, fromMinor, fromPatch) &&
           QT_VERSION < QT_VERSION_CHECK(belowMajor, belowMinor, belowPatch);
}

// From a Qt version on, with no end: for an entry whose absence would be
// unsound, kept on past the newest Qt measured.
constexpr bool FromQt(int major, int minor, int patch) {
    return QT_VERSION >= QT_VERSION_CHECK(major, minor, patch);
}

// 1. The X11 focus watch (X11FocusWatch.cpp). Qt's xcb plugin reports a
// deactivation only about 100 ms after the server's FocusOut; the watch
// queues the deactivation itself through the private QPA interface, whose
// header Qt promises nothing about from one release to the next.
// Measured on 6.4.2, 6.8.2 and 6.11.2: still needed on each (Qt's
// deactivation comes 95 to 106 ms after the FocusOut; later Qt renamed the
// call, handleWindowActivated to handleFocusWindowChanged). Kept on past
// 6.11: the plain behaviour would let a release after the focus loss click.
// Tests: e2e.cancel_and_keys, and each desktop's cancel check.
inline constexpr bool kFocusWatch = FromQt(6, 4, 0);

// 2. The lost display (DisplayFailures.cpp). Qt's platform plugins warn in
// these words and then exit(1) when the connection to the display breaks:
// the xcb plugin once, the Wayland plugin from each of its threads that
// notices (twice in some runs), with _exit(1) at once after its warning. The
// program writes one line of its own instead, inside its message handler,
// and ends there with status 1. The handler is in place from before
// QApplication's constructor opens the connection (a compositor gone in the
// first quarter second is noticed inside that constructor) and stays for the
// whole run; a Wayland connection already broken once the constructor
// returns ends the same way before Qt's held messages could be lines of
// their own. Another Qt: Qt's own lines and its exit. Measured on 6.4.2,
// 6.8.2 and 6.11.2, needed on each (Qt then ends with status 255 on Wayland,
// and 0 on X11 under 6.11). On 6.4.2, the compositor killed 0 to 0.4 s after
// the start ended silently or with two lines in 7 of 20 runs on KWin, 2 of
// 20 on gnome-shell and 1 of 20 on mutter while the handler came after the
// constructor; none of 60 since.
// Tests: e2e.faults (X11), e2e.wayland (weston killed), e2e.wayland.compositor-loss
// and each Wayland desktop's compositor-loss test (killed in the first half second).
inline constexpr bool kOwnLostDisplayLine = InQt(6, 4, 0, 6, 12, 0);
inline constexpr char kX11ConnectionBroke[] = "The X11 connection broke";
inline constexpr const char* kWaylandConnectionBroke[] = {
    "The Wayland connection broke",
    "The Wayland connection experienced a fatal error",
};

// 3. The start without a display (QtStart.cpp). Qt 6.4 gives a fatal
// message, and so aborts with a core, when no platform plugin can start;
// the program holds Qt's messages while QApplication starts (from any of
// Qt's threads, under a lock), traps that one fatal message, says in one
// line which display failed and ends with status 1; once Qt has started,
// the held messages go on to Qt's handler. Another Qt: Qt's own message and
// abort. Measured on 6.4.2, 6.8.2 and 6.11.2, needed on each (abort, status
// 134). Tests: e2e.startup_failures, and each compositor-loss test's kill
// before the start.
inline constexpr bool kTrapFatalAtStart = InQt(6, 4, 0, 6, 12, 0);

// 4. The end on Wayland (QtPlatform::End). Qt 6.4's Wayland plugin can hang
// for good while it tears its connection down (its event thread waits in
// wl_display_read_events for a read nobody finishes): about one exit in
// thirty under weston. Once everything of ours is released the process ends
// with _Exit and the compositor sees the connection close. Another Qt: Qt's
// own teardown. Before _Exit, a blocking call on Qt's accessibility bus
// connection (Qt 6.4 names it "a11y") lets Qt's D-Bus thread write the
// reply to a screen reader's last call first: without it, under load, a
// reader could lose the reply to Press on Close.
// Measured: 6.4.2 hangs; 6.8.2 hung in 8 of 60 closes; 6.11.2 in none of
// 120 under weston, but under sway 1.12 on a loaded machine (load 40 to 50
// on 15 cores) its main thread and its Wayland event thread both waited on
// a lock for good after SIGTERM in 5 of 10 runs of the sway checks (1 to 3
// of their 11 ends), and in none of 14 runs with the teardown skipped; and
// in the AddressSanitizer build under weston, whose teardown is slower, the
// window went and the process stayed in one close in each of 3 runs of
// e2e.wayland, and in none of 2 with the teardown skipped.
// Tests: e2e.wayland, desktop.sway.
inline constexpr bool kSkipWaylandTeardown = InQt(6, 4, 0, 6, 12, 0);
inline constexpr char kAccessibilityBusConnection[] = "a11y";

// 5. The window font's text height (QtPlatform::TextHeight). The fontconfig
// backend measures the face as Qt's font engine does, with a copy of its
// rounding to 1/64 pixel and to whole pixels (backend/fontconfig
// FontTables.cpp, namespace qt_rules), which spares the start Qt's font
// database. Qt changed that rounding after 6.8: 6.4 and 6.8 multiply in fixed
// point and round the one division, 6.11 divides in floating point and cuts
// the fraction off (qtbase's QFontEngine::processHheaTable and
// processOS2Table, with the bail-out for values its fixed point cannot hold),
// 1 px less for 25 of 1,880 face and size pairs; the copy follows each
// (font_tables::QtRounding). Another Qt: Qt measures with QFontMetrics, which
// is the number the copy stands in for. Measured: the copy equal to Qt's own
// measure on 6.4.2 and 6.8.2 (RoundedDivision) and on 6.11.2
// (TruncatedDivision), on every installed face at 1 to 40 px. 6.9 and 6.10,
// where nobody measured which rounding they have, and Qt after 6.11: Qt
// measures. Tests: fontconfig (the copy against Qt's measure).
inline constexpr bool kTextHeightAsQt64Rounds = InQt(6, 4, 0, 6, 9, 0);
inline constexpr bool kTextHeightAsQt611Rounds = InQt(6, 11, 0, 6, 12, 0);

// 6. No GL stack on Wayland (QtPlatform.cpp, KeepWaylandFromLoadingGl).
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
// own; weston, GNOME, KDE and sway do not do that. Another Qt: the
// environment is left alone. Needless from 6.8, whose plugin maps no GL for
// that question (measured on 6.8.2 and 6.11.2, with and without the
// variable): qtwayland's "QWaylandDisplay: Allow software-only deco and don't
// init GL needlessly" (QTBUG-124284, first in 6.8.0) answers it without the
// buffer integration. Tests: e2e.wayland (the maps read for GL libraries; a
// value set by hand kept where the entry applies, and where it does not, no
// GL with Qt's decoration asked for).
inline constexpr bool kKeepWaylandFromLoadingGl = InQt(6, 4, 0, 6, 8, 0);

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
// Qt's Wayland plugin ends the press itself when a move starts from 6.7.1
// and 6.8.0 on: qtwayland's "Client: Fix the mouse being stuck in pressed
// state after startSystem{Move,Resize}" (QTBUG-97037) releases the buttons it
// holds, with a left release to the window, as the move is asked for, so no
// held button outlives a move whether a leave comes or not. Measured on
// 6.4.2 (the backend test fails with the entry off); on 6.8.2 and 6.11.2 the
// backend test, its stand-in plugin releasing as qtwayland's does, passes
// with the entry off and with it on.
inline constexpr bool kEndPressAtSystemMove = InQt(6, 4, 0, 6, 7, 1);

// 8. The program's own frame on Wayland (WaylandFrame.h; whether it is drawn,
// Session.cpp). Where the compositor draws no frames, Qt's Wayland plugin
// draws a client-side decoration of its own, which offers minimise and
// maximise and resizes the window from its edges whatever the window's flags
// say, and clips a caption as long as ours. The program draws a fixed frame
// of its own instead: the icon, the whole caption and a close button.
// Measured on 6.4.2 (Qt's bradient decoration). Kept on past it: the plain
// behaviour would let a fixed-size window be maximised and resized.
// Tests: e2e.wayland, desktop.gnome-wayland, desktop.gnome-shell, backend
// (Backend.TheOwnFramesCaption..., WaylandFrame.*).
inline constexpr bool kOwnWaylandFrame = FromQt(6, 4, 0);

// 9. Window states on KWin (FixedSize.cpp). Qt 6.4's Wayland plugin
// acknowledges an xdg_toplevel configure and commits only at its next paint;
// a configure that changes the states and keeps the size (a fixed-size
// window) causes none, so KWin 5.27, which applies a state at the commit,
// left a full-screen request pending until the next press on a button, and
// then showed the window frameless at the top left. Where the window asks
// back to the normal state (on KWin, as on X11), it repaints once KWin's
// normal configure is acknowledged, so that one is committed. Another Qt:
// Qt's own commit. Measured on 6.4.2 with KWin 5.27: the request waited for
// a press before, and is answered within a millisecond now. Needless from
// 6.8: on 6.8.2 (KWin 6.3) and 6.11.2 (KWin 6.7) Qt commits right after
// acknowledging each configure. 6.5 to 6.7 were not measured.
// Tests: desktop.kde-wayland (the full-screen request, with no paint of the
// test's own), backend (Backend.TheFixedSizeWindowPaintsWhen...).
inline constexpr bool kCommitWindowStates = InQt(6, 4, 0, 6, 8, 0);

// 10. The fixed size on Wayland (FixedSize.cpp). Up to 6.6 Qt's Wayland plugin
// bounded each size a compositor configures by the window's minimum and
// maximum sizes, so a fixed-size window kept its size whatever it was told.
// From 6.7.0 on (qtwayland's "client: Do not constrain clients to size
// hints") it takes the configured size as it comes: on sway a tiled,
// full-screen or resized window fills its container with background, the
// pictures at its top left, and in a container smaller than the window it
// answers that size (sway 1.10's 97 x 24 configure with
// set_window_geometry(0, 0, 97, 24)). The window asks back to its fixed size
// at once, before the paint that commits the configured size, so the
// compositor sees the fixed size as under 6.4, and places it in the
// container as it would then. Another Qt: the compositor's size. Measured
// on 6.8.2 (sway 1.10, KWin 6.3) and 6.11.2 (sway 1.12, KWin 6.7); 6.4.2
// keeps the size itself.
// Tests: desktop.sway (the geometry answered to each container, and the
// pictures in it), backend (Backend.TheFixedSizeWindowKeepsItsSize...).
inline constexpr bool kKeepFixedSizeOnWayland = InQt(6, 7, 0, 6, 12, 0);

// 11. The window kept to the end on Wayland (QtPlatform::Quit, FormWidget,
// QtPlatform::EndWindow). Qt 6.4's Wayland plugin destroys a window's frame
// callback in two places with no lock between them: in the callback's
// listener, which its frame-event thread runs, and in QWaylandWindow::reset()
// on the main thread, which hiding or destroying the window reaches. When the
// two meet, libwayland unrefs a freed callback ("wl_proxy_unref: Assertion
// `proxy->refcount > 0' failed") and the program aborts as it closes. The
// close button's pressed look is painted about 2 ms before the window ends,
// so a frame callback is usually under way then: on 6.4.2 with mutter 7 in
// 3,434 closes by the close button aborted (asan build) and 3 in 3,713
// (release), on gnome-shell 1 in 806, on sway's kill 1 in 1,498; none in
// 6,153 closes by Alt+F4 at rest. Where the process ends with _Exit anyway
// (4), the program's end leaves its windows alone: the close ends the loop
// without Qt closing the window, nothing hides it, and the form lets go of
// its widget, which stays as it is, cut off from the form, until _Exit; the
// compositor takes the window down with the connection. Another Qt: the
// window is hidden and destroyed as it closes. Qt 6.4.3 fixed the race
// ("Fix frame sync related to unprotected multithread access": the listener
// and reset() take one lock). Measured on 6.4.2. Tests: make stress (with
// its slowed frame callback), e2e.wayland (no surface destroyed at close),
// backend (Backend.TheEndKeepsTheWindow...).
inline constexpr bool kKeepWaylandWindowToTheEnd = InQt(6, 4, 0, 6, 4, 3);
static_assert(!kKeepWaylandWindowToTheEnd || kSkipWaylandTeardown,
              "a window kept to the end goes with the process's _Exit (4)");

}  // namespace qt_workarounds
