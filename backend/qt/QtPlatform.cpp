#include "backend/qt/QtPlatform.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFont>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPalette>
#include <QScreen>
#include <QSocketNotifier>

#include <atomic>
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
#include "backend/qt/QtWorkarounds.h"
#include "backend/qt/QtStart.h"
#include "backend/qt/X11FocusWatch.h"
#include "classes/Forms.h"

namespace {

// The copy of Qt's rounding for the Qt built against; none where Qt measures
// (QtWorkarounds.h, 5).
constexpr std::optional<font_tables::QtRounding> CopiedTextHeightRounding() {
    if (qt_workarounds::kTextHeightAsQt64Rounds) return font_tables::QtRounding::RoundedDivision;
    if (qt_workarounds::kTextHeightAsQt611Rounds) return font_tables::QtRounding::TruncatedDivision;
    return std::nullopt;
}

// The desktop entry's id. Wayland compositors match the window to its entry by
// the desktop file name (the app_id), X11 desktops by the window class, which
// Qt takes from the application name.
constexpr char kDesktopEntryId[] = KNOPKA_APP_ID;

int signalPipe[2] = {-1, -1};

// Until Qt has started, a termination signal ends the process at once with
// status 0: the program has built and written nothing yet, and what Qt has
// half opened (the display connection, its threads) the system takes back.
// From then on the program's own objects exist, so the signal waits in the
// pipe for the loop, which ends the program in order.
std::atomic<bool> endAtOnceOnSignal{true};
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

// Only ends the process or writes a byte: async-signal-safe calls alone.
extern "C" void OnTerminationSignal(int signal) {
    if (endAtOnceOnSignal.load()) ::_exit(0);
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

// Fills in where unset what keeps Qt 6.4's Wayland plugin from loading the
// GL stack for a decoration the program never shows (QtWorkarounds.h, 6).
void KeepWaylandFromLoadingGl() {
    if (qt_workarounds::kKeepWaylandFromLoadingGl)
        ::setenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1", 0);  // 0: a value set is kept
}

}  // namespace

// The signal handling comes first: Qt connects to the display some 30 to
// 50 ms after the start, and a session that ends may signal before that.
QtPlatform::QtPlatform(const char* programName) : argv_{const_cast<char*>(programName), nullptr} {
    CatchTerminationSignals();
    DisableQtScaling();
    KeepWaylandFromLoadingGl();
    app_ = StartQApplication(argc_, argv_);
    WatchTerminationSignals();
    QApplication::setQuitOnLastWindowClosed(false);  // the main form decides when to end
    QCoreApplication::setApplicationName(QString::fromLatin1(kDesktopEntryId));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopEntryId));
    InstallAccessibility();
    // Made once a lost display and a signal are handled as for the rest of
    // the run: on Wayland it asks the compositor, one round trip.
    session_ = DetectSession();
    if (qt_workarounds::kFocusWatch && session_.windowSystem == Session::WindowSystem::X11) {
        focusWatch_ = std::make_unique<X11FocusWatch>();
        app_->installNativeEventFilter(focusWatch_.get());
    }
}

QtPlatform::~QtPlatform() {
    focusWatch_.reset();
    signalNotifier_.reset();
    app_.reset();
}

// A screen reader's last call (Press on Close) has its reply queued on Qt's
// accessibility bus connection, which Qt's D-Bus thread writes: a blocking
// call on that connection returns only once every earlier message is written.
// No reader: Qt never opened that connection, and nothing is done.
static void FlushAccessibilityBus() {
    if (!QAccessible::isActive()) return;
    QDBusConnection bus{QLatin1String(qt_workarounds::kAccessibilityBusConnection)};
    if (!bus.isConnected()) return;
    bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                            QStringLiteral("/org/freedesktop/DBus"),
                                            QStringLiteral("org.freedesktop.DBus"),
                                            QStringLiteral("GetId")));
}

// Qt 6.4's Wayland plugin can hang while it tears its connection down
// (QtWorkarounds.h, 4). The window is closed and everything of ours is
// released by now, so on Wayland the process ends without that teardown.
int QtPlatform::End(int status) {
    if (qt_workarounds::kSkipWaylandTeardown && session_.windowSystem == Session::WindowSystem::Wayland) {
        FlushAccessibilityBus();
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

void QtPlatform::CatchTerminationSignals() {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

// A signal that came while the program was built waits in the pipe: the
// loop's first turn reads it, once the window has been shown, and closes the
// window as for any later signal (in the start-up error box: status 1).
void QtPlatform::WatchTerminationSignals() {
    if (signalPipe[0] < 0) return;
    signalNotifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated, [this] {
        unsigned char byte;
        while (::read(signalPipe[0], &byte, 1) > 0) {
        }
        EndOnTerminationSignal();
    });
    endAtOnceOnSignal = false;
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
int QtPlatform::TextHeight(const TFont& font) {
    // A negative height is the em height (the character height without the
    // internal leading), as the window's font has it. A positive one is the
    // cell height, leading included, yet it is measured as an em height too:
    // such a font comes out larger by its internal leading than the platform
    // would make it. Kept so, as no window of the program has one.
    const int pixelSize = std::abs(font.Height);
    if (const std::optional<int> measured = FontconfigTextHeight(font.Name, pixelSize)) return *measured;
    QFont qfont(QString::fromStdString(font.Name));
    qfont.setPixelSize(pixelSize);
    QFontMetrics metrics(qfont);
    return metrics.ascent() + metrics.descent();
}

// fontconfig reads its configuration once per process. Where the program's
// own frame draws its caption (in the face measured here) Qt draws with that
// same configuration, and it is kept; elsewhere the program draws no text,
// and it is given back before Qt could measure (only an error box would then
// read it again).
std::optional<int> QtPlatform::FontconfigTextHeight(const std::string& family, int pixelSize) {
    // The copy of Qt's rounding holds for the Qt it was measured on (QtWorkarounds.h, 5).
    const std::optional<font_tables::QtRounding> rounding = CopiedTextHeightRounding();
    const std::optional<int> measured =
        rounding ? fontconfig::TextHeight(family, pixelSize, *rounding) : std::nullopt;
    if (session_.frameBy == Session::FrameBy::Desktop) fontconfig::ReleaseFontconfig();
    return measured;
}

TColor QtPlatform::ButtonFaceColor() {
    QColor c = QApplication::palette().color(QPalette::Button);
    return RGB(std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue()));
}

void QtPlatform::SetApplicationIcon(const TIcon& icon) { QApplication::setWindowIcon(ToQIcon(icon)); }

std::unique_ptr<TWindowHandle> QtPlatform::CreateWindowHandle(TForm& form) {
    return std::make_unique<FormWidget>(form, session_);
}

// A window kept to the end (QtWorkarounds.h, 11) stays as it is until _Exit.
void QtPlatform::EndWindow(std::unique_ptr<TWindowHandle> window) {
    if (!FormWidget::WindowsKeptToTheEnd()) return;  // ends here
    static_cast<FormWidget&>(*window).CutOffFromForm();
    [[maybe_unused]] TWindowHandle* keptToTheEnd = window.release();
}

void QtPlatform::ShowErrorBox(const std::string& title, const std::string& message) {
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title),
                    QString::fromStdString(message), QMessageBox::Ok);
    box.exec();
}

void QtPlatform::RunLoop() {
    if (!quitRequested_) QApplication::exec();
}

// Qt's quit closes every window first, which hides and destroys it; where
// Qt 6.4's Wayland plugin could then free a frame callback twice, the loop
// ends without that and the windows are kept to the end (QtWorkarounds.h, 11).
void QtPlatform::Quit() {
    quitRequested_ = true;
    if (qt_workarounds::kKeepWaylandWindowToTheEnd &&
        session_.windowSystem == Session::WindowSystem::Wayland) {
        FormWidget::KeepWindowsToTheEnd(true);
        QCoreApplication::exit(0);
        return;
    }
    QCoreApplication::quit();
}
