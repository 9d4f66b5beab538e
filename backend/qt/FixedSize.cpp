#include "backend/qt/FixedSize.h"

#include <QEvent>
#include <QWindowStateChangeEvent>
#include <QMetaObject>
#include <QWidget>
#include <QWindow>

#include "backend/qt/QtWorkarounds.h"

// Why the client refuses. Qt 6.4's xcb plugin gives a fixed-size window
// equal minimum and maximum sizes in WM_NORMAL_HINTS (and Motif functions
// move, resize and close, without maximise), and takes whatever
// _NET_WM_STATE the window manager sets as the window's state, refusing none.
// Window managers keep to those hints for a maximise or a resize request, but
// kwin_x11 5.27 and xfwm4 4.18 make such a window full-screen when asked
// (`wmctrl -b add,fullscreen`, Xfce's Alt+F11): the screen's size of
// background with the pictures in its corner. Asked back to the normal state,
// they restore the window's own geometry. The window manager's first
// configure cannot be refused, so the window is full-screen for a round trip
// (10 to 100 ms under Xvfb).
// A window manager that put the state back at once would be answered each
// time; none of mutter, kwin_x11, xfwm4, metacity or openbox does.
// On Wayland the compositor keeps the surface at its own size in a
// full-screen state and the state is its to keep (sway: a container of the
// screen's size around it), except on KWin, which makes the window
// full-screen by dropping its frame and putting it at the screen's top left
// (KWin 5.27; KWin 6 with Qt 6.11 makes the surface the screen's size).
// There the window asks back to the normal state as soon as Qt reports the
// full screen, as on X11. KWin applies a state only at the client's next
// commit, and Qt 6.4 commits nothing for a configure whose size the window
// keeps (QtWorkarounds.h, 9): it then also commits once KWin's normal
// configure is acknowledged, so the full-screen one is never committed and
// the frame and the place stay.
// From Qt 6.7 the size is refused too, on every Wayland compositor
// (QtWorkarounds.h, 10): Qt takes each size the compositor configures, where
// Qt 6.4 kept the fixed one. The refusal comes as Qt reports the new size,
// before the paint that would commit it, so the compositor is shown the
// fixed size only.

namespace {

constexpr Qt::WindowStates kSizeStates = Qt::WindowMaximized | Qt::WindowFullScreen;

bool HasFixedSize(const QWidget& window) { return window.minimumSize() == window.maximumSize(); }

bool OnWayland(const Session& session) {
    return session.windowSystem == Session::WindowSystem::Wayland;
}

}  // namespace

bool FixedSizeKeeper::Needed(const Session& session) {
    return session.windowSystem == Session::WindowSystem::X11 || session.compositorIsKWin ||
           (qt_workarounds::kKeepFixedSizeOnWayland && OnWayland(session));
}

void FixedSizeKeeper::Keep(QWidget& window, const Session& session) {
    if (window.findChild<FixedSizeKeeper*>(QString(), Qt::FindDirectChildrenOnly)) return;
    const Refusals refusals{
        // Other Wayland compositors keep the states theirs.
        !OnWayland(session) || session.compositorIsKWin,
        qt_workarounds::kCommitWindowStates && OnWayland(session),
        qt_workarounds::kKeepFixedSizeOnWayland && OnWayland(session),
    };
    new FixedSizeKeeper(window, refusals);  // a child, gone with it
}

FixedSizeKeeper::FixedSizeKeeper(QWidget& window, Refusals refusals)
    : QObject(&window), window_(window), refusals_(refusals) {
    window.installEventFilter(this);
    WatchPlatformWindow();
}

// Qt's platform window hears every state the compositor configures, also one
// the widget already has (the normal state it asked back to).
void FixedSizeKeeper::WatchPlatformWindow() {
    if (refusals_.configures && window_.windowHandle())
        window_.windowHandle()->installEventFilter(this);
}

bool FixedSizeKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::Show) WatchPlatformWindow();
    if (refusals_.sizes && watched == &window_ && event->type() == QEvent::Resize &&
        HasFixedSize(window_) && window_.size() != window_.minimumSize())
        RefuseSize();
    if (event->type() != QEvent::WindowStateChange || !HasFixedSize(window_)) return false;
    if (refusals_.states && watched == &window_ && (window_.windowState() & kSizeStates)) {
        // After Qt has finished taking the new state: asking from inside its
        // report of the change would be undone by the rest of that report.
        QMetaObject::invokeMethod(this, &FixedSizeKeeper::Refuse, Qt::QueuedConnection);
    } else if (watched == window_.windowHandle() && !(window_.windowHandle()->windowStates() & kSizeStates) &&
               (static_cast<QWindowStateChangeEvent*>(event)->oldState() & kSizeStates)) {
        window_.update();  // a commit, which applies the acknowledged normal state
    }
    return false;
}

void FixedSizeKeeper::Refuse() {
    if (HasFixedSize(window_)) window_.setWindowState(window_.windowState() & ~kSizeStates);
}

void FixedSizeKeeper::RefuseSize() {
    // The platform window's size, which the compositor is shown; the widget follows.
    if (QWindow* handle = window_.windowHandle()) handle->resize(window_.minimumSize());
}
