#include "backend/qt/FixedSize.h"

#include <QEvent>
#include <QMetaObject>
#include <QWidget>

// Why the client refuses. No workaround of Qt, which does what X11 asks of
// it: its xcb plugin gives a fixed-size window equal minimum and maximum
// sizes in WM_NORMAL_HINTS (and Motif functions move, resize and close,
// without maximise), and takes whatever _NET_WM_STATE the window manager
// sets as the window's state, as a client must.
// Window managers keep to those hints for a maximise or a resize request, but
// kwin_x11 5.27 and xfwm4 4.18 make such a window full-screen when asked
// (`wmctrl -b add,fullscreen`, Xfce's Alt+F11): the screen's size of
// background with the pictures in its corner. Asked back to the normal state,
// they restore the window's own geometry. The window manager's first
// configure cannot be refused, so the window is full-screen for a round trip
// (10 to 100 ms under Xvfb).
// A window manager that put the state back at once would be answered each
// time; none of mutter, kwin_x11, xfwm4, metacity or openbox does.
// Not on Wayland: there the compositor keeps the surface at its own size
// in a full-screen state (kwin_wayland shows it without its frame, sway in a
// container of the screen's size), and the state is the compositor's to keep.

namespace {

constexpr Qt::WindowStates kSizeStates = Qt::WindowMaximized | Qt::WindowFullScreen;

bool HasFixedSize(const QWidget& window) { return window.minimumSize() == window.maximumSize(); }

}  // namespace

bool FixedSizeKeeper::Needed(const Session& session) {
    return session.windowSystem == Session::WindowSystem::X11;
}

void FixedSizeKeeper::Keep(QWidget& window) {
    if (!window.findChild<FixedSizeKeeper*>(QString(), Qt::FindDirectChildrenOnly))
        new FixedSizeKeeper(window);  // a child of the window, gone with it
}

FixedSizeKeeper::FixedSizeKeeper(QWidget& window) : QObject(&window), window_(window) {
    window.installEventFilter(this);
}

bool FixedSizeKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::WindowStateChange &&
        (window_.windowState() & kSizeStates) && HasFixedSize(window_)) {
        // After Qt has finished taking the new state: asking from inside its
        // report of the change would be undone by the rest of that report.
        QMetaObject::invokeMethod(this, &FixedSizeKeeper::Refuse, Qt::QueuedConnection);
    }
    return false;
}

void FixedSizeKeeper::Refuse() {
    if (HasFixedSize(window_)) window_.setWindowState(window_.windowState() & ~kSizeStates);
}
