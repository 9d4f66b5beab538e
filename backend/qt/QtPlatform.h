// The class library's platform on Qt 6 Widgets.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "backend/qt/Session.h"
#include "classes/Platform.h"

class QAbstractNativeEventFilter;
class QApplication;
class QSocketNotifier;

class QtPlatform : public TPlatform {
public:
    // Takes over the scaling from Qt and starts the Qt application object.
    // The command line is not Qt's to read: only the program name reaches it.
    explicit QtPlatform(const char* programName);
    ~QtPlatform() override;

    // False, after saying why on stderr, on a screen Qt cannot draw on.
    bool CanDraw();
    // The program's exit status, once the program has released all of its own.
    // On Wayland the process ends here, without Qt's teardown.
    int End(int status);

    int ScreenPixelsPerInch() override;
    int ScreenColorDepth() override;
    std::string DefaultFontName() override;
    int TextHeight(const TFont& font) override;
    TColor ButtonFaceColor() override;
    void SetApplicationIcon(const TIcon& icon) override;
    std::unique_ptr<TWindowHandle> CreateWindowHandle(TForm& form) override;
    void EndWindow(std::unique_ptr<TWindowHandle> window) override;
    void ShowErrorBox(const std::string& title, const std::string& message) override;
    void RunLoop() override;
    void Quit() override;

private:
    void CatchTerminationSignals();
    void WatchTerminationSignals();
    void EndOnTerminationSignal();
    // fontconfig's measure by Qt's rules, where that copy holds; nothing otherwise.
    std::optional<int> FontconfigTextHeight(const std::string& family, int pixelSize);

    int argc_ = 1;
    char* argv_[2];
    std::unique_ptr<QApplication> app_;
    // Decided once Qt has started; every window of the program asks it.
    Session session_;
    std::unique_ptr<QSocketNotifier> signalNotifier_;
    std::unique_ptr<QAbstractNativeEventFilter> focusWatch_;
    bool quitRequested_ = false;
};
