// The X server's word that one of our windows lost the keyboard focus.
#pragma once

#include <QAbstractNativeEventFilter>

// Qt on X11 reports a deactivation only about 100 ms after the server's
// FocusOut, in case the focus comes back to another window of ours; a
// release within that time would still click. This filter hands Qt the
// deactivation at the FocusOut itself, in its place among the input events,
// so that the form hears of the loss (WindowDeactivate, then HandleCancel)
// after every event that came before it and before every one that came
// after it. Qt's own late deactivation then changes nothing.
class X11FocusWatch : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
};
