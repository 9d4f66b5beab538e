// The real main window on the Qt backend, shown on Qt's offscreen platform,
// with Qt's own mouse events sent to its widget.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <cstdlib>

#include "Unit1/Unit1.h"
#include "backend/qt/QtPlatform.h"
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

struct ShownMainWindow {
    TApplication app{Platform(), "/usr/bin/svoya-knopka"};
    QWidget* widget = nullptr;

    ShownMainWindow() {
        TJPEGImage::Register();
        app.CreateForm(Form1);
        Form1->Show(wsNormal);
        widget = dynamic_cast<QWidget*>(Form1->Handle());
    }

    void Send(QEvent& event) { QCoreApplication::sendEvent(widget, &event); }

    void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, int x = kPlayX) {
        const QPointF at(x, kButtonY);
        QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
        Send(event);
    }
};
