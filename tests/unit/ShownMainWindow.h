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

// One Qt application for the whole program, as in the real one, and like
// it ended before the process ends: after the last test, while the tests'
// statics still stand. (Left alive, Qt's font database shows as a leak of
// fontconfig's configuration in the sanitizer's check at exit.)
inline QtPlatform& Platform() {
    struct EndsAfterTheTests : testing::Environment {
        std::unique_ptr<QtPlatform> platform;
        void TearDown() override { platform.reset(); }
    };
    static EndsAfterTheTests* ends = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto* environment = new EndsAfterTheTests;
        environment->platform = std::make_unique<QtPlatform>("svoya-knopka");
        testing::AddGlobalTestEnvironment(environment);  // gtest owns it from now on
        return environment;
    }();
    return *ends->platform;
}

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
