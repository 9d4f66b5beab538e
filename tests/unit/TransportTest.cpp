// Clicks move the transport state; the state is only the disabled pictures' flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MainWindow.h"

namespace {

// A name other than "Play" or "Pause" means Stop, so the tables below have to spell the button
// names exactly.
int ButtonX(const std::string& button) {
    return button == "Play" ? kPlayX : button == "Pause" ? kPauseX : kStopX;
}

void ClickButton(MainWindow& w, const std::string& button) { w.Click(ButtonX(button), kButtonY); }

// The disabled pictures whose flag differs between two snapshots.
std::vector<std::string> Changed(const std::vector<bool>& before, const std::vector<bool>& after) {
    // The order is that in which DisabledFlags returns its flags: index i pairs a name with its
    // flag, so both lists change together.
    const char* names[] = {"iPlayDisable", "iPauseDisable", "iStopDisable"};
    std::vector<std::string> changed;
    for (int i = 0; i < 3; ++i)
        if (before[i] != after[i]) changed.push_back(names[i]);
    return changed;
}

std::vector<bool> DisabledFlags(MainWindow& w) {
    return {w.form->iPlayDisable->Visible(), w.form->iPauseDisable->Visible(),
            w.form->iStopDisable->Visible()};
}

struct TransitionCase {
    std::vector<std::string> path;  // clicks that reach the starting state
    std::string click;
    std::string to;
    std::vector<std::string> changed;
};

// Three starting states by three clicks. Stopped shows the disabled pictures of Pause and Stop but
// not of Play, so Play flips all three. Pause then flips Play's and Pause's back and leaves Stop's
// hidden, which is why Stop from Paused changes iStopDisable alone.
const TransitionCase kTransitions[] = {
    {{}, "Play", "Playing", {"iPlayDisable", "iPauseDisable", "iStopDisable"}},
    {{}, "Pause", "Stopped", {}},
    {{}, "Stop", "Stopped", {}},
    {{"Play"}, "Play", "Playing", {}},
    {{"Play"}, "Pause", "Paused", {"iPlayDisable", "iPauseDisable"}},
    {{"Play"}, "Stop", "Stopped", {"iPlayDisable", "iPauseDisable", "iStopDisable"}},
    {{"Play", "Pause"}, "Play", "Playing", {"iPlayDisable", "iPauseDisable"}},
    {{"Play", "Pause"}, "Pause", "Paused", {}},
    {{"Play", "Pause"}, "Stop", "Stopped", {"iStopDisable"}},
};

TEST(Transport, EachClickChangesExactlyTheFlagsItsHandlerSets) {
    for (const TransitionCase& c : kTransitions) {
        MainWindow w;
        for (const std::string& click : c.path) ClickButton(w, click);
        // Taken after the path has been clicked, so the comparison counts only what the last click
        // did.
        std::vector<bool> before = DisabledFlags(w);
        ClickButton(w, c.click);
        SCOPED_TRACE(c.click + " after " + std::to_string(c.path.size()) + " clicks");
        EXPECT_EQ(w.State(), c.to);
        EXPECT_EQ(Changed(before, DisabledFlags(w)), c.changed);
    }
}

TEST(Transport, PathsThroughTheStatesComeBackToTheStart) {
    MainWindow w;
    std::vector<bool> start;
    // All nine controls are recorded, not only the disabled pictures, so a picture left hidden or
    // shown by mistake is noticed too.
    for (const auto& c : w.form->Controls()) start.push_back(c->Visible());
    EXPECT_EQ(w.State(), "Stopped");
    EXPECT_EQ(w.Looks(), "Play:Up Pause:Disable Stop:Disable");

    const std::pair<const char*, const char*> path[] = {
        {"Play", "Playing"}, {"Pause", "Paused"}, {"Play", "Playing"}, {"Stop", "Stopped"},
        {"Play", "Playing"}, {"Pause", "Paused"}, {"Stop", "Stopped"}};
    // The path ends in Stopped, where it began, so each cycle starts as the one before it did. A
    // wrong state stops the test, as the later clicks build on it.
    for (int cycle = 0; cycle < 3; ++cycle)
        for (const auto& [click, state] : path) {
            ClickButton(w, click);
            ASSERT_EQ(w.State(), state) << click;
        }
    std::vector<bool> end;
    for (const auto& c : w.form->Controls()) end.push_back(c->Visible());
    EXPECT_EQ(end, start);
}

TEST(Transport, PausedLeavesPlayAndStopAvailable) {
    MainWindow w;
    ClickButton(w, "Play");
    ClickButton(w, "Pause");
    EXPECT_EQ(w.Looks(), "Play:Up Pause:Disable Stop:Up");
}

TEST(Transport, NoStateChangeWithoutACompletedLeftClick) {
    MainWindow w;
    // The press on Play is released over Pause, so neither button gets a whole click.
    w.Press(mbLeft, kPlayX, kButtonY);
    w.Release(mbLeft, kPauseX, kButtonY);
    w.Press(mbRight, kPlayX, kButtonY);
    w.Release(mbRight, kPlayX, kButtonY);
    w.Press(mbMiddle, kPlayX, kButtonY);
    w.Release(mbMiddle, kPlayX, kButtonY);
    w.Press(mbLeft, kPlayX, kButtonY);
    // The cancel drops the held press, so the release after it, though over Play, completes
    // nothing.
    w.form->HandleCancel();
    w.Release(mbLeft, kPlayX, kButtonY);
    EXPECT_EQ(w.State(), "Stopped");
}

TEST(Transport, DoubleClickMakesOneTransition) {
    MainWindow w;
    w.Click(kPlayX, kButtonY);
    w.Press(mbLeft, kPlayX, kButtonY, true);
    w.Release(mbLeft, kPlayX, kButtonY);
    EXPECT_EQ(w.State(), "Playing");
}

}  // namespace
