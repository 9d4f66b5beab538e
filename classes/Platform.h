// What the class library needs from a windowing toolkit. The Qt backend
// implements it; the tests implement it without a display.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "classes/Icon.h"
#include "classes/Types.h"

class TForm;

struct TFont {
    std::string Name;
    int Height = 0;  // negative: the character height without internal leading, in pixels
};

enum TWindowState { wsNormal, wsMinimized, wsMaximized };

enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };

// A set of TBorderIcon, one bit each.
using TBorderIcons = unsigned;
constexpr TBorderIcons BorderIconBit(TBorderIcon icon) { return 1u << unsigned(icon); }

// The platform window behind a form. It hands raw input to the form's entry
// points and paints the form's invalid area when asked.
class TWindowHandle {
public:
    virtual ~TWindowHandle() = default;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual void SetBackground(TColor color) = 0;
    virtual void SetClientSize(int width, int height) = 0;
    // A single border cannot be resized; the icons say which title-bar buttons exist.
    virtual void SetBorder(TBorderStyle style, TBorderIcons icons) = 0;
    // Asks for one paint of these rectangles once the current event is done.
    virtual void RequestPaint(const std::vector<TRect>& rects) = 0;
    virtual void Show(TWindowState state) = 0;
    virtual void Hide() = 0;
};

class TPlatform {
public:
    virtual ~TPlatform() = default;
    virtual int ScreenPixelsPerInch() = 0;
    virtual int ScreenColorDepth() = 0;
    virtual std::string DefaultFontName() = 0;
    // Ascent plus descent of "0" in the font, in pixels.
    virtual int TextHeight(const TFont& font) = 0;
    // The system colour of button and dialog faces.
    virtual TColor ButtonFaceColor() = 0;
    // The icon of every window without one of its own.
    virtual void SetApplicationIcon(const TIcon& icon) = 0;
    virtual std::unique_ptr<TWindowHandle> CreateWindowHandle(TForm& form) = 0;
    // Ends a form's window as the form goes. A platform whose process ends
    // without taking its windows down may keep it until then, cut off from the form.
    virtual void EndWindow(std::unique_ptr<TWindowHandle> window) { window.reset(); }
    // A modal box with an error icon and OK.
    virtual void ShowErrorBox(const std::string& title, const std::string& message) = 0;
    // Runs the event loop until Quit; blocks while no event waits.
    virtual void RunLoop() = 0;
    virtual void Quit() = 0;
};
