#include "backend/qt/X11FocusWatch.h"

#include <QByteArray>

#include "backend/qt/Qt64Workarounds.h"

// A private (QPA) header, used on purpose: the filter runs while Qt turns a
// batch of X events into its own queue of window-system events, and input
// that came before the FocusOut may still wait in that queue. Only this
// interface puts the deactivation into that queue in its place; calling the
// form at once would cancel before a press still waiting there, and a posted
// event would come after a release already waiting there.
#include <qpa/qwindowsysteminterface.h>

#include <xcb/xcb.h>

static_assert(qt64::kFocusWatch,
              "The X11 focus watch was measured on Qt 6.4 and queues through its private QPA "
              "interface: measure it on this Qt and widen qt64::kMeasuredQt in Qt64Workarounds.h");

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
    QWindowSystemInterface::handleWindowActivated(nullptr, Qt::ActiveWindowFocusReason);
    return false;
}
