#include "backend/qt/QtStart.h"

#include <QApplication>
#include <QString>

#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

#include "backend/qt/QtWorkarounds.h"

namespace {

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

std::vector<HeldMessage> heldMessages;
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

void HoldStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) FailToStart();
    heldMessages.push_back({type, context.file, context.line, context.function, context.category, text});
}

}  // namespace

const std::string& ProgramName() { return programName; }

std::unique_ptr<QApplication> StartQApplication(int& argc, char** argv) {
    if (argc > 0 && argv[0]) {
        programName = argv[0];
        programName.erase(0, programName.find_last_of('/') + 1);
    }
    if constexpr (!qt_workarounds::kTrapFatalAtStart) return std::make_unique<QApplication>(argc, argv);
    const QtMessageHandler previous = qInstallMessageHandler(HoldStartupMessage);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    for (const HeldMessage& m : heldMessages)
        previous(m.type, QMessageLogContext(m.file, m.line, m.function, m.category), m.text);
    heldMessages.clear();
    return app;
}
