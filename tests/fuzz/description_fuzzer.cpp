// The window description as the program reads it at start: the input is
// embedded as the resource TFORM1, and the program's own start-up runs on a
// platform without a display, through building and scaling the window, its
// first paint and a few clicks on each button, to the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <span>

#include "FakePlatform.h"
#include "FuzzCanvas.h"
#include "Unit1/Unit1.h"
#include "classes/Resources.h"

namespace {

std::span<const std::uint8_t> description;

// Paints what the window asked for, as the platform does after each event.
void PaintRequested(TForm& form, FakeWindow& window, const std::vector<TRect>& exposed = {}) {
    FuzzCanvas canvas;
    window.paintRequests.clear();
    form.HandlePaint(canvas, exposed);
}

// One event as the platform's loop delivers it: an error is reported, after
// its catch block, and the loop goes on.
template <class Event>
void Deliver(const Event& event) {
    std::exception_ptr error;
    try {
        event();
    } catch (...) {
        error = std::current_exception();
    }
    if (error) Application->HandleException(error);
}

void RunTheLoop(FakePlatform& platform) {
    TForm1& form = *Form1;
    FakeWindow& window = *platform.lastWindow;
    Deliver([&] { PaintRequested(form, window, {{0, 0, form.ClientWidth, form.ClientHeight}}); });
    TShiftState held;
    for (int x : {20, 60, 100, 60, 20, 100}) {
        for (TMouseButton button : {mbLeft, mbRight}) {
            held += HeldFlag(button);
            Deliver([&] { form.HandleMouseDown(button, held, x, 20, false); });
            Deliver([&] { PaintRequested(form, window); });
            held -= HeldFlag(button);
            Deliver([&] { form.HandleMouseUp(button, held, x, 20); });
            Deliver([&] { PaintRequested(form, window); });
        }
    }
    Deliver([&] { form.HandleMouseDown(mbLeft, {ssLeft}, 20, 20, false); });
    Deliver([&] { form.HandleCancel(); });
    Deliver([&] { PaintRequested(form, window); });
    form.Close();
}

}  // namespace

std::span<const TResource> EmbeddedResources() {
    static TResource resources[1];
    resources[0] = {"TFORM1", description};
    return resources;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    description = {data, size};
    FakePlatform platform;
    // "0" grows with the font, so a stored font height or resolution other
    // than the usual ones scales the window.
    platform.textHeight = [](const TFont& font) { return MulDiv(std::abs(font.Height), 13, 11); };
    platform.loop = [&] { RunTheLoop(platform); };
    RunProgram(platform, "/usr/bin/svoya-knopka", [] {
        Application->Initialize();
        Application->MainFormOnTaskBar = true;
        Application->CreateForm(Form1);
        Application->Run();
    });
    // Released with the application: never left pointing at a freed window.
    if (Form1) std::abort();
    return 0;
}
