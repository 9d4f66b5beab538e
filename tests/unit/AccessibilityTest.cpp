// The window and its picture buttons as Qt's accessibility sees them, on
// Qt's offscreen platform: the tree a screen reader reads and each state
// change the program tells, also those Qt's own bridge does not pass on.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ShownMainWindow.h"

namespace {

// Each state change told, as "Play: disabled released": the states that
// changed, as the button reads at that moment.
std::vector<std::string> told;

void RecordStateChange(QAccessibleEvent* event) {
    if (event->type() != QAccessible::StateChanged) return;
    QAccessibleInterface* source = event->accessibleInterface();
    if (!source || source->role() != QAccessible::PushButton) return;
    QAccessible::State changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
    QAccessible::State now = source->state();
    std::string text = source->text(QAccessible::Name).toStdString() + ":";
    if (changed.disabled) text += now.disabled ? " disabled" : " enabled";
    if (changed.pressed) text += now.pressed ? " pressed" : " released";
    told.push_back(text);
}

std::vector<std::string> TakeTold() { return std::exchange(told, {}); }

// As a screen reader that appears on the bus and leaves it switches it.
void SetAccessibilityActive(bool active) {
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(active);
}

class Accessibility : public testing::Test {
protected:
    void SetUp() override {
        Platform();
        SetAccessibilityActive(true);
        previousHandler_ = QAccessible::installUpdateHandler(RecordStateChange);
        TakeTold();
    }
    void TearDown() override {
        QAccessible::installUpdateHandler(previousHandler_);
        SetAccessibilityActive(false);
    }

    // The window a reader meets: the form's own, or the frame around it.
    static QAccessibleInterface* Accessible(const ShownMainWindow& w) {
        return QAccessible::queryAccessibleInterface(w.widget->window());
    }

private:
    QAccessible::UpdateHandler previousHandler_ = nullptr;
};

// The same tree whoever draws the frame: the window with the caption holds
// the buttons, with nothing between; the program's own frame adds its close
// button after them.
class AccessibleTree : public Accessibility, public testing::WithParamInterface<FrameBy> {};

INSTANTIATE_TEST_SUITE_P(, AccessibleTree, testing::Values(FrameBy::Desktop, FrameBy::Program),
                         [](const auto& info) {
                             return info.param == FrameBy::Desktop ? "FrameByTheDesktop"
                                                                   : "FrameByTheProgram";
                         });

TEST_P(AccessibleTree, TheWindowHoldsThreePushButtonsWithNamesPlacesAndStates) {
    ShownMainWindow w(GetParam());
    QAccessibleInterface* window = Accessible(w);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->object(), w.widget->window());
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), QString("Своя кнопка"));
    EXPECT_EQ(window->actionInterface(), nullptr);
    EXPECT_FALSE(window->state().focusable);
    const bool ownFrame = GetParam() == FrameBy::Program;
    ASSERT_EQ(window->childCount(), ownFrame ? 4 : 3);

    struct {
        const char* name;
        int left;
        bool disabled;
    } expected[] = {{"Play", 8, false}, {"Pause", 48, true}, {"Stop", 88, true}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        QAccessibleInterface* button = window->child(i);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->role(), QAccessible::PushButton);
        EXPECT_EQ(button->text(QAccessible::Name), QString(expected[i].name));
        EXPECT_EQ(button->parent(), window);
        EXPECT_EQ(window->indexOfChild(button), i);
        QRect rect(w.widget->mapToGlobal(QPoint(expected[i].left, 8)), QSize(40, 40));
        EXPECT_EQ(button->rect(), rect);
        EXPECT_EQ(window->childAt(rect.right(), rect.bottom()), button);
        EXPECT_EQ(button->actionInterface(), nullptr);
        QAccessible::State state = button->state();
        EXPECT_EQ(bool(state.disabled), expected[i].disabled);
        EXPECT_FALSE(state.pressed);
        EXPECT_FALSE(state.focusable);
        EXPECT_FALSE(state.invisible);
    }
    EXPECT_EQ(window->child(ownFrame ? 4 : 3), nullptr);
    EXPECT_EQ(window->indexOfChild(window), -1);
    // Inside the program's frame the form's own widget is no part of the tree.
    QAccessibleInterface* client = QAccessible::queryAccessibleInterface(w.widget);
    if (ownFrame) {
        EXPECT_EQ(window->indexOfChild(client), -1);
        EXPECT_EQ(client->childCount(), 0);
    } else {
        EXPECT_EQ(client, window);
    }
}

// As GTK's client-side frames offer theirs: a push button "Close" in the
// title bar above the client, whose one action closes the window as a click
// does, once the request is answered.
TEST_F(Accessibility, TheProgramsFrameOffersItsCloseButtonToPress) {
    ShownMainWindow w(FrameBy::Program);
    QAccessibleInterface* window = Accessible(w);
    ASSERT_EQ(window->childCount(), 4);
    QAccessibleInterface* close = window->child(3);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->role(), QAccessible::PushButton);
    EXPECT_EQ(close->text(QAccessible::Name), QString("Close"));
    EXPECT_EQ(close->parent(), window);
    EXPECT_EQ(window->indexOfChild(close), 3);
    EXPECT_FALSE(close->state().focusable);

    const QRect frame(w.frame->mapToGlobal(QPoint(0, 0)), w.frame->size());
    const QRect client(w.widget->mapToGlobal(QPoint(0, 0)), w.widget->size());
    const QRect rect = close->rect();
    EXPECT_FALSE(rect.isEmpty());
    EXPECT_TRUE(frame.contains(rect)) << "outside the frame";
    EXPECT_LT(rect.bottom(), client.top()) << "not in the title bar";
    EXPECT_GT(rect.left(), client.center().x()) << "not at the right end";
    EXPECT_EQ(window->childAt(rect.center().x(), rect.center().y()), close);

    QAccessibleActionInterface* action = close->actionInterface();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});

    // The client hears the close, as it does from the mouse.
    int closesHeard = 0;
    struct CloseCounter : QObject {
        int& heard;
        explicit CloseCounter(int& h) : heard(h) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Close) ++heard;
            return false;
        }
    } counter(closesHeard);
    w.widget->installEventFilter(&counter);
    action->doAction(QAccessibleActionInterface::increaseAction());  // not one it has
    QCoreApplication::processEvents();
    EXPECT_EQ(closesHeard, 0);
    EXPECT_TRUE(w.frame->isVisible());
    action->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(closesHeard, 0) << "closed before the request was answered";
    QCoreApplication::processEvents();
    EXPECT_EQ(closesHeard, 1);
    EXPECT_FALSE(w.frame->isVisible());
    w.widget->removeEventFilter(&counter);
}

TEST_F(Accessibility, EachChangeIsToldOnceWhenTheEventIsDone) {
    ShownMainWindow w;
    Accessible(w)->childCount();  // read, as a screen reader reads a window that opens
    auto press = [&](Qt::MouseButton b, int x) { w.Mouse(QEvent::MouseButtonPress, b, b, x); };
    auto release = [&](Qt::MouseButton b, int x) {
        w.Mouse(QEvent::MouseButtonRelease, b, Qt::NoButton, x);
    };
    using Told = std::vector<std::string>;
    struct {
        const char* what;
        std::function<void()> step;
        Told expect;
    } steps[] = {
        {"press held on Play", [&] { press(Qt::LeftButton, kPlayX); }, {"Play: pressed"}},
        {"a move while held",
         [&] { w.Mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, kPauseX); }, {}},
        {"released on Play", [&] { release(Qt::LeftButton, kPlayX); },
         {"Play: disabled released", "Pause: enabled", "Stop: enabled"}},
        {"press on the unavailable Play", [&] { press(Qt::LeftButton, kPlayX); }, {}},
        {"its release", [&] { release(Qt::LeftButton, kPlayX); }, {}},
        {"right press on Pause", [&] { press(Qt::RightButton, kPauseX); }, {"Pause: pressed"}},
        {"right release", [&] { release(Qt::RightButton, kPauseX); }, {"Pause: released"}},
        {"press held on Stop", [&] { press(Qt::LeftButton, kStopX); }, {"Stop: pressed"}},
        {"the window deactivated",
         [&] {
             QEvent deactivate(QEvent::WindowDeactivate);
             w.Send(deactivate);
         },
         {"Stop: released"}},
        {"the late release", [&] { release(Qt::LeftButton, kStopX); }, {}},
        {"press on Pause", [&] { press(Qt::LeftButton, kPauseX); }, {"Pause: pressed"}},
        {"released on Pause", [&] { release(Qt::LeftButton, kPauseX); },
         {"Play: enabled", "Pause: disabled released"}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.step();
        EXPECT_EQ(TakeTold(), s.expect);
    }
}

TEST_F(Accessibility, AReaderHearsOfChangesSinceItFirstReadTheButtons) {
    ShownMainWindow w;
    // Nothing has read the buttons yet: there is no one to tell.
    w.Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, kPlayX);
    w.Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, kPlayX);
    w.Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, kPauseX);
    EXPECT_EQ(TakeTold(), std::vector<std::string>{});
    ASSERT_TRUE(Accessible(w)->child(1)->state().pressed);
    w.Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, kPauseX);
    EXPECT_EQ(TakeTold(), (std::vector<std::string>{"Play: enabled", "Pause: disabled released"}));
}

}  // namespace
