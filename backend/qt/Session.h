// What kind of session the program runs in, decided once as Qt starts: the
// backend's only question to Qt about its platform. The backend's files ask
// this instead of Qt's platform name.
#pragma once

struct Session {
    enum class WindowSystem {
        X11,
        Wayland,
        Other,  // Qt's offscreen platform (the backend tests), or any other plugin
    };
    // Who draws a window's frame: the desktop (the X11 window manager, or a
    // Wayland compositor that offers xdg-decoration), or the program itself
    // (a Wayland compositor that draws none).
    enum class FrameBy { Desktop, Program };

    WindowSystem windowSystem = WindowSystem::Other;
    FrameBy frameBy = FrameBy::Desktop;
    // KWin, known by its own Plasma shell protocol, which no other compositor
    // offers: it makes a fixed-size window full-screen by dropping its frame
    // (FixedSize.cpp).
    bool compositorIsKWin = false;
};

// Asks Qt's platform plugin, and on Wayland the compositor (one round trip
// over Qt's own connection), once the application object has started.
Session DetectSession();

struct wl_display;
// Qt's own Wayland connection; null on any other platform plugin, which
// knows no "wl_display".
wl_display* QtWaylandDisplay();
