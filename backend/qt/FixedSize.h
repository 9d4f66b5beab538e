// A fixed-size window refuses the window states that would change its size.
#pragma once

#include <QObject>

#include "backend/qt/Session.h"

class QWidget;

// Watches a top-level window whose minimum and maximum sizes are equal and,
// when the X11 window manager or KWin on Wayland makes it maximised or
// full-screen, asks it back to the normal state. Nothing else: a window whose
// size is not fixed (one shown maximised on request) keeps every state it is
// given.
class FixedSizeKeeper : public QObject {
    Q_OBJECT
public:
    // On X11 and on KWin: other Wayland compositors keep a fixed-size surface
    // at its size, and show it so.
    static bool Needed(const Session& session);
    // Watches window from now on, once however often it is called. On
    // Wayland also the states each configure brings (see FixedSize.cpp).
    static void Keep(QWidget& window, const Session& session);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FixedSizeKeeper(QWidget& window, bool watchConfigures);
    void WatchPlatformWindow();
    void Refuse();

    QWidget& window_;
    const bool watchConfigures_;
};
