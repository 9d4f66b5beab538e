// The real main window on the Qt backend, shown on Qt's offscreen platform,
// with Qt's own mouse events sent to its widget.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <cstdlib>
#include <memory>

#include "Unit1/Unit1.h"
#include "backend/qt/QtPlatform.h"
#include "backend/qt/WaylandFrame.h"
#include "classes/JPEG.h"

// Points in client coordinates inside each button.
constexpr int kPlayX = 20, kPauseX = 60, kStopX = 100, kButtonY = 20;

// One Qt application for the whole run, as the program has one, ended after
// the last test as the program ends it: LeakSanitizer then sees only what
// ending Qt leaves behind, not what a live application still holds.
class QtForTheRun : public ::testing::Environment {
public:
    static QtPlatform& Platform() {
        if (!platform_) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            platform_ = new QtPlatform("svoya-knopka");
        }
        return *platform_;
    }
    void TearDown() override {
        delete platform_;
        platform_ = nullptr;
    }

private:
    static inline QtPlatform* platform_ = nullptr;
};

// Registered once for the whole test program, before its tests run.
inline ::testing::Environment* const kQtForTheRun =
    ::testing::AddGlobalTestEnvironment(new QtForTheRun);

inline QtPlatform& Platform() { return QtForTheRun::Platform(); }

// Where the window's frame comes from: the desktop, or the program itself,
// as on a Wayland compositor that draws none.
enum class FrameBy { Desktop, Program };

struct ShownMainWindow {
    TApplication app{Platform(), "/usr/bin/svoya-knopka"};
    QWidget* widget = nullptr;
    // Around widget, when the program draws it; ended first, handing the widget back.
    std::unique_ptr<WaylandFrame> frame;

    explicit ShownMainWindow(FrameBy frameBy = FrameBy::Desktop) {
        TJPEGImage::Register();
        app.CreateForm(Form1);
        widget = dynamic_cast<QWidget*>(Form1->Handle());
        if (frameBy == FrameBy::Program) frame = std::make_unique<WaylandFrame>(*widget);
        Form1->Show(wsNormal);
    }

    void Send(QEvent& event) { QCoreApplication::sendEvent(widget, &event); }

    void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, int x = kPlayX) {
        const QPointF at(x, kButtonY);
        QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
        Send(event);
    }
};
