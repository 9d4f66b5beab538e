// The real main window, built from its embedded description on a fake
// platform, with a mouse that keeps the held buttons as X would.
#pragma once

#include <string>
#include <vector>

#include "FakePlatform.h"
#include "Unit1/Unit1.h"
#include "classes/JPEG.h"

struct MainWindow {
    FakePlatform platform;
    TApplication app{platform, "/usr/bin/svoya-knopka"};
    TForm1* form = nullptr;
    FakeWindow* window = nullptr;
    TShiftState held;

    MainWindow() {
        TJPEGImage::Register();
        app.CreateForm(Form1);
        form = Form1;
        window = platform.lastWindow;
    }

    // Press and release report the buttons held as the event happens: a press
    // includes its own button, a release no longer does.
    void Press(TMouseButton b, int x, int y, bool secondOfDoubleClick = false) {
        held += HeldFlag(b);
        form->HandleMouseDown(b, held, x, y, secondOfDoubleClick);
    }
    void Release(TMouseButton b, int x, int y) {
        held -= HeldFlag(b);
        form->HandleMouseUp(b, held, x, y);
    }
    void Move(int x, int y) { form->HandleMouseMove(held, x, y); }
    void Click(int x, int y) { Press(mbLeft, x, y), Release(mbLeft, x, y); }

    TImage* Image(const std::string& name) { return static_cast<TImage*>(form->FindControl(name)); }

    // Which look each button shows: the topmost shown picture of its stack.
    std::string Looks() {
        std::string looks;
        for (const char* button : {"Play", "Pause", "Stop"}) {
            const char* look = "none";
            for (const char* candidate : {"Disable", "Up", "Down"})
                if (Image(std::string("i") + button + candidate)->Visible()) {
                    look = candidate;
                    break;
                }
            looks += std::string(looks.empty() ? "" : " ") + button + ":" + look;
        }
        return looks;
    }

    std::string State() {
        bool play = form->iPlayDisable->Visible(), pause = form->iPauseDisable->Visible(),
             stop = form->iStopDisable->Visible();
        if (!play && pause && stop) return "Stopped";
        if (play && !pause && !stop) return "Playing";
        if (!play && pause && !stop) return "Paused";
        return "impossible";
    }

    // Paints what the window asked for, as the platform would after the event.
    RecordingCanvas PaintRequested() {
        RecordingCanvas canvas;
        std::vector<TRect> exposed;
        if (!window->paintRequests.empty()) exposed = window->paintRequests.back();
        window->paintRequests.clear();
        form->HandlePaint(canvas, exposed);
        return canvas;
    }
};

// Points in client coordinates inside each button.
constexpr int kPlayX = 20, kPauseX = 60, kStopX = 100, kButtonY = 20;
