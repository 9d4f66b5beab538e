// The Wayland frame's caption face, on Qt's offscreen platform: the frames
// are made by hand here, as that platform asks for none.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QFont>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <string>
#include <vector>

#include "ShownMainWindow.h"
#include "backend/qt/WaylandFrame.h"

namespace {

std::string Families(const QFont& font) { return font.families().join(", ").toStdString(); }

// The frame is made once the window font is measured, with the face that
// measure matched: the caption takes that face at the desktop font's size,
// and a frame made without one keeps the desktop's face.
TEST(WaylandFrame, TheCaptionTakesTheMeasuredFaceAtTheDesktopFontsSize) {
    Platform();
    QWidget client;
    const WaylandFrame measured(client, QStringLiteral("Nimbus Sans"));
    EXPECT_EQ(Families(measured.font()), "Nimbus Sans");
    EXPECT_EQ(measured.font().pointSizeF(), QApplication::font().pointSizeF());
    EXPECT_EQ(measured.font().pixelSize(), QApplication::font().pixelSize());
    QWidget otherClient;
    const WaylandFrame unmatched(otherClient);
    EXPECT_EQ(Families(unmatched.font()), Families(QApplication::font()));
}

// What Qt's Wayland plugin does at a system move, as the offscreen platform
// does not: up to 6.7.0 nothing, so that it holds the left button in every
// event until a left release or a leave comes; from 6.7.1 and 6.8.0 on it
// ends the press itself with a queued left release (qtwayland's "Fix the
// mouse being stuck in pressed state after startSystem{Move,Resize}",
// QTBUG-97037).
constexpr bool kPluginReleasesAtMove = QT_VERSION >= QT_VERSION_CHECK(6, 7, 1);
// The buttons the plugin reports held after the move, besides those pressed since.
constexpr Qt::MouseButtons kHeldAfterMove = kPluginReleasesAtMove ? Qt::NoButton : Qt::LeftButton;

// The input's time stamps, 20 ms apart, as a pointer's are: Qt 6.11 makes no
// double-click of two presses with the same time stamp.
ulong NextEventTime() {
    static ulong time = 1000;
    return time += 20;
}

// A frame on a compositor that takes each move it is asked for, with the
// plugin of the Qt built against.
class MovedFrame : public WaylandFrame {
public:
    using WaylandFrame::WaylandFrame;

protected:
    bool StartSystemMove() override {
        if (kPluginReleasesAtMove) {
            QWindow* window = windowHandle();
            const QPoint at = window->mapFromGlobal(QCursor::pos());
            QWindowSystemInterface::handleMouseEvent(window, NextEventTime(), at,
                                                     window->mapToGlobal(at), Qt::NoButton,
                                                     Qt::LeftButton, QEvent::MouseButtonRelease);
        }
        return true;
    }
};

// The client's presses and releases as it receives them.
class Recorder : public QWidget {
public:
    struct Seen {
        QEvent::Type type = QEvent::None;
        Qt::MouseButton button = Qt::NoButton;
        Qt::MouseButtons buttons;
    };
    std::vector<Seen> seen;

protected:
    void mousePressEvent(QMouseEvent* e) override { Record(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { Record(e); }

private:
    void Record(QMouseEvent* e) { seen.push_back({e->type(), e->button(), e->buttons()}); }
};

// mutter 43's move takes the release of the title-bar press and sends no leave,
// so Qt 6.4's Wayland plugin reports the left button held in all that follows
// (later plugins release it at the move); the right press on the client after
// it still reaches the client, alone.
TEST(WaylandFrame, AMoveEndsTheTitleBarPressThoughTheReleaseNeverComes) {
    Platform();
    Recorder client;
    client.setFixedSize(141, 58);
    MovedFrame frame(client);
    frame.show();
    QWindow* window = frame.windowHandle();
    ASSERT_NE(window, nullptr);
    auto input = [&](QPoint at, Qt::MouseButtons buttons, Qt::MouseButton button,
                     QEvent::Type type) {
        QWindowSystemInterface::handleMouseEvent(window, NextEventTime(), at, window->mapToGlobal(at),
                                                 buttons, button, type);
        QCoreApplication::processEvents();
    };
    const QPoint titleBar(frame.width() / 2, 5);
    const QPoint onClient = client.mapTo(&frame, QPoint(20, 20));
    input(titleBar, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
    EXPECT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton) << "the move ended the press";
    input(onClient, kHeldAfterMove | Qt::RightButton, Qt::RightButton, QEvent::MouseButtonPress);
    EXPECT_EQ(QGuiApplication::mouseButtons(), Qt::RightButton);
    input(onClient, kHeldAfterMove, Qt::RightButton, QEvent::MouseButtonRelease);
    EXPECT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton);
    ASSERT_EQ(client.seen.size(), 2u);
    EXPECT_EQ(client.seen[0].type, QEvent::MouseButtonPress);
    EXPECT_EQ(client.seen[0].button, Qt::RightButton);
    EXPECT_EQ(client.seen[0].buttons, Qt::RightButton);
    EXPECT_EQ(client.seen[1].type, QEvent::MouseButtonRelease);
    EXPECT_EQ(client.seen[1].button, Qt::RightButton);
    EXPECT_EQ(client.seen[1].buttons, Qt::NoButton);
    // A second right click as quick is a double-click, as it would be without the move.
    input(onClient, kHeldAfterMove | Qt::RightButton, Qt::RightButton, QEvent::MouseButtonPress);
    input(onClient, kHeldAfterMove, Qt::RightButton, QEvent::MouseButtonRelease);
    ASSERT_EQ(client.seen.size(), 4u);
    EXPECT_EQ(client.seen[2].type, QEvent::MouseButtonDblClick);
    EXPECT_EQ(client.seen[2].buttons, Qt::RightButton);
    EXPECT_EQ(client.seen[3].buttons, Qt::NoButton);
    client.seen.clear();
    // A left press is a real one again: it and a right press beside it reach the
    // client as they are.
    input(onClient, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
    input(onClient, Qt::LeftButton | Qt::RightButton, Qt::RightButton, QEvent::MouseButtonPress);
    EXPECT_EQ(QGuiApplication::mouseButtons(), Qt::LeftButton | Qt::RightButton);
    input(onClient, Qt::LeftButton, Qt::RightButton, QEvent::MouseButtonRelease);
    input(onClient, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
    ASSERT_EQ(client.seen.size(), 4u);
    EXPECT_EQ(client.seen[0].button, Qt::LeftButton);
    EXPECT_EQ(client.seen[0].buttons, Qt::LeftButton);
    EXPECT_EQ(client.seen[1].button, Qt::RightButton);
    EXPECT_EQ(client.seen[1].buttons, Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(client.seen[2].buttons, Qt::LeftButton);
    EXPECT_EQ(client.seen[3].buttons, Qt::NoButton);
    EXPECT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton);
}

}  // namespace
