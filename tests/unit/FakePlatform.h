// A platform without a display: it records what the class library asks of
// the window system, so tests can drive a form through its entry points.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "classes/Forms.h"

struct FakeWindow : TWindowHandle {
    std::string caption;
    TColor background = 0;
    int clientWidth = 0, clientHeight = 0;
    TBorderStyle borderStyle = bsSizeable;
    TBorderIcons borderIcons = 0;
    std::vector<std::vector<TRect>> paintRequests;
    std::vector<TWindowState> shows;
    int hides = 0;
    bool paintRequestsFail = false;  // as a window system out of memory would
    std::function<void()> onEnd;     // what the window reports as it goes

    ~FakeWindow() override {
        if (onEnd) onEnd();
    }

    void SetCaption(const std::string& c) override { caption = c; }
    void SetBackground(TColor c) override { background = c; }
    void SetClientSize(int w, int h) override { clientWidth = w, clientHeight = h; }
    void SetBorder(TBorderStyle s, TBorderIcons i) override { borderStyle = s, borderIcons = i; }
    void RequestPaint(const std::vector<TRect>& rects) override {
        if (paintRequestsFail) throw std::runtime_error("no paint request");
        paintRequests.push_back(rects);
    }
    void Show(TWindowState state) override { shows.push_back(state); }
    void Hide() override { ++hides; }
};

constexpr TColor kButtonFace = RGB(0xEF, 0xEF, 0xEF);

struct FakePlatform : TPlatform {
    int pixelsPerInch = 96;
    int colorDepth = 24;
    // The height of "0" for a font of the given (negative) height.
    std::function<int(const TFont&)> textHeight = [](const TFont& f) { return f.Height == -11 ? 13 : 16; };
    std::vector<TFont> measuredFonts;
    std::vector<std::pair<std::string, std::string>> errorBoxes;
    std::function<void()> loop;  // what "the event loop" does in a test
    bool quitRequested = false;
    FakeWindow* lastWindow = nullptr;
    // As a platform whose process ends without taking its windows down: the
    // windows handed to it to end are kept, as they were handed over.
    bool keepWindows = false;
    std::vector<std::unique_ptr<TWindowHandle>> keptWindows;
    int applicationIconWidth = 0;

    int ScreenPixelsPerInch() override { return pixelsPerInch; }
    int ScreenColorDepth() override { return colorDepth; }
    std::string DefaultFontName() override { return "DejaVu Sans"; }
    int TextHeight(const TFont& font) override {
        measuredFonts.push_back(font);
        return textHeight(font);
    }
    TColor ButtonFaceColor() override { return kButtonFace; }
    void SetApplicationIcon(const TIcon& icon) override { applicationIconWidth = icon.Width(); }
    std::unique_ptr<TWindowHandle> CreateWindowHandle(TForm&) override {
        auto window = std::make_unique<FakeWindow>();
        lastWindow = window.get();
        return window;
    }
    void EndWindow(std::unique_ptr<TWindowHandle> window) override {
        if (keepWindows) keptWindows.push_back(std::move(window));
    }
    void ShowErrorBox(const std::string& title, const std::string& message) override {
        errorBoxes.emplace_back(title, message);
    }
    void RunLoop() override {
        if (loop) loop();
    }
    void Quit() override { quitRequested = true; }
};

// Records every fill and draw of a paint, with the clip in force.
struct RecordingCanvas : TCanvas {
    struct Op {
        enum Kind { Fill, Draw } kind;
        TRect rect;
        TRect clip;
        const TBitmap* bitmap = nullptr;
    };
    std::vector<Op> ops;
    TRect clip;

    void SetClipRect(const TRect& c) override { clip = c; }
    void FillRect(const TRect& r, TColor) override { ops.push_back({Op::Fill, r, clip}); }
    void StretchDraw(const TRect& dest, const TBitmap& bitmap) override {
        ops.push_back({Op::Draw, dest, clip, &bitmap});
    }
};
