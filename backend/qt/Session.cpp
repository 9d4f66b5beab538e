#include "backend/qt/Session.h"

#include <QByteArray>
#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>

#include "backend/qt/QtWorkarounds.h"

#include <wayland-client.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Asks the compositor over Qt's own connection, on an event queue of our own
// so that none of Qt's events is dispatched here: Qt 6.4 tells the program
// nothing of the compositor through public API. One round trip on a
// connection that is open already; a second connection of our own would cost
// its start and could not exist where Qt was handed its socket
// (WAYLAND_SOCKET). Without Qt's display the list is empty, and the program
// draws its frame, which is never wrong.
std::vector<std::string> OfferedGlobals() {
    std::vector<std::string> offered;
    wl_display* display = QtWaylandDisplay();
    if (!display) return offered;
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    if (!queue || !wrapped) {
        if (wrapped) wl_proxy_wrapper_destroy(wrapped);
        if (queue) wl_event_queue_destroy(queue);
        return offered;
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
    static const wl_registry_listener listener = {
        [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
            static_cast<std::vector<std::string>*>(data)->emplace_back(interface);
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    wl_registry* registry = wl_display_get_registry(wrapped);
    wl_registry_add_listener(registry, &listener, &offered);
    wl_display_roundtrip_queue(display, queue);
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapped);
    wl_event_queue_destroy(queue);
    return offered;
}

bool Offers(const std::vector<std::string>& globals, const char* interface) {
    return std::find(globals.begin(), globals.end(), interface) != globals.end();
}

}  // namespace

Session DetectSession() {
    const QString platform = QGuiApplication::platformName();
    Session session;
    if (platform == QLatin1String("xcb")) {
        session.windowSystem = Session::WindowSystem::X11;
    } else if (platform == QLatin1String("wayland")) {
        session.windowSystem = Session::WindowSystem::Wayland;
        const std::vector<std::string> globals = OfferedGlobals();
        // Qt's own decoration would not keep the window fixed (QtWorkarounds.h, 8).
        if (qt_workarounds::kOwnWaylandFrame && !Offers(globals, "zxdg_decoration_manager_v1"))
            session.frameBy = Session::FrameBy::Program;
        session.compositorIsKWin = Offers(globals, "org_kde_plasma_shell");
    }
    return session;
}

wl_display* QtWaylandDisplay() {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native ? static_cast<wl_display*>(
                        native->nativeResourceForIntegration(QByteArrayLiteral("wl_display")))
                  : nullptr;
}
