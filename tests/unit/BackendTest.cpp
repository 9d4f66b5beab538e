// The Qt window behind the main form, on Qt's offscreen platform: which of
// Qt's events end a held press, which mouse input it passes on at all, and
// the size of the frame the program draws itself.
#include <gtest/gtest.h>

#include <QDialog>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QCloseEvent>
#include <QWindow>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>
#include <qpa/qplatformwindow.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ShownMainWindow.h"
#include "backend/qt/FixedSize.h"
#include "backend/qt/FormWidget.h"
#include "backend/qt/QtWorkarounds.h"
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
        FixedSizeKeeper::Keep(*w.widget, Session{});
        const QSize fixed = w.widget->size();
        w.widget->setWindowState(c.given);
        QCoreApplication::processEvents();
        EXPECT_EQ(w.widget->windowState(), c.kept);
        EXPECT_EQ(w.widget->size(), fixed);
    }
}

// Counts the paints a widget is sent.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// A Wayland compositor's configure, as Qt's plugin reports its states to the
// platform window; it acknowledges it, and only a paint commits that. The
// window paints once it is back in the normal state from a full screen
// (KWin applies the normal state only at that commit), and for no other.
TEST(Backend, TheFixedSizeWindowPaintsWhenTheCompositorHasItBackInTheNormalState) {
    if (!qt_workarounds::kCommitWindowStates) GTEST_SKIP() << "this Qt commits each configure itself";
    Session wayland;
    wayland.windowSystem = Session::WindowSystem::Wayland;
    struct Case {
        const char* name;
        Qt::WindowState before;
        Qt::WindowState now;
        bool paints;
    };
    const Case cases[] = {
        {"back from full screen", Qt::WindowFullScreen, Qt::WindowNoState, true},
        {"back from maximised", Qt::WindowMaximized, Qt::WindowNoState, true},
        {"normal again", Qt::WindowNoState, Qt::WindowNoState, false},
        {"back from minimised, which kept the size", Qt::WindowMinimized, Qt::WindowNoState, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownMainWindow w;
        FixedSizeKeeper::Keep(*w.widget, wayland);
        QCoreApplication::processEvents();
        PaintCounter counter;
        w.widget->installEventFilter(&counter);
        QWindowSystemInterface::handleWindowStateChanged<QWindowSystemInterface::SynchronousDelivery>(
            w.widget->windowHandle(), c.now, c.before);
        QCoreApplication::processEvents();
        EXPECT_EQ(counter.paints > 0, c.paints);
    }
}

// What Qt's Wayland plugin does from 6.7 with a compositor's configure: it
// gives the platform window the configured size, here given directly.
TEST(Backend, TheFixedSizeWindowKeepsItsSizeAgainstAConfiguredSize) {
    if (!qt_workarounds::kKeepFixedSizeOnWayland) GTEST_SKIP() << "this Qt keeps a fixed size itself";
    Session wayland;
    wayland.windowSystem = Session::WindowSystem::Wayland;
    const QSize configured[] = {{97, 24}, {1020, 741}, {1024, 768}, {141, 200}};
    for (const QSize& size : configured) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        ShownMainWindow w;
        FixedSizeKeeper::Keep(*w.widget, wayland);
        const QSize fixed = w.widget->size();
        QPlatformWindow* platform = w.widget->windowHandle()->handle();
        platform->setGeometry(QRect(platform->geometry().topLeft(), size));
        QCoreApplication::processEvents();
        EXPECT_EQ(platform->geometry().size(), fixed);
        EXPECT_EQ(w.widget->size(), fixed);
    }
}

// On X11 the window manager's size stands: only the states are refused.
TEST(Backend, OnX11AConfiguredSizeIsLeftAlone) {
    Session x11;
    x11.windowSystem = Session::WindowSystem::X11;
    ShownMainWindow w;
    FixedSizeKeeper::Keep(*w.widget, x11);
    QPlatformWindow* platform = w.widget->windowHandle()->handle();
    platform->setGeometry(QRect(platform->geometry().topLeft(), QSize(97, 24)));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.widget->size(), QSize(97, 24));
}

TEST(Backend, AWindowShownMaximisedOnRequestStaysMaximised) {
    ShownMainWindow w;
    FixedSizeKeeper::Keep(*w.widget, Session{});
    Form1->Show(wsMaximized);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.widget->windowState(), Qt::WindowMaximized);
}

// Where the process ends without taking its windows down and Qt 6.4's Wayland
// plugin could free a frame callback twice as a window hides or goes
// (QtWorkarounds.h, 8; the quit sets this on Wayland), the program's end
// leaves the window as it is: shown, its native window in place, reaching no
// form, and refusing a close. Otherwise the end hides and destroys it.
TEST(Backend, TheEndKeepsTheWindowWhereWindowsAreKeptToTheEnd) {
    for (bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "kept to the end" : "ended with its form");
        FormWidget::KeepWindowsToTheEnd(kept);
        QPointer<QWidget> widget;
        {
            ShownMainWindow w;
            widget = w.widget;
            w.Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);  // held to the end
        }
        if (!kept) {
            EXPECT_TRUE(widget.isNull()) << "the window outlived its form";
            continue;
        }
        ASSERT_FALSE(widget.isNull()) << "the window was destroyed with its form";
        EXPECT_TRUE(widget->isVisible());
        ASSERT_NE(widget->windowHandle(), nullptr);
        EXPECT_NE(widget->windowHandle()->handle(), nullptr) << "its native window was destroyed";
        // What Qt might still send it reaches no form (the sanitizers' build sees that).
        const QPointF at(kPlayX, kButtonY);
        QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &release);
        widget->repaint();
        QCloseEvent close;
        QCoreApplication::sendEvent(widget, &close);
        EXPECT_FALSE(close.isAccepted()) << "a close would hide and destroy the window";
        EXPECT_TRUE(widget->isVisible());
        FormWidget::KeepWindowsToTheEnd(false);
        delete widget.data();
    }
}

}  // namespace

// The frame the program draws where the compositor draws none: its caption
// takes the desktop's font, made smaller to fit the window's fixed width down
// to 10 pixels (elided below that), and no larger than 16 pixels, which
// bounds the title bar. Seen here in the title bar's height, which follows
// the caption's size.
TEST(Backend, TheOwnFramesCaptionShrinksToFitWithinBounds) {
    Platform();
    struct Case {
        const char* caption;
        int desktopPixels;
        int lowest, highest;  // the caption's size in pixels the title bar is made for
        bool closeButton = true;
    } cases[] = {
        {"Своя кнопка", 12, 12, 12},  // fits at the desktop's size
        {"Своя кнопка", 9, 9, 9},     // a small desktop font is not made larger
        {"Своя кнопка", 32, 11, 15},  // smaller to fit, but not down to the floor
        {"Своя кнопка", 32, 16, 16, false},  // without the close button there is room for more
        {"A", 32, 16, 16},                   // a short caption under a large font: the bar's bound
        // Too long even at the floor: drawn at it, and elided.
        {"Своя кнопка, очень длинная подпись окна", 12, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + " at " + std::to_string(c.desktopPixels) + " px" +
                     (c.closeButton ? "" : ", no close button"));
        QWidget client;
        client.setFixedSize(141, 58);
        client.setWindowTitle(QString::fromUtf8(c.caption));
        QPixmap icon(16, 16);
        icon.fill(Qt::red);
        client.setWindowIcon(QIcon(icon));  // takes its room at the left, as the program's
        WaylandFrame frame(client);
        QFont desktop = frame.font();
        desktop.setPixelSize(c.desktopPixels);
        frame.setFont(desktop);
        frame.SetCloseButton(c.closeButton);
        auto titleHeightAt = [&](int pixels) {
            QFont font = desktop;
            font.setPixelSize(pixels);
            return QFontMetrics(font).height() + 10;  // padding and rules
        };
        const int titleHeight = frame.height() - 58 - 2;
        EXPECT_GE(titleHeight, titleHeightAt(c.lowest));
        EXPECT_LE(titleHeight, titleHeightAt(c.highest));
        EXPECT_EQ(frame.width(), 141 + 2);
        EXPECT_EQ(frame.CloseButton().height(), c.closeButton ? titleHeight - 8 : 0);
    }
}
