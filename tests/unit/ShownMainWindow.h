// The real main window on the Qt backend, shown on Qt's offscreen platform,
// with Qt's own mouse events sent to its widget.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <cstdlib>

#include "Unit1/Unit1.h"
#include "backend/qt/QtPlatform.h"
#include "classes/JPEG.h"

// Points in client coordinates inside each button.
constexpr int kPlayX = 20, kPauseX = 60, kStopX = 100, kButtonY = 20;

// One Qt application for the whole program, as in the real one.
inline QtPlatform& Platform() {
    static QtPlatform* platform = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QtPlatform("svoya-knopka");
    }();
    return *platform;
}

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
