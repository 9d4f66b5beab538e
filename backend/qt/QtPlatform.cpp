#include "backend/qt/QtPlatform.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPalette>
#include <QScreen>
#include <QSocketNotifier>
#include <QtGlobal>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "backend/fontconfig/TextHeight.h"
#include "backend/qt/Accessibility.h"
#include "backend/qt/DisplayFailures.h"
#include "backend/qt/FormWidget.h"
#include "backend/qt/QtStart.h"
#include "backend/qt/WaylandFrame.h"
#include "backend/qt/X11FocusWatch.h"
#include "classes/Forms.h"

namespace {

// The desktop entry's id. Wayland compositors match the window to its entry by
// the desktop file name (the app_id), X11 desktops by the window class, which
// Qt takes from the application name.
constexpr char kDesktopEntryId[] = KNOPKA_APP_ID;

int signalPipe[2] = {-1, -1};

// Only writes a byte: the loop does the rest outside the signal handler.
extern "C" void OnTerminationSignal(int signal) {
    unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

// Ours is the only scaling; Qt must not scale on top of it.
void DisableQtScaling() {
    ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    for (const char* name :
         {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI", "QT_USE_PHYSICAL_DPI"})
        ::unsetenv(name);
}

// Qt 6.4's Wayland plugin asks, as it shows the first window, whether its
// EGL buffer integration could draw Qt's own decoration, and so loads
// libEGL's Mesa vendor library, the DRI driver and libLLVM (measured on
// Qt 6.4.2 under weston: about 53 MB and 45 ms) for a window that never
// draws with GL and never shows that decoration: the compositor draws the
// frame, or the program its own. The variable stops only Qt's decoration;
// what the compositor is asked for stays the same. A value the user set is
// kept, and off Wayland it does nothing. Limited to the Qt series measured.
void KeepQt64WaylandFromLoadingGl() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    ::setenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1", 0);
#endif
}

}  // namespace

QtPlatform::QtPlatform(const char* programName) : argv_{const_cast<char*>(programName), nullptr} {
    DisableQtScaling();
    KeepQt64WaylandFromLoadingGl();
    app_ = StartQApplication(argc_, argv_);
    EndWhenDisplayIsLost();
    QApplication::setQuitOnLastWindowClosed(false);  // the main form decides when to end
    QCoreApplication::setApplicationName(QString::fromLatin1(kDesktopEntryId));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopEntryId));
    InstallAccessibility();
    if (QGuiApplication::platformName() == "xcb") {
        focusWatch_ = std::make_unique<X11FocusWatch>();
        app_->installNativeEventFilter(focusWatch_.get());
    }
    WatchTerminationSignals();
}

QtPlatform::~QtPlatform() {
    focusWatch_.reset();
    signalNotifier_.reset();
    app_.reset();
}

// Qt 6.4's Wayland plugin can hang for good while it tears its connection
// down (its event thread waits in wl_display_read_events for a read nobody
// finishes); under weston about one exit in thirty did. The window is closed
// and everything of ours is released by now, so on Wayland the process ends
// without that teardown; the compositor sees the connection close.
int QtPlatform::End(int status) {
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

void QtPlatform::WatchTerminationSignals() {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    signalNotifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated, [this] {
        unsigned char byte;
        while (::read(signalPipe[0], &byte, 1) > 0) {
        }
        EndOnTerminationSignal();
    });
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

// SIGTERM and SIGHUP close the main window, as a session that ends asks it
// to. Without a main window the start-up has failed and its box is open:
// ending every event loop closes the box, and the start-up ends with its
// status 1.
void QtPlatform::EndOnTerminationSignal() {
    if (Application && Application->MainForm()) {
        Application->MainForm()->Close();
        return;
    }
    quitRequested_ = true;
    QCoreApplication::exit(1);
}

bool QtPlatform::CanDraw() { return CanDrawOnScreen(); }

int QtPlatform::ScreenPixelsPerInch() {
    return int(std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInchY()));
}

int QtPlatform::ScreenColorDepth() { return QGuiApplication::primaryScreen()->depth(); }

std::string QtPlatform::DefaultFontName() { return QApplication::font().family().toStdString(); }

// fontconfig's match measured directly spares the start Qt's font database;
// Qt measures where fontconfig finds nothing it can measure the same way.
// fontconfig's configuration is read once: kept where the program's own
// Wayland frame draws its caption, in the face measured here, given back at
// once where the program draws no text (X11, compositors that draw frames);
// only an error box would then read it again.
int QtPlatform::TextHeight(const TFont& font) {
    // A negative height is the em height (the character height without the
    // internal leading), as the window's font has it. A positive one is the
    // cell height, leading included, yet it is measured as an em height too:
    // such a font comes out larger by its internal leading than the platform
    // would make it. Kept so, as no window of the program has one.
    const int pixelSize = std::abs(font.Height);
    const std::optional<int> measured = fontconfig::TextHeight(font.Name, pixelSize);
    if (!WaylandFrame::Needed()) {
        fontconfig::ReleaseFontconfig();
    } else if (auto face = fontconfig::MatchedFamily(font.Name, pixelSize)) {
        WaylandFrame::UseCaptionFace(QString::fromStdString(*face));
    }
    if (measured) return *measured;
    QFont qfont(QString::fromStdString(font.Name));
    qfont.setPixelSize(pixelSize);
    QFontMetrics metrics(qfont);
    return metrics.ascent() + metrics.descent();
}

TColor QtPlatform::ButtonFaceColor() {
    QColor c = QApplication::palette().color(QPalette::Button);
    return RGB(std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue()));
}

void QtPlatform::SetApplicationIcon(const TIcon& icon) { QApplication::setWindowIcon(ToQIcon(icon)); }

std::unique_ptr<TWindowHandle> QtPlatform::CreateWindowHandle(TForm& form) {
    return std::make_unique<FormWidget>(form);
}

void QtPlatform::ShowErrorBox(const std::string& title, const std::string& message) {
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title),
                    QString::fromStdString(message), QMessageBox::Ok);
    box.exec();
}

void QtPlatform::RunLoop() {
    if (!quitRequested_) QApplication::exec();
}

void QtPlatform::Quit() {
    quitRequested_ = true;
    QCoreApplication::quit();
}
