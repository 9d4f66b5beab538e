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

    static QAccessibleInterface* Accessible(const ShownMainWindow& w) {
        return QAccessible::queryAccessibleInterface(w.widget);
    }

private:
    QAccessible::UpdateHandler previousHandler_ = nullptr;
};

TEST_F(Accessibility, TheWindowHoldsThreePushButtonsWithNamesPlacesAndStates) {
    ShownMainWindow w;
    QAccessibleInterface* window = Accessible(w);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), QString("Своя кнопка"));
    EXPECT_EQ(window->actionInterface(), nullptr);
    EXPECT_FALSE(window->state().focusable);
    ASSERT_EQ(window->childCount(), 3);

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
    }
    EXPECT_EQ(window->child(3), nullptr);
    EXPECT_EQ(window->indexOfChild(window), -1);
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
