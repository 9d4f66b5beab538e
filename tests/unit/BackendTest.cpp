// The Qt window behind the main form, on Qt's offscreen platform: which of
// Qt's events end a held press, and which mouse input it passes on at all.
#include <gtest/gtest.h>

#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWheelEvent>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ShownMainWindow.h"
#include "backend/qt/FixedSize.h"
#include "classes/Errors.h"

namespace {

TEST(Backend, EachWayQtReportsTheLossOfTheInputCancelsAHeldPress) {
    struct Case {
        const char* name;
        std::function<void(ShownMainWindow&)> lose;
    };
    const Case cases[] = {
        {"a modal window of ours opens",
         [](ShownMainWindow&) {
             auto dialog = std::make_unique<QDialog>();
             dialog->setModal(true);
             dialog->show();
         }},
        {"the mouse grab is taken",
         [](ShownMainWindow& w) {
             QEvent ungrab(QEvent::UngrabMouse);
             w.Send(ungrab);
         }},
        {"the window is deactivated",
         [](ShownMainWindow& w) {
             QEvent deactivate(QEvent::WindowDeactivate);
             w.Send(deactivate);
         }},
        {"the window is hidden", [](ShownMainWindow& w) { w.widget->hide(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownMainWindow w;
        w.Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
        ASSERT_EQ(Form1->GrabHolder(), Form1->iPlayUp);
        ASSERT_FALSE(Form1->iPlayUp->Visible());
        c.lose(w);
        EXPECT_EQ(Form1->GrabHolder(), nullptr);
        EXPECT_TRUE(Form1->iPlayUp->Visible());
        // The release that comes later clicks nothing: still Stopped.
        w.Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
        EXPECT_FALSE(Form1->iPlayDisable->Visible());
    }
}

TEST(Backend, TheWheelAndTheExtraButtonsReachNothing) {
    ShownMainWindow w;
    for (Qt::MouseButton extra : {Qt::BackButton, Qt::ForwardButton, Qt::TaskButton}) {
        SCOPED_TRACE(int(extra));
        w.Mouse(QEvent::MouseButtonPress, extra, extra);
        EXPECT_TRUE(Form1->iPlayUp->Visible());
        EXPECT_EQ(Form1->GrabHolder(), nullptr);
        w.Mouse(QEvent::MouseButtonRelease, extra, Qt::NoButton);
        EXPECT_FALSE(Form1->iPlayDisable->Visible());
    }
    // A left press held across the wheel is neither ended nor clicked by it.
    w.Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    const QPointF at(kPlayX, kButtonY);
    QWheelEvent wheel(at, w.widget->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::LeftButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    w.Send(wheel);
    EXPECT_EQ(Form1->GrabHolder(), Form1->iPlayUp);
    w.Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(Form1->iPlayDisable->Visible()) << "the left click after the wheel is lost";
}

// A press handler fails, and the release handler that the error's cancel
// runs fails too: both reach a box in turn, and nothing leaves into Qt.
TEST(Backend, AHandlerThatFailsInTheErrorsCancelIsReportedAndNothingReachesQt) {
    ShownMainWindow w;
    TImage& play = *Form1->iPlayUp;
    TMouseEvent down = play.OnMouseDown;
    play.OnMouseDown = [&](TObject* sender, TMouseButton b, TShiftState s, int x, int y) {
        down(sender, b, s, x, y);
        throw EReadError("the press failed");
    };
    play.OnMouseUp = [](TObject*, TMouseButton, TShiftState, int, int) {
        throw EReadError("the release failed");
    };
    std::vector<std::string> boxes;
    QTimer closer;
    closer.callOnTimeout([&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes.push_back(box->text().toStdString());
            box->close();
        }
    });
    closer.start(10);
    EXPECT_NO_THROW(w.Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton));
    EXPECT_EQ(boxes, (std::vector<std::string>{"the press failed.", "the release failed."}));
    EXPECT_EQ(Form1->GrabHolder(), nullptr);
}

// What an X11 window manager asks, as Qt reports it to the window; the
// offscreen platform is not X11, so the tests keep the window themselves.
TEST(Backend, TheFixedSizeWindowRefusesTheStatesThatWouldResizeIt) {
    struct Case {
        const char* name;
        Qt::WindowStates given;
        Qt::WindowStates kept;
    };
    const Case cases[] = {
        {"full screen", Qt::WindowFullScreen, Qt::WindowNoState},
        {"maximised", Qt::WindowMaximized, Qt::WindowNoState},
        {"both", Qt::WindowMaximized | Qt::WindowFullScreen, Qt::WindowNoState},
        {"minimised, which keeps the size", Qt::WindowMinimized, Qt::WindowMinimized},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownMainWindow w;
        FixedSizeKeeper::Keep(*w.widget);
        const QSize fixed = w.widget->size();
        w.widget->setWindowState(c.given);
        QCoreApplication::processEvents();
        EXPECT_EQ(w.widget->windowState(), c.kept);
        EXPECT_EQ(w.widget->size(), fixed);
    }
}

TEST(Backend, AWindowShownMaximisedOnRequestStaysMaximised) {
    ShownMainWindow w;
    FixedSizeKeeper::Keep(*w.widget);
    Form1->Show(wsMaximized);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.widget->windowState(), Qt::WindowMaximized);
}

}  // namespace
