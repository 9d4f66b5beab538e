#include "classes/Forms.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "classes/Errors.h"
#include "classes/JPEG.h"
#include "classes/Reader.h"
#include "classes/RectCoverage.h"
#include "classes/Resources.h"
#include "classes/Utf8.h"

TApplication* Application = nullptr;

// Everything one event changes reaches the platform as one paint request,
// after the outermost event has been handled. The request is an explicit
// call at the event's end, not a destructor's work: it may throw, and a
// throw from a destructor while a handler's error unwinds ends the process.
// An event that fails asks for no paint: what it marked goes with the next
// event's, the cancel the loop's error handling runs.
template <class Handling>
void TForm::HandleEvent(Handling&& handling) {
    ++eventDepth_;
    try {
        handling();
    } catch (...) {
        --eventDepth_;
        throw;
    }
    if (--eventDepth_ == 0) FlushInvalidArea();
}

TForm::TForm() { visible_ = false; }
// The window first, while the controls and the invalid area it may report into live.
TForm::~TForm() { DestroyHandle(); }

// handle_ is cleared before the window ends, so no paint is asked of it.
void TForm::DestroyHandle() {
    std::unique_ptr<TWindowHandle> window = std::move(handle_);
    if (window && Application) Application->Platform().EndWindow(std::move(window));
}

TControl& TForm::InsertControl(std::unique_ptr<TControl> control) {
    control->SetParent(this);
    controls_.push_back(std::move(control));
    return *controls_.back();
}

TControl* TForm::FindControl(std::string_view name) const {
    for (const auto& control : controls_)
        if (control->Name() == name) return control.get();
    return nullptr;
}

// By each control's own bounds, not a fixed 40 x 40 from its corner: a
// control scaled larger than its picture takes the mouse over all of itself.
TControl* TForm::ControlAtPos(int x, int y) {
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
        if ((*it)->Visible() && (*it)->BoundsRect().Contains(x, y)) return it->get();
    return this;
}

void TForm::Create(const TPublishedTable& published) {
    const std::string resourceName = Utf8UpperCase(published.ClassName);
    TPlatform& platform = Application->Platform();
    classTable_ = &published;
    handle_ = platform.CreateWindowHandle(*this);
    ReadWindowDescription(*this, published, FindResource(resourceName));
    if (Scaled) ScaleToScreen(platform);
    handle_->SetCaption(Caption);
    handle_->SetBackground(BackgroundColor());
    handle_->SetBorder(BorderStyle, BorderIcons);
    handle_->SetClientSize(ClientWidth, ClientHeight);
    // No icon of its own: the platform shows the application's on the window.
}

// The right and bottom edges are scaled, not the sizes, so touching
// controls keep touching.
static TRect ScaleEdges(const TRect& r, int m, int d) {
    return {MulDiv(r.Left, m, d), MulDiv(r.Top, m, d), MulDiv(r.Right, m, d),
            MulDiv(r.Bottom, m, d)};
}

// A scaled place or size must still be one that a description may give
// (kMaxExtent: X11's 16-bit geometry), else the font cannot lay out the window.
static void RequireScaledExtent(const std::string& form, int measured, const std::string& what,
                                int value, int lowest) {
    if (value >= lowest && value <= kMaxExtent) return;
    throw EReadError("Error reading " + form + ".Font.Height: \"0\" measures " +
                     std::to_string(measured) + " pixels, which makes " + what + " " +
                     std::to_string(value) + ", not in " + std::to_string(lowest) + ".." +
                     std::to_string(kMaxExtent));
}

void TForm::ScaleToScreen(TPlatform& platform) {
    int screenPpi = platform.ScreenPixelsPerInch();
    // The platform's own window font already has the screen's size.
    auto isDefaultFont = [&] {
        return Font.Name == platform.DefaultFontName() && Font.Height == -MulDiv(8, screenPpi, 72);
    };
    if (screenPpi != PixelsPerInch && !isDefaultFont())
        Font.Height = MulDiv(Font.Height, screenPpi, PixelsPerInch);
    int measured = platform.TextHeight(Font);
    if (measured == TextHeight || measured <= 0) return;
    // Beyond this, scaled edges would no longer fit an int.
    if (measured > kMaxExtent)
        throw EReadError("Error reading " + Name() + ".Font.Height: \"0\" measures " +
                         std::to_string(measured) + " pixels, more than " +
                         std::to_string(kMaxExtent));
    // All of it is checked before anything changes: a refused font leaves
    // the window as the description laid it out.
    std::vector<TRect> scaled;
    for (auto& control : controls_) {
        const TRect& edges = scaled.emplace_back(ScaleEdges(control->BoundsRect(), measured, TextHeight));
        const std::string& name = control->Name();
        RequireScaledExtent(Name(), measured, name + ".Left", edges.Left, -kMaxExtent - 1);
        RequireScaledExtent(Name(), measured, name + ".Top", edges.Top, -kMaxExtent - 1);
        RequireScaledExtent(Name(), measured, name + ".Width", edges.Width(), 0);
        RequireScaledExtent(Name(), measured, name + ".Height", edges.Height(), 0);
    }
    const int clientWidth = MulDiv(ClientWidth, measured, TextHeight);
    const int clientHeight = MulDiv(ClientHeight, measured, TextHeight);
    RequireScaledExtent(Name(), measured, Name() + ".ClientWidth", clientWidth, 0);
    RequireScaledExtent(Name(), measured, Name() + ".ClientHeight", clientHeight, 0);
    for (std::size_t i = 0; i < controls_.size(); ++i)
        controls_[i]->SetBounds(scaled[i].Left, scaled[i].Top, scaled[i].Width(), scaled[i].Height());
    ClientWidth = clientWidth;
    ClientHeight = clientHeight;
}

TColor TForm::BackgroundColor() const {
    return Color == clBtnFace ? Application->Platform().ButtonFaceColor() : Color;
}

void TForm::Show(TWindowState state) {
    WindowState = state;
    SetVisible(true);
    handle_->Show(state);
}

void TForm::Hide() {
    SetVisible(false);
    if (handle_) handle_->Hide();
}

void TForm::Close() {
    if (Application && Application->MainForm() == this) Application->Terminate();
}

// --- Mouse routing -------------------------------------------------------

TControl& TForm::Target(int x, int y) { return grab_ ? *grab_ : *ControlAtPos(x, y); }

static TRect TargetBounds(const TForm& form, const TControl& target) {
    if (&target == &form) return {0, 0, form.ClientWidth, form.ClientHeight};
    return target.BoundsRect();
}

// A point in client coordinates as the target sees it.
static TPoint LocalPoint(const TForm& form, const TControl& target, int x, int y) {
    TRect bounds = TargetBounds(form, target);
    return {x - bounds.Left, y - bounds.Top};
}

void TForm::HandleMouseDown(TMouseButton button, TShiftState shift, int x, int y,
                            bool secondOfDoubleClick) {
    HandleEvent([&] { RouteMouseDown(button, shift, x, y, secondOfDoubleClick); });
}

void TForm::RouteMouseDown(TMouseButton button, TShiftState shift, int x, int y,
                           bool secondOfDoubleClick) {
    CancelHeldPressesIfLost(shift, button);
    // A press of a button we still hold proves that its release was lost:
    // the old press ends as a cancel would end it, and this one starts afresh.
    if (Holds(button)) HandleCancel();
    TControl& target = Target(x, y);
    TPoint local = LocalPoint(*this, target, x, y);
    if (secondOfDoubleClick) shift += ssDouble;

    if (button == mbLeft) {
        grab_ = &target;
        if (secondOfDoubleClick)
            target.DblClick();
        else
            target.armed_ = true;
        target.MouseDown(button, shift, local.X, local.Y);
        return;
    }
    target.MouseDown(button, shift, local.X, local.Y);
    pressTarget_[button] = &target;
}

void TForm::HandleMouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    HandleEvent([&] { RouteMouseUp(button, shift, x, y); });
}

void TForm::RouteMouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    CancelHeldPressesIfLost(shift, button);
    TControl* pressTarget = button == mbLeft ? nullptr : std::exchange(pressTarget_[button], nullptr);
    TControl& target = pressTarget ? *pressTarget : Target(x, y);
    TPoint local = LocalPoint(*this, target, x, y);
    if (button == mbLeft)
        DeliverLeftRelease(target, shift, local.X, local.Y);
    else
        target.MouseUp(button, shift, local.X, local.Y);
}

void TForm::HandleMouseMove(TShiftState shift, int, int) {
    // Moves reach their target but nothing here reacts to them; they only
    // tell whether the platform still sees our buttons held.
    HandleEvent([&] { CancelHeldPressesIfLost(shift, std::nullopt); });
}

// The grab ends before any handler runs, so a handler never sees it held.
void TForm::DeliverLeftRelease(TControl& target, TShiftState shift, int x, int y) {
    grab_ = nullptr;
    // Inside the target's own bounds, the same rectangle the hit rule uses.
    TRect bounds = TargetBounds(*this, target);
    bool inside = x >= 0 && y >= 0 && x < bounds.Width() && y < bounds.Height();
    if (std::exchange(target.armed_, false) && inside) target.Click();
    target.MouseUp(mbLeft, shift, x, y);
}

void TForm::HandleCancel() {
    HandleEvent([&] { CancelHeldPresses(); });
}

void TForm::CancelHeldPresses() {
    TControl* left = std::exchange(grab_, nullptr);
    TControl* right = std::exchange(pressTarget_[mbRight], nullptr);
    TControl* middle = std::exchange(pressTarget_[mbMiddle], nullptr);
    if (left) DeliverLeftRelease(*left, {}, -1, -1);
    if (right) right->MouseUp(mbRight, {}, -1, -1);
    if (middle) middle->MouseUp(mbMiddle, {}, -1, -1);
}

// A button we hold a press for is no longer down: the platform lost the
// pointer for us without saying so.
void TForm::CancelHeldPressesIfLost(TShiftState shift, std::optional<TMouseButton> eventButton) {
    auto lost = [&](TMouseButton b) {
        return Holds(b) && b != eventButton && !shift.Contains(HeldFlag(b));
    };
    if (lost(mbLeft) || lost(mbRight) || lost(mbMiddle)) HandleCancel();
}

bool TForm::Holds(TMouseButton button) const {
    return button == mbLeft ? grab_ != nullptr : pressTarget_[button] != nullptr;
}

// --- Redraw --------------------------------------------------------------

// Adds rect to a list of rectangles, dropping whichever side the other contains.
static void MergeInto(std::vector<TRect>& rects, const TRect& rect) {
    for (const TRect& r : rects)
        if (r.Contains(rect)) return;
    std::erase_if(rects, [&](const TRect& r) { return rect.Contains(r); });
    rects.push_back(rect);
}

void TForm::InvalidateRect(const TRect& rect, bool erase) {
    if (rect.IsEmpty()) return;
    MergeInto(invalid_, rect);
    if (erase) MergeInto(erase_, rect);
}

void TForm::ControlVisibilityChanged(TControl& control) {
    if (control.Visible())
        InvalidateRect(control.BoundsRect(), !control.Opaque());
    else
        InvalidateRect(control.BoundsRect(), !CoveredByOpaqueBelow(control));
}

bool TForm::CoveredByOpaqueBelow(const TControl& control) {
    for (const auto& below : controls_) {
        if (below.get() == &control) break;
        if (below->Visible() && below->BoundsRect().Contains(control.BoundsRect()) &&
            below->Opaque())
            return true;
    }
    return false;
}

void TForm::FlushInvalidArea() {
    if (!invalid_.empty() && handle_) handle_->RequestPaint(invalid_);
}

void TForm::HandlePaint(TCanvas& canvas, const std::vector<TRect>& exposed) {
    // What the platform exposed beyond our own marks starts from the background.
    for (const TRect& rect : exposed)
        if (!CoversRect(invalid_, rect)) InvalidateRect(rect, true);
    // Taken before painting, so a paint that fails is not repeated forever.
    std::vector<TRect> area = std::exchange(invalid_, {});
    std::vector<TRect> erase = std::exchange(erase_, {});

    TColor background = BackgroundColor();
    for (const TRect& rect : erase) {
        canvas.SetClipRect(rect);
        canvas.FillRect(rect, background);
    }
    // A control that fails to paint costs only its own pixels: the controls
    // above it still paint, and the first error goes on once the paint is
    // done (a picture that failed to decode draws nothing from then on).
    std::exception_ptr failure;
    for (const auto& control : controls_) {
        if (!control->Visible()) continue;
        for (const TRect& rect : area) {
            TRect clip = rect.Intersection(control->BoundsRect());
            if (clip.IsEmpty()) continue;
            canvas.SetClipRect(clip);
            try {
                control->Paint(canvas);
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
        }
    }
    if (failure) std::rethrow_exception(failure);
}

// --- Application ---------------------------------------------------------

TWindowState WindowStateFor(TShowRequest request) {
    switch (request) {
        case srMaximize: return wsMaximized;
        case srMinimizeNoActivate: return wsMinimized;
        default: return wsNormal;
    }
}

// The last part of a path: the name without its folder.
static std::string FileNameOf(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

std::string ApplicationTitleFrom(const std::string& executablePath) {
    std::string name = FileNameOf(executablePath);
    name.resize(std::min(name.size(), name.find('.')));
    const std::size_t first = Utf8CharSize(name);
    return name.substr(0, first) + Utf8LowerCase(std::string_view(name).substr(first));
}

TApplication::TApplication(TPlatform& platform, const std::string& executablePath)
    : Title(ApplicationTitleFrom(executablePath)),
      platform_(platform),
      exeName_(FileNameOf(executablePath)) {
    LoadMainIcon();
    Application = this;
}

// Without a readable icon of its own the program keeps the platform's generic one.
void TApplication::LoadMainIcon() {
    if (!HasResource("MAINICON")) return;
    try {
        Icon = TIcon::FromIco(FindResource("MAINICON"));
    } catch (const Exception&) {
        return;
    }
    platform_.SetApplicationIcon(Icon);
}

// Forms go first, each hidden, its window ended while the whole form (its
// class's handlers too) still lives, and its variable cleared before it is
// released; then the application.
TApplication::~TApplication() {
    while (!forms_.empty()) {
        forms_.back().form->Hide();
        forms_.back().form->DestroyHandle();
        forms_.back().clearReference();
        forms_.pop_back();
    }
    Application = nullptr;
}

void TApplication::AddForm(OwnedForm form) {
    if (!mainForm_) mainForm_ = form.form.get();
    forms_.push_back(std::move(form));
}

void TApplication::Run() {
    if (mainForm_) mainForm_->Show(WindowStateFor(ShowRequest));
    platform_.RunLoop();
}

void TApplication::Terminate() { platform_.Quit(); }

static std::string MessageOf(const std::exception& error) {
    if (auto* e = dynamic_cast<const Exception*>(&error)) return e->Message();
    return error.what();
}

// The message of any error; an object that is no std::exception tells nothing.
static std::string MessageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return MessageOf(e);
    } catch (...) {
        return "Unknown error";
    }
}

static bool IsSilent(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Runs outside every catch block: a handler that fails while the press ends
// gives an error of its own, which the caller reports in turn.
std::exception_ptr TApplication::CancelHeldPresses() {
    if (!mainForm_) return nullptr;
    try {
        mainForm_->HandleCancel();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

void TApplication::ShowError(const std::exception_ptr& error) {
    if (!IsSilent(error)) platform_.ShowErrorBox(Title, WithFullStop(MessageOf(error)));
}

// The cancel ends the press before the box opens. Should it fail, its error
// is shown after this one, without another cancel: the first one let go of
// every press before it ran a single handler.
void TApplication::HandleException(const std::exception_ptr& error) {
    const std::exception_ptr cancelFailure = CancelHeldPresses();
    ShowError(error);
    if (cancelFailure) ShowError(cancelFailure);
}

std::string StartupErrorText(const std::exception_ptr& error, const std::string& exeName) {
    std::string kind;
    std::string place;
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        kind = e.ClassName();
        place = FileNameOf(e.Where().file_name()) + ":" + std::to_string(e.Where().line());
    } catch (...) {
        kind = "Exception";
        place = "an unknown place";
    }
    return "Exception " + kind + " in module " + exeName + " at " + place + ".\n" +
           WithFullStop(MessageOf(error));
}

static std::exception_ptr FailureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Every exception is taken here, whatever its type; the box opens outside the
// catch block, while the application object still lives. Should even the
// start of the application object or the box fail, the status still says so.
int RunProgram(TPlatform& platform, const std::string& executablePath,
               const std::function<void()>& body) {
    try {
        TApplication application(platform, executablePath);
        TJPEGImage::Register();
        TJPEGImage::SetLowColorDisplay(platform.ScreenColorDepth() <= 8);
        const std::exception_ptr failure = FailureOf(body);
        if (!failure) return 0;
        platform.ShowErrorBox("Application Error", StartupErrorText(failure, application.ExeName()));
    } catch (...) {
        return 1;  // not even the box: the status alone says it
    }
    return 1;
}
