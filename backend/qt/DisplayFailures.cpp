#include "backend/qt/DisplayFailures.h"

#include <QGuiApplication>
#include <QScreen>
#include <QString>

#include <wayland-client.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "backend/qt/QtWorkarounds.h"
#include "backend/qt/QtStart.h"
#include "backend/qt/Session.h"

namespace {

// Which display's connection a message of Qt's says has broken, if any.
// Qt words it as a warning; an errno-style report would come as critical.
const char* LostDisplayIn(QtMsgType type, const QString& message) {
    if (type != QtWarningMsg && type != QtCriticalMsg) return nullptr;
    if (message.startsWith(QLatin1String(qt_workarounds::kX11ConnectionBroke))) return "the X server";
    for (const char* words : qt_workarounds::kWaylandConnectionBroke)
        if (message.startsWith(QLatin1String(words))) return "the Wayland compositor";
    return nullptr;
}

// Our line stands in for Qt's: one line, in the program's own words, also
// when several of Qt's threads notice the loss at once. The first to come
// says it and ends the process; any other waits here for that end.
[[noreturn]] void EndForLostDisplay(const char* display) {
    static std::atomic<bool> ending{false};
    if (ending.exchange(true))
        for (;;) ::pause();
    const std::string line =
        ProgramName() + ": lost the connection to " + display + "; the window is gone.\n";
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
    // Qt's own exit(1) would run the static destructors under a live
    // application and its reader threads; nothing is left to save.
    std::_Exit(1);
}

}  // namespace

// The class library decodes into 236 colours on a screen of 8 bits or less,
// but Qt 6 paints nothing there. Its raster backing store has an image
// format only for visuals of 15, 16, 24, 30 and 32 bits (it names 8-bit
// GrayScale too, yet paints nothing on such a screen either); the native
// painting that knew palettes is left out of the distributions' builds.
// Compositing through OpenGL (QT_WIDGETS_RHI=1) paints in greys or in
// 3-3-2 colours where the default visual is StaticGray, GrayScale or
// TrueColor, but finds no GL context on a PseudoColor or StaticColor one,
// the usual 8-bit kind. Rather than show a black window, the program refuses
// to start, on stderr since an error box could not be painted either; the
// quantised decode stays in the class library and its tests.
bool CanDrawOnScreen() {
    constexpr int kLeastDepthQtPaints = 15;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return true;  // nothing to judge; starting fails elsewhere
    const int depth = screen->depth();
    if (depth >= kLeastDepthQtPaints) return true;
    std::fprintf(stderr,
                 "%s: cannot draw on a display of %d bits per pixel; Qt 6 paints windows "
                 "only on displays of %d bits or more.\n",
                 ProgramName().c_str(), depth, kLeastDepthQtPaints);
    return false;
}

void EndIfDisplayIsLost(QtMsgType type, const QString& message) {
    if (const char* display = LostDisplayIn(type, message)) EndForLostDisplay(display);
}

// libwayland keeps a connection's first error for good: once set, every
// later call on the connection fails, and Qt's threads say so in time.
void EndIfConnectionIsBroken() {
    wl_display* display = QtWaylandDisplay();
    if (display && wl_display_get_error(display) != 0) EndForLostDisplay("the Wayland compositor");
}
