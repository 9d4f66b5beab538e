#include "backend/qt/DisplayFailures.h"

#include <QGuiApplication>
#include <QScreen>
#include <QString>

#include <cstdio>
#include <cstdlib>

#include "backend/qt/QtStart.h"

namespace {

QtMessageHandler nextMessageHandler = nullptr;

// Qt's xcb backend warns with this and calls exit(1) when its connection has
// broken (the wording of Qt 6.4; the fault tests notice if it changes).
bool IsBrokenConnectionWarning(QtMsgType type, const QString& message) {
    return type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke"));
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!IsBrokenConnectionWarning(type, message)) {
        nextMessageHandler(type, context, message);
        return;
    }
    // Our line stands in for Qt's: one line, in the program's own words.
    std::fprintf(stderr, "%s: lost the connection to the X server; the window is gone.\n",
                 ProgramName().c_str());
    std::fflush(stderr);
    // Qt's own exit(1) would run the static destructors under a live
    // application and its X reader thread; nothing is left to save.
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

void EndWhenDisplayIsLost() {
    nextMessageHandler = qInstallMessageHandler(OnQtMessage);
}
