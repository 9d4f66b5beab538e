// A fixed-size window refuses the window states and sizes that would change its size.
#pragma once

#include <QObject>

#include "backend/qt/Session.h"

class QWidget;

// Watches a top-level window whose minimum and maximum sizes are equal and,
// when the X11 window manager or KWin on Wayland makes it maximised or
// full-screen, asks it back to the normal state; on Wayland, under the Qt
// versions of its workaround, asks a size the compositor configures back to
// the fixed size. Nothing else: a window whose size is not fixed (one shown
// maximised on request) keeps every state and size it is given.
class FixedSizeKeeper : public QObject {
    Q_OBJECT
public:
    // On X11 and on KWin: other Wayland compositors keep a fixed-size surface
    // at its size, and show it so; and on any Wayland compositor where Qt
    // takes the sizes it configures (QtWorkarounds.h, 10).
    static bool Needed(const Session& session);
    // Watches window from now on, once however often it is called. On
    // Wayland also the states each configure brings (see FixedSize.cpp).
    static void Keep(QWidget& window, const Session& session);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Refusals {
        bool states;      // maximised and full screen
        bool configures;  // the configures' states watched for the commit (Qt 6.4)
        bool sizes;       // the sizes a compositor configures
    };
    FixedSizeKeeper(QWidget& window, Refusals refusals);
    void WatchPlatformWindow();
    void Refuse();
    void RefuseSize();

    QWidget& window_;
    const Refusals refusals_;
};
