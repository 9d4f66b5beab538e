#include "backend/qt/QtStart.h"

#include <QApplication>
#include <QString>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>
#include <unistd.h>

#include "backend/qt/DisplayFailures.h"
#include "backend/qt/QtWorkarounds.h"

namespace {

// Qt's messages are held while it starts only to trap its fatal one.
constexpr bool kHoldUntilStarted = qt_workarounds::kTrapFatalAtStart;

// A message Qt gave while starting, kept until we know whether it started.
struct HeldMessage {
    QtMsgType type;
    // Qt's context strings are literals of its own, alive for the whole run.
    const char* file;
    int line;
    const char* function;
    const char* category;
    QString text;
};

// Qt speaks from more than one thread while it starts: the Wayland plugin's
// event thread may report while the main thread is still in QApplication's
// constructor. Everything below is shared between them under this lock.
std::mutex heldLock;
std::vector<HeldMessage> heldMessages;
bool holding = kHoldUntilStarted;
QtMessageHandler qtHandler = nullptr;  // Qt's own, which the messages go on to

std::string programName = "svoya-knopka";

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Which displays the environment named, and so which ones failed.
std::string DisplaysThatFailed() {
    const std::string x = EnvironmentValue("DISPLAY");
    const std::string wayland = EnvironmentValue("WAYLAND_DISPLAY");
    std::string failed;
    if (x.empty() && wayland.empty()) {
        failed = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    } else {
        if (!wayland.empty())
            failed = "the Wayland display \"" + wayland + "\" cannot be reached and ";
        failed += x.empty() ? "DISPLAY is not set"
                            : "the X display \"" + x + "\" cannot be opened";
    }
    const std::string platform = EnvironmentValue("QT_QPA_PLATFORM");
    if (!platform.empty()) failed += " (QT_QPA_PLATFORM is \"" + platform + "\")";
    return failed;
}

// Qt's fatal message at start-up means no platform could start. It would
// abort; we end the way any failure before the loop ends, with status 1.
[[noreturn]] void FailToStart() {
    const std::string line =
        programName + ": cannot start without a display: " + DisplaysThatFailed() + ".\n";
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
    std::_Exit(1);
}

// The one handler of Qt's messages for the whole run, from before Qt's
// platform plugin starts: Qt's word that the display is lost ends the
// program at once, from any thread (Qt's Wayland plugin would _exit right
// after it); until Qt has started, the rest is held.
void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (qt_workarounds::kOwnLostDisplayLine) EndIfDisplayIsLost(type, text);
    {
        std::lock_guard<std::mutex> lock(heldLock);
        if (holding) {
            if (type == QtFatalMsg) FailToStart();
            heldMessages.push_back({type, context.file, context.line, context.function, context.category, text});
            return;
        }
    }
    qtHandler(type, context, text);
}

// Once Qt has started: what it said meanwhile goes on to Qt's handler, in
// its order and before anything said later.
void PassOnHeldMessages() {
    std::lock_guard<std::mutex> lock(heldLock);
    holding = false;
    for (const HeldMessage& m : heldMessages)
        qtHandler(m.type, QMessageLogContext(m.file, m.line, m.function, m.category), m.text);
    heldMessages.clear();
}

}  // namespace

const std::string& ProgramName() { return programName; }

std::unique_ptr<QApplication> StartQApplication(int& argc, char** argv) {
    if (argc > 0 && argv[0]) {
        programName = argv[0];
        programName.erase(0, programName.find_last_of('/') + 1);
    }
    if constexpr (!kHoldUntilStarted && !qt_workarounds::kOwnLostDisplayLine)
        return std::make_unique<QApplication>(argc, argv);
    qtHandler = qInstallMessageHandler(OnQtMessage);
    auto app = std::make_unique<QApplication>(argc, argv);
    // A compositor gone while Qt started may have broken the connection
    // without any of Qt's threads saying so yet: its held messages would be
    // lines before ours.
    if (qt_workarounds::kOwnLostDisplayLine) EndIfConnectionIsBroken();
    PassOnHeldMessages();
    return app;
}
