// The form, with its mouse routing and its invalid area, and the application
// object that owns the forms and runs the event loop. The paths a press, a
// paint and a picture take through the program, function by function: the
// README, "Three paths through the code".
#pragma once

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "classes/Controls.h"
#include "classes/Icon.h"
#include "classes/Platform.h"
#include "classes/Published.h"

// System colours are resolved by the platform when the window is built.
constexpr TColor clBtnFace = 0x8000000F;
constexpr TColor clWindowText = 0x80000008;

class TForm : public TControl {
public:
    TForm();
    ~TForm() override;

    // Stored properties.
    std::string Caption;
    TColor Color = clBtnFace;
    TFont Font{"Tahoma", -11};
    int ClientWidth = 0;
    int ClientHeight = 0;
    int PixelsPerInch = 96;
    int TextHeight = 13;
    bool Scaled = true;
    TWindowState WindowState = wsNormal;
    TBorderStyle BorderStyle = bsSizeable;
    TBorderIcons BorderIcons = BorderIconBit(biSystemMenu) | BorderIconBit(biMinimize) |
                               BorderIconBit(biMaximize);

    // Builds the form from the window description stored under the upper-case
    // class name, binding controls and events through the class's table.
    void Create(const TPublishedTable& published);
    // The table the form was created with; none before Create.
    const TPublishedTable* ClassTable() const { return classTable_; }

    // Controls from the bottom of the stacking order to the top.
    const std::vector<std::unique_ptr<TControl>>& Controls() const { return controls_; }
    TControl& InsertControl(std::unique_ptr<TControl> control);
    TControl* FindControl(std::string_view name) const;
    // The topmost shown control whose bounds hold the point, else the form.
    TControl* ControlAtPos(int x, int y);

    // Rescales bounds and client size when the font's "0" is not TextHeight high.
    void ScaleToScreen(TPlatform& platform);

    TWindowHandle* Handle() const { return handle_.get(); }
    // Ends the window, through the platform, while the form is whole: what the
    // platform reports as the window goes (a cancel, as Qt hides it once more)
    // finds every control and mark intact, and asks nothing more of the window.
    void DestroyHandle();
    void Show(TWindowState state);
    void Hide();
    void Close();

    // Entry points for the platform window, X and Y in client coordinates.
    // Shift carries the modifiers and the buttons held as the event happened.
    void HandleMouseDown(TMouseButton button, TShiftState shift, int x, int y,
                         bool secondOfDoubleClick);
    void HandleMouseUp(TMouseButton button, TShiftState shift, int x, int y);
    void HandleMouseMove(TShiftState shift, int x, int y);
    // The window lost the input: every held press ends without a click.
    void HandleCancel();
    // Paints the invalid area plus whatever the platform exposed on its own.
    // A control that fails to paint stops none of the others; the first
    // failure is raised once every control has painted.
    void HandlePaint(TCanvas& canvas, const std::vector<TRect>& exposed);

    // The redraw machinery.
    void InvalidateRect(const TRect& rect, bool erase);
    void ControlVisibilityChanged(TControl& control);
    const std::vector<TRect>& InvalidArea() const { return invalid_; }
    const std::vector<TRect>& EraseArea() const { return erase_; }

    // Routing state, for the tests' eyes.
    TControl* GrabHolder() const { return grab_; }
    TControl* PressTarget(TMouseButton button) const { return pressTarget_[button]; }

private:
    // Runs one event's handling; the outermost event then asks for one paint.
    template <class Handling>
    void HandleEvent(Handling&& handling);
    // The routing step: which control a press or release goes to, and what
    // it does to the grab; the control's MouseDown and MouseUp then raise
    // its handlers.
    void RouteMouseDown(TMouseButton button, TShiftState shift, int x, int y, bool secondOfDoubleClick);
    void RouteMouseUp(TMouseButton button, TShiftState shift, int x, int y);
    void CancelHeldPresses();
    TControl& Target(int x, int y);
    void DeliverLeftRelease(TControl& target, TShiftState shift, int x, int y);
    // eventButton: the button the event presses or releases, if any.
    void CancelHeldPressesIfLost(TShiftState shift, std::optional<TMouseButton> eventButton);
    // Whether a press of this button is in progress, as far as routing knows.
    bool Holds(TMouseButton button) const;
    bool CoveredByOpaqueBelow(const TControl& control);
    // Color with a system colour resolved by the platform.
    TColor BackgroundColor() const;
    void FlushInvalidArea();

    std::vector<std::unique_ptr<TControl>> controls_;
    std::unique_ptr<TWindowHandle> handle_;
    const TPublishedTable* classTable_ = nullptr;

    TControl* grab_ = nullptr;
    std::array<TControl*, 3> pressTarget_{};  // by button; the left one stays empty
    int eventDepth_ = 0;

    std::vector<TRect> invalid_;
    std::vector<TRect> erase_;
};

// The start-up show request handed to the process.
enum TShowRequest { srDefault, srNormal, srMaximize, srMinimize, srMinimizeNoActivate };

TWindowState WindowStateFor(TShowRequest request);

// The executable's file name without its folder and without everything from
// its first ".", the first character kept, the rest in lower case.
std::string ApplicationTitleFrom(const std::string& executablePath);

class TApplication : public TComponent {
public:
    TApplication(TPlatform& platform, const std::string& executablePath);
    ~TApplication() override;

    std::string Title;
    TIcon Icon;
    // Set by the entry, read by nothing: on this platform the application
    // object has no window or taskbar entry of its own, so the main window is
    // the program's one entry either way.
    bool MainFormOnTaskBar = false;
    TShowRequest ShowRequest = srDefault;

    TPlatform& Platform() const { return platform_; }
    const std::string& ExeName() const { return exeName_; }
    TForm* MainForm() const { return mainForm_; }

    // The entry's first step. Nothing hooks into it here: the picture classes
    // register before the entry runs (RunProgram).
    void Initialize() {}
    // Creates a form and points reference, which must live as long as the
    // application, at it until the application releases the form.
    template <class F>
    void CreateForm(F*& reference);
    // Shows the main form and runs the loop until Terminate. Nothing here
    // starts a program with its main form hidden, so it is always shown.
    void Run();
    void Terminate();
    // Reports an error that escaped the handling of an event: ends any held
    // press, then shows the error's box unless it is a silent abort. Called
    // outside any catch block; what the handlers it runs throw is reported
    // too, so only a platform that fails to show a box can make it throw.
    void HandleException(const std::exception_ptr& error);

private:
    struct OwnedForm {
        std::unique_ptr<TForm> form;
        // Clears the variable CreateForm filled in, so that it never dangles.
        std::function<void()> clearReference;
    };
    void AddForm(OwnedForm form);
    void LoadMainIcon();
    std::exception_ptr CancelHeldPresses();
    void ShowError(const std::exception_ptr& error);

    TPlatform& platform_;
    std::string exeName_;
    std::vector<OwnedForm> forms_;
    TForm* mainForm_ = nullptr;
};

extern TApplication* Application;

template <class F>
void TApplication::CreateForm(F*& reference) {
    auto form = std::make_unique<F>();
    reference = form.get();
    try {
        form->Create(F::Published());
    } catch (...) {
        reference = nullptr;
        throw;
    }
    AddForm({std::move(form), [&reference] { reference = nullptr; }});
}

// The text of the box that reports an error before the loop started.
std::string StartupErrorText(const std::exception_ptr& error, const std::string& exeName);

// Creates the application object, runs the program's body, reports any
// exception that escapes it in an "Application Error" box and gives the exit
// status.
int RunProgram(TPlatform& platform, const std::string& executablePath,
               const std::function<void()>& body);
