// Where mouse events go, in what order the handlers run, and what a cancel does.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "MainWindow.h"
#include "classes/Errors.h"

namespace {

// Logs every event that reaches any of the nine pictures, then runs the
// picture's own handler, if it has one.
struct EventLog {
    // Entries stand in the order the handlers ran. A mouse entry reads name:what(button,x,y) with
    // the coordinates the handler received, which count from the picture's own corner: a press at
    // (20,20) on a picture at (8,8) gives "iPlayUp:down(L,12,12)". A star after the button marks a
    // double press.
    std::vector<std::string> entries;

    // Wraps the handlers installed at this moment, so events sent earlier leave no entry. Each
    // wrapper keeps a pointer to this log, so the log must stay where it is and outlive the last
    // event sent to the form.
    explicit EventLog(TForm& form) {
        for (const auto& control : form.Controls()) {
            TControl& c = *control;
            std::string name = c.Name();
            // The original arrives by reference but the returned lambda stores a copy. That copy
            // is needed because the caller then overwrites the very member the reference names; a
            // kept reference would lead the wrapper back to itself.
            auto mouse = [this, name](const char* what, const TMouseEvent& original) {
                return [this, name, what, original](TObject* s, TMouseButton b, TShiftState sh,
                                                    int x, int y) {
                    const char* button = b == mbLeft ? "L" : b == mbRight ? "R" : "M";
                    // The entry is written before the original runs, so it is there even if that
                    // handler throws, and events the handler causes come after it.
                    entries.push_back(name + ":" + what + "(" + button +
                                      (sh.Contains(ssDouble) ? "*" : "") + "," + std::to_string(x) +
                                      "," + std::to_string(y) + ")");
                    // Pictures without a handler of their own are still logged, which is how
                    // presses on disabled pictures show up in the expected lists.
                    if (original) original(s, b, sh, x, y);
                };
            };
            // The same wrapping for events that carry no button or position; their entries are
            // just name:what.
            auto notify = [this, name](const char* what, const TNotifyEvent& original) {
                return [this, name, what, original](TObject* s) {
                    entries.push_back(name + ":" + what);
                    if (original) original(s);
                };
            };
            c.OnMouseDown = mouse("down", c.OnMouseDown);
            c.OnMouseUp = mouse("up", c.OnMouseUp);
            c.OnClick = notify("click", c.OnClick);
            c.OnDblClick = notify("dblclick", c.OnDblClick);
        }
    }
    using Entries = std::vector<std::string>;
};

// One input event of a scripted case, in client coordinates of the window. Move does not use the
// button, and Cancel uses neither button nor position.
struct Step {
    enum Kind { Press, DoublePress, Release, Move, Cancel } kind;
    TMouseButton button = mbLeft;
    int x = 0, y = 0;
};

Step Press(TMouseButton b, int x, int y) { return {Step::Press, b, x, y}; }
// The second press of a double click, left button only. It does not imply the first one: a case
// that needs a click before it puts that click in its earlier steps.
Step DoublePress(int x, int y) { return {Step::DoublePress, mbLeft, x, y}; }
Step Release(TMouseButton b, int x, int y) { return {Step::Release, b, x, y}; }
Step Move(int x, int y) { return {Step::Move, mbLeft, x, y}; }
Step Cancel() { return {Step::Cancel}; }

// One row of the table. The log is compared whole and in order, so an extra event fails the row
// just as a lost one does.
struct RoutingCase {
    const char* name;
    // These steps run before the log is attached and so never appear in the expected entries.
    std::vector<Step> before;  // brings the window to the state the case starts from
    std::vector<Step> steps;
    std::vector<std::string> log;
    const char* looks;  // after the last step
    const char* state;
    // Empty means that nobody may hold the grab; the rows that set it end with the left button
    // still down.
    const char* holder = "";  // the grab holder after the last step, if any
};

// A failing row names itself instead of dumping its bytes.
void PrintTo(const RoutingCase& c, std::ostream* os) { *os << c.name; }

// Plays the steps in order on one window, so each step meets the state the previous one left. A
// break leaves only the switch, and the loop goes on with the next step.
void RunSteps(MainWindow& w, const std::vector<Step>& steps) {
    for (const Step& s : steps) switch (s.kind) {
            case Step::Press: w.Press(s.button, s.x, s.y); break;
            case Step::DoublePress: w.Press(s.button, s.x, s.y, true); break;
            case Step::Release: w.Release(s.button, s.x, s.y); break;
            case Step::Move: w.Move(s.x, s.y); break;
            case Step::Cancel: w.form->HandleCancel(); break;
        }
}

// Leaves the window in Playing, where Pause and Stop show their up pictures and can be pressed. It
// must stay above the table: the rows copy it while the table is initialized, and objects in one
// source file are initialized from top to bottom.
const std::vector<Step> kClickPlay = {Press(mbLeft, kPlayX, kButtonY), Release(mbLeft, kPlayX, kButtonY)};

// The pictures are 40 pixels square with left edges at 8, 48 and 88 and top edge at 8. Entries are
// relative to the picture that took the press, even when the pointer has left it: a press on Stop
// released at x = 60 gives 60 - 88 = -28. A click needs a left release at local 0 to 39 in both
// directions, and its entry comes before the release entry. A cancelled press ends with a release
// at (-1,-1), outside the picture, so it cannot click. Moves leave no entry, since the log wraps
// no move event.
const RoutingCase kCases[] = {
    {"click_runs_click_then_release_handler", {},
     {Press(mbLeft, 20, 20), Release(mbLeft, 21, 22)},
     {"iPlayUp:down(L,12,12)", "iPlayUp:click", "iPlayUp:up(L,13,14)"},
     "Play:Disable Pause:Up Stop:Up", "Playing"},
    {"held_press_shows_the_down_look", {}, {Press(mbLeft, 20, 20)},
     {"iPlayUp:down(L,12,12)"}, "Play:Down Pause:Disable Stop:Disable", "Stopped", "iPlayUp"},
    {"press_at_last_column_release_one_to_the_right", {},
     {Press(mbLeft, 8 + 39, 20), Release(mbLeft, 8 + 40, 20)},
     {"iPlayUp:down(L,39,12)", "iPlayUp:up(L,40,12)"},
     "Play:Up Pause:Disable Stop:Disable", "Stopped"},
    {"press_at_last_row_release_one_below", {},
     {Press(mbLeft, 20, 8 + 39), Release(mbLeft, 20, 8 + 40)},
     {"iPlayUp:down(L,12,39)", "iPlayUp:up(L,12,40)"},
     "Play:Up Pause:Disable Stop:Disable", "Stopped"},
    {"release_on_first_column_clicks", {}, {Press(mbLeft, 30, 30), Release(mbLeft, 8, 30)},
     {"iPlayUp:down(L,22,22)", "iPlayUp:click", "iPlayUp:up(L,0,22)"},
     "Play:Disable Pause:Up Stop:Up", "Playing"},
    {"release_on_first_row_clicks", {}, {Press(mbLeft, 30, 30), Release(mbLeft, 30, 8)},
     {"iPlayUp:down(L,22,22)", "iPlayUp:click", "iPlayUp:up(L,22,0)"},
     "Play:Disable Pause:Up Stop:Up", "Playing"},
    {"release_over_another_button_does_not_click", kClickPlay,
     {Press(mbLeft, kStopX, 20), Release(mbLeft, kPauseX, 20)},
     {"iStopUp:down(L,12,12)", "iStopUp:up(L,-28,12)"},
     "Play:Disable Pause:Up Stop:Up", "Playing"},
    {"drag_out_of_the_window_and_release_there", {},
     {Press(mbLeft, 20, 20), Move(-300, 500), Release(mbLeft, -300, 500)},
     {"iPlayUp:down(L,12,12)", "iPlayUp:up(L,-308,492)"},
     "Play:Up Pause:Disable Stop:Disable", "Stopped"},
    {"drag_out_and_back_in_clicks", {},
     {Press(mbLeft, 20, 20), Move(-300, 500), Move(25, 25), Release(mbLeft, 25, 25)},
     {"iPlayUp:down(L,12,12)", "iPlayUp:click", "iPlayUp:up(L,17,17)"},
     "Play:Disable Pause:Up Stop:Up", "Playing"},
    {"right_click_shows_down_look_but_never_clicks", {},
     {Press(mbRight, 20, 20), Release(mbRight, 20, 20)},
     {"iPlayUp:down(R,12,12)", "iPlayUp:up(R,12,12)"},
     "Play:Up Pause:Disable Stop:Disable", "Stopped"},
    {"right_release_outside_the_window_goes_to_its_press_target", {},
     {Press(mbRight, 20, 20), Release(mbRight, 500, -40)},
     {"iPlayUp:down(R,12,12)", "iPlayUp:up(R,492,-48)"},
     "Play:Up Pause:Disable Stop:Disable", "Stopped"},
    {"middle_release_over_another_picture_goes_to_its_press_target", kClickPlay,
     {Press(mbMiddle, kPauseX, 20), Release(mbMiddle, kStopX, 20)},
     {"iPauseUp:down(M,12,12)", "iPauseUp:up(M,52,12)"},
     "Play:Disable Pause:Up Stop:Up", "Playing"},
    {"right_release_during_a_left_grab_goes_to_its_own_press_target", kClickPlay,
     {Press(mbRight, kPauseX, 20), Press(mbLeft, kStopX, 20), Release(mbRight, kStopX, 20),
      Release(mbLeft, kStopX, 20)},
     {"iPauseUp:down(R,12,12)", "iStopUp:down(L,12,12)", "iPauseUp:up(R,52,12)", "iStopUp:click",
      "iStopUp:up(L,12,12)"},
     "Play:Up Pause:Disable Stop:Disable", "Stopped"},
    {"middle_release_during_a_left_grab_goes_to_its_own_press_target", kClickPlay,
     {Press(mbMiddle, kPauseX, 20), Press(mbLeft, kStopX, 20), Release(mbMiddle, kStopX, 20),
      Release(mbLeft, kStopX, 20)},
     {"iPauseUp:down(M,12,12)", "iStopUp:down(L,12,12)", "iPauseUp:up(M,52,12)", "iStopUp:click",
      "iStopUp:up(L,12,12)"},
     "Play:Up Pause:Disable Stop:Disable", "Stopped"},
    {"right_press_arms_no_click_for_a_later_left_release", {},
     {Press(mbRight, 20, 20), Release(mbRight, 20, 20), Release(mbLeft, 20, 20)},
     {"iPlayUp:down(R,12,12)", "iPlayUp:up(R,12,12)", "iPlayUp:up(L,12,12)"},
     "Play:Up Pause:Disable Stop:Disable", "Stopped"},
    {"middle_press_arms_no_click_for_a_later_left_release", {},
     {Press(mbMiddle, 20, 20), Release(mbMiddle, 20, 20), Release(mbLeft, 20, 20)},
     {"iPlayUp:down(M,12,12)", "iPlayUp:up(M,12,12)", "iPlayUp:up(L,12,12)"},
     "Play:Up Pause:Disable Stop:Disable", "Stopped"},
    // A press of a button still held means its release was lost on the way.
    {"second_left_press_while_held_cancels_the_lost_press_first", kClickPlay,
     {Press(mbLeft, kPauseX, 20), Press(mbLeft, kStopX, 20), Release(mbLeft, kStopX, 20)},
     {"iPauseUp:down(L,12,12)", "iPauseUp:up(L,-1,-1)", "iStopUp:down(L,12,12)", "iStopUp:click",
      "iStopUp:up(L,12,12)"},
     "Play:Up Pause:Disable Stop:Disable", "Stopped"},
    {"second_right_press_while_held_cancels_the_lost_press_first", kClickPlay,
     {Press(mbRight, kPauseX, 20), Press(mbRight, kStopX, 20), Release(mbRight, kStopX, 20)},
     {"iPauseUp:down(R,12,12)", "iPauseUp:up(R,-1,-1)", "iStopUp:down(R,12,12)",
      "iStopUp:up(R,12,12)"},
     "Play:Disable Pause:Up Stop:Up", "Playing"},
    {"second_middle_press_while_held_cancels_the_lost_press_first", kClickPlay,
     {Press(mbMiddle, kPauseX, 20), Press(mbMiddle, kStopX, 20)},
     {"iPauseUp:down(M,12,12)", "iPauseUp:up(M,-1,-1)", "iStopUp:down(M,12,12)"},
     "Play:Disable Pause:Up Stop:Down", "Playing"},
    {"right_click_during_a_left_press_shows_up_then_left_release_clicks", {},
     {Press(mbLeft, 20, 20), Press(mbRight, 60, 20), Release(mbRight, 60, 20),
      Release(mbLeft, 20, 20)},
     {"iPlayUp:down(L,12,12)", "iPlayUp:down(R,52,12)", "iPlayUp:up(R,52,12)", "iPlayUp:click",
      "iPlayUp:up(L,12,12)"},
     "Play:Disable Pause:Up Stop:Up", "Playing"},
    {"second_press_of_a_double_click_on_the_clicked_button_hits_its_cover", kClickPlay,
     {DoublePress(20, 20), Release(mbLeft, 20, 20)},
     {"iPlayDisable:dblclick", "iPlayDisable:down(L*,12,12)", "iPlayDisable:up(L,12,12)"},
     "Play:Disable Pause:Up Stop:Up", "Playing"},
    {"second_press_on_a_neighbouring_button_gives_down_look_but_no_click", kClickPlay,
     {DoublePress(kPauseX, 20)},
     {"iPauseUp:dblclick", "iPauseUp:down(L*,12,12)"},
     "Play:Disable Pause:Down Stop:Up", "Playing", "iPauseUp"},
    {"release_of_a_double_press_never_clicks", kClickPlay,
     {DoublePress(kPauseX, 20), Release(mbLeft, kPauseX, 20)},
     {"iPauseUp:dblclick", "iPauseUp:down(L*,12,12)", "iPauseUp:up(L,12,12)"},
     "Play:Disable Pause:Up Stop:Up", "Playing"},
    {"cancel_ends_the_press_outside_without_a_click_and_the_real_release_changes_nothing", {},
     {Press(mbLeft, 20, 20), Cancel(), Release(mbLeft, 20, 20)},
     {"iPlayUp:down(L,12,12)", "iPlayUp:up(L,-1,-1)", "iPlayUp:up(L,12,12)"},
     "Play:Up Pause:Disable Stop:Disable", "Stopped"},
    {"cancel_releases_every_held_button_at_its_target", kClickPlay,
     {Press(mbRight, kPauseX, 20), Press(mbMiddle, kStopX, 20), Cancel()},
     {"iPauseUp:down(R,12,12)", "iStopUp:down(M,12,12)", "iPauseUp:up(R,-1,-1)",
      "iStopUp:up(M,-1,-1)"},
     "Play:Disable Pause:Up Stop:Up", "Playing"},
    {"press_on_a_disabled_picture_dragged_onto_play_does_nothing", {},
     {Press(mbLeft, kPauseX, 20), Move(20, 20), Release(mbLeft, 20, 20)},
     {"iPauseDisable:down(L,12,12)", "iPauseDisable:up(L,-28,12)"},
     "Play:Up Pause:Disable Stop:Disable", "Stopped"},
    {"press_on_the_background_dragged_onto_play_does_nothing", {},
     {Press(mbLeft, 2, 2), Move(20, 20), Release(mbLeft, 20, 20)}, {},
     "Play:Up Pause:Disable Stop:Disable", "Stopped"},
    {"release_of_a_press_begun_outside_the_window_changes_nothing", {},
     {Release(mbLeft, 20, 20)}, {"iPlayUp:up(L,12,12)"},
     "Play:Up Pause:Disable Stop:Disable", "Stopped"},
};

class Routing : public testing::TestWithParam<RoutingCase> {};

// The order matters: the log is attached between the two runs, so it records the tested steps
// alone. Each row gets a fresh window, so no row depends on another.
TEST_P(Routing, DeliversEventsInOrder) {
    const RoutingCase& c = GetParam();
    MainWindow w;
    RunSteps(w, c.before);
    EventLog log(*w.form);
    RunSteps(w, c.steps);
    EXPECT_EQ(log.entries, c.log);
    EXPECT_EQ(w.Looks(), c.looks);
    EXPECT_EQ(w.State(), c.state);
    TControl* holder = w.form->GrabHolder();
    // A null holder is turned into an empty name to match the default in the table.
    EXPECT_EQ(holder ? holder->Name() : "", c.holder);
}

// The row's name becomes part of the test's name, so it must be unique and made only of letters,
// digits and underscores, as googletest requires.
INSTANTIATE_TEST_SUITE_P(Cases, Routing, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The press hides the picture it hit, since its down handler reveals the down picture below. The
// test shows that routing then follows the grab, not visibility or position.
TEST(RoutingRules, GrabHolderTakesEveryEventUntilTheLeftRelease) {
    MainWindow w;
    w.Press(mbLeft, 20, 20);
    EXPECT_EQ(w.form->GrabHolder(), w.form->iPlayUp);
    EXPECT_FALSE(w.form->iPlayUp->Visible());
    // Hidden, and the pointer far away: the grab still routes to it.
    EventLog log(*w.form);
    // The point (500,500) lies far outside the client area, yet the right press goes to the grab
    // holder and arrives as 500 - 8 = 492. The right button also gets its own target, which its
    // release uses.
    w.Press(mbRight, 500, 500);
    EXPECT_EQ(w.form->PressTarget(mbRight), w.form->iPlayUp);
    w.Release(mbRight, 500, 500);
    // The left release ends outside the picture, so the expected list has an up entry and no
    // click. The first press is missing from it because the log was attached later.
    w.Release(mbLeft, 500, 500);
    EXPECT_EQ(log.entries, (EventLog::Entries{"iPlayUp:down(R,492,492)", "iPlayUp:up(R,492,492)",
                                              "iPlayUp:up(L,492,492)"}));
}

// Left and top edges belong to a picture, right and bottom edges do not. Play spans 8 to 47, so x
// = 48 already hits Pause, and Stop's last column is 88 + 39 = 127.
TEST(RoutingRules, HitRuleTakesTheTopmostShownPictureAndKeepsEdgesHalfOpen) {
    MainWindow w;
    TForm& f = *w.form;
    EXPECT_EQ(f.ControlAtPos(8, 8), w.form->iPlayUp);
    EXPECT_EQ(f.ControlAtPos(47, 47), w.form->iPlayUp);
    EXPECT_EQ(f.ControlAtPos(48, 8), w.form->iPauseDisable);
    EXPECT_EQ(f.ControlAtPos(127, 47), w.form->iStopDisable);
    // A point on no picture gives the form itself, not null.
    EXPECT_EQ(f.ControlAtPos(128, 20), &f);
    EXPECT_EQ(f.ControlAtPos(20, 48), &f);
    EXPECT_EQ(f.ControlAtPos(7, 20), &f);
    // With the top picture hidden, the same spot falls to the next shown picture in the stack.
    w.form->iPlayUp->SetVisible(false);
    EXPECT_EQ(f.ControlAtPos(20, 20), w.form->iPlayDown);
}

// Each event carries a shift state that no longer lists the held button, which means its release
// was lost. The cancel must come first, before the event's own handling.
TEST(RoutingRules, LosingAHeldButtonCancelsBeforeTheEventIsHandled) {
    struct Case {
        TMouseButton held;
        // These call the form's handlers directly, so that each case can choose a shift state that
        // contradicts the earlier press. With the middle button held, for example, {ssLeft} lacks
        // it and triggers the cancel.
        void (*next)(MainWindow&);
    };
    const Case cases[] = {
        {mbLeft, [](MainWindow& w) { w.form->HandleMouseMove({}, 20, 20); }},
        {mbLeft, [](MainWindow& w) { w.form->HandleMouseDown(mbRight, {ssRight}, 20, 20, false); }},
        {mbRight, [](MainWindow& w) { w.form->HandleMouseMove({}, 20, 20); }},
        {mbMiddle, [](MainWindow& w) { w.form->HandleMouseMove({ssLeft}, 20, 20); }},
        {mbLeft, [](MainWindow& w) { w.form->HandleMouseUp(mbRight, {}, 20, 20); }},
        {mbRight, [](MainWindow& w) { w.form->HandleMouseUp(mbLeft, {}, 20, 20); }},
    };
    for (const Case& c : cases) {
        MainWindow w;
        w.Press(c.held, 20, 20);
        EventLog log(*w.form);
        c.next(w);
        // Must stop the test here, because front() on an empty vector is undefined.
        ASSERT_FALSE(log.entries.empty());
        const char* button = c.held == mbLeft ? "L" : c.held == mbRight ? "R" : "M";
        // Only the first entry is compared, since the event itself may add entries of its own
        // after the cancel.
        EXPECT_EQ(log.entries.front(), std::string("iPlayUp:up(") + button + ",-1,-1)");
        EXPECT_EQ(w.form->GrabHolder(), nullptr);
        EXPECT_EQ(w.form->PressTarget(c.held), nullptr);
        // The cancel's release lies outside the picture, so no click started playing.
        EXPECT_EQ(w.State(), "Stopped");
    }
}

// Notes who holds the grab at the moment each of Play's handlers runs. A click handler therefore
// already sees the form without a grab.
TEST(RoutingRules, TheGrabIsHeldInThePressHandlerAndGoneInTheClickAndReleaseHandlers) {
    MainWindow w;
    TForm1& form = *w.form;
    std::vector<std::string> seen;
    auto record = [&](const char* what) {
        TControl* holder = form.GrabHolder();
        seen.push_back(std::string(what) + ":" + (holder ? holder->Name() : "none"));
    };
    TImage& play = *form.iPlayUp;
    // Copies taken before the members are replaced, so the wrappers can still run the real
    // handlers. The wrappers refer to these locals, so events may be sent only while this test
    // body runs.
    TMouseEvent down = play.OnMouseDown, up = play.OnMouseUp;
    TNotifyEvent click = play.OnClick;
    play.OnMouseDown = [&](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        // The comma makes the note first and the call second, so the holder is read before the
        // real handler can change anything.
        record("down"), down(s, b, sh, x, y);
    };
    play.OnMouseUp = [&](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        record("up"), up(s, b, sh, x, y);
    };
    play.OnClick = [&](TObject* s) { record("click"), click(s); };

    w.Click(kPlayX, kButtonY);
    // Returns the window to Stopped so that Play can be pressed again. Stop's handlers are not
    // wrapped, so this click adds nothing to the list.
    w.Click(kStopX, kButtonY);
    w.Press(mbLeft, kPlayX, kButtonY);
    form.HandleCancel();
    // Three entries from the full click, then two from the cancelled press, which has no click
    // between them.
    EXPECT_EQ(seen, (std::vector<std::string>{"down:iPlayUp", "click:none", "up:none",
                                              "down:iPlayUp", "up:none"}));
}

TEST(RoutingRules, AnErrorDuringTheLoopCancelsThePressBeforeItsBox) {
    MainWindow w;
    w.Press(mbLeft, 20, 20);
    // An exception pointer hands the error over without a throw, as if the message loop had caught
    // it.
    w.app.HandleException(std::make_exception_ptr(EJPEG(53)));
    // The up picture is back because the cancel ran its release handler.
    EXPECT_TRUE(w.form->iPlayUp->Visible());
    EXPECT_EQ(w.form->GrabHolder(), nullptr);
    ASSERT_EQ(w.platform.errorBoxes.size(), 1u);
    EXPECT_EQ(w.platform.errorBoxes[0].first, "svoya-knopka");
    EXPECT_EQ(w.platform.errorBoxes[0].second, "JPEG error #53.");
    // The real release arrives after the cancel has ended the press, so it must not count as a
    // click.
    w.Release(mbLeft, 20, 20);
    EXPECT_EQ(w.State(), "Stopped");
}

// The cancel runs outside the catch block that took the first error: a
// handler that fails there is reported after it and goes no further.
TEST(RoutingRules, AHandlerThatFailsWhileTheErrorCancelsThePressIsReportedSecond) {
    MainWindow w;
    w.Press(mbLeft, kPlayX, kButtonY);
    // Replaces the real release handler after a normal press. The cancel started by the first
    // error will call it, and so raise a second error.
    w.form->iPlayUp->OnMouseUp = [](TObject*, TMouseButton, TShiftState, int, int) {
        throw EReadError("the release failed");
    };
    EXPECT_NO_THROW(w.app.HandleException(std::make_exception_ptr(EJPEG(53))));
    // The grab is gone even though the release handler threw.
    EXPECT_EQ(w.form->GrabHolder(), nullptr);
    ASSERT_EQ(w.platform.errorBoxes.size(), 2u);
    EXPECT_EQ(w.platform.errorBoxes[0].second, "JPEG error #53.");
    // The box adds the full stop; the exception's own text has none.
    EXPECT_EQ(w.platform.errorBoxes[1].second, "the release failed.");
}

TEST(RoutingRules, SilentAbortShowsNoBox) {
    MainWindow w;
    // Unlike the errors above, this type is swallowed even though it carries a message.
    w.app.HandleException(std::make_exception_ptr(EAbort("quietly")));
    EXPECT_TRUE(w.platform.errorBoxes.empty());
}

}  // namespace
