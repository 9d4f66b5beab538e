#include "backend/qt/X11FocusWatch.h"

#include <QByteArray>

// A private (QPA) header, used on purpose: the filter runs while Qt turns a
// batch of X events into its own queue of window-system events, and input
// that came before the FocusOut may still wait in that queue. Only this
// interface puts the deactivation into that queue in its place; calling the
// form at once would cancel before a press still waiting there, and a posted
// event would come after a release already waiting there.
#include <qpa/qwindowsysteminterface.h>

#include <xcb/xcb.h>

namespace {

// Queues the window's deactivation in Qt's window-system event queue. Qt 6.4
// names the call handleWindowActivated, later Qt handleFocusWindowChanged;
// whichever this Qt has is used.
template <typename Interface = QWindowSystemInterface>
void QueueDeactivation() {
    if constexpr (requires { Interface::handleFocusWindowChanged(nullptr, Qt::ActiveWindowFocusReason); })
        Interface::handleFocusWindowChanged(nullptr, Qt::ActiveWindowFocusReason);
    else
        Interface::handleWindowActivated(nullptr, Qt::ActiveWindowFocusReason);
}

}  // namespace

bool X11FocusWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != XCB_FOCUS_OUT) return false;
    // Sent only because the pointer is over the window, as Qt also judges:
    // the focus itself is elsewhere and has not moved.
    const auto* focusOut = static_cast<const xcb_focus_out_event_t*>(message);
    if (focusOut->detail == XCB_NOTIFY_DETAIL_POINTER) return false;
    // The server sends FocusOut only to windows that had the focus, and only
    // our own windows ask for it. When the focus moves to another window of
    // ours, Qt's handling of the FocusIn that follows activates that one.
    QueueDeactivation();
    return false;
}
