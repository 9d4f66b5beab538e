// The picture buttons as assistive technology reads them: which stacks make
// a button, where it lies and which state its shown pictures give it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MainWindow.h"
#include "classes/PictureButtons.h"

namespace {

// Keeps the order of the buttons, so comparing the result checks order and completeness at once.
std::vector<std::string> Names(const std::vector<TPictureButton>& buttons) {
    std::vector<std::string> names;
    names.reserve(buttons.size());
    for (const TPictureButton& b : buttons) names.push_back(b.Name);
    return names;
}

// "Play:down Pause:disabled Stop:disabled"
std::string Looks(const TForm& form) {
    std::string out;
    for (const TPictureButton& b : PictureButtonsOf(form)) {
        TButtonLook look = b.Look();
        // A separator goes in front of each entry but the first, which gives the format of the
        // expected strings without a trailing space.
        out += (out.empty() ? "" : " ") + b.Name + ":" +
               (look == TButtonLook::Up ? "up" : look == TButtonLook::Down ? "down" : "disabled");
    }
    return out;
}

TEST(PictureButtons, TheWindowHasPlayPauseAndStopEachWithItsThreePictures) {
    MainWindow w;
    std::vector<TPictureButton> buttons = PictureButtonsOf(*w.form);
    ASSERT_EQ(Names(buttons), (std::vector<std::string>{"Play", "Pause", "Stop"}));
    for (const TPictureButton& b : buttons) {
        SCOPED_TRACE(b.Name);
        // The expected controls are looked up by name, "iPlayDown" for Play, and compared as
        // pointers: the button must refer to the form's own controls, not to copies.
        EXPECT_EQ(b.Down, w.Image("i" + b.Name + "Down"));
        EXPECT_EQ(b.Up, w.Image("i" + b.Name + "Up"));
        EXPECT_EQ(b.Disabled, w.Image("i" + b.Name + "Disable"));
    }
}

TEST(PictureButtons, APlaceIsTheUpPicturesScaledBounds) {
    struct {
        // The fake platform reports this as the text height, and the form scales by it against 13.
        // At 17 the edges 8, 48, 88 and 128 become 10, 63, 115 and 167, so the widths are 53, 52
        // and 52 and neighbours still touch.
        int measured;  // height of "0"
        TRect play, pause, stop;
    } cases[] = {
        {13, TRect::Bounds(8, 8, 40, 40), TRect::Bounds(48, 8, 40, 40), TRect::Bounds(88, 8, 40, 40)},
        {17, TRect::Bounds(10, 10, 53, 53), TRect::Bounds(63, 10, 52, 53),
         TRect::Bounds(115, 10, 52, 53)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("M=" + std::to_string(c.measured));
        FakePlatform platform;
        // Has to be set before the form is created. MainWindow creates its form in its
        // constructor, which would be too early for this, so the parts are put together by hand
        // here.
        platform.textHeight = [&](const TFont&) { return c.measured; };
        TApplication app(platform, "svoya-knopka");
        TJPEGImage::Register();
        app.CreateForm(Form1);
        std::vector<TPictureButton> buttons = PictureButtonsOf(*Form1);
        // Fatal, since the three lines below index the vector.
        ASSERT_EQ(buttons.size(), 3u);
        EXPECT_EQ(buttons[0].BoundsRect(), c.play);
        EXPECT_EQ(buttons[1].BoundsRect(), c.pause);
        EXPECT_EQ(buttons[2].BoundsRect(), c.stop);
    }
}

// The library knows no naming of its own: the form's class names each
// button's three controls, and only a complete stack makes a button.
TEST(PictureButtons, AButtonIsThreeNamedControlsTheFormHasInTheOrderNamed) {
    TForm form;
    // The two stacks are inserted interleaved, so a button cannot be found by taking three
    // neighbouring controls.
    for (const char* name : {"fooLow", "zedLow", "zedMid", "fooMid", "fooTop", "zedTop", "barLow",
                             "barMid"}) {
        auto control = std::make_unique<TControl>();
        control->SetName(name);
        // Ownership passes to the form, so later checks look the controls up by name.
        form.InsertControl(std::move(control));
    }
    // Each entry gives the button's name, then its down, up and disabled control. Some incomplete
    // entries borrow controls of other stacks, so finding two of the three must not be enough.
    const TPictureButtonNames names[] = {
        {"Foo", "fooLow", "fooMid", "fooTop"},
        {"Bar", "barLow", "barMid", "barTop"},  // no disabled control
        {"Nix", "nixLow", "barMid", "fooTop"},  // no down control
        {"Qux", "barLow", "quxMid", "zedTop"},  // no up control
        {"Zed", "zedLow", "zedMid", "zedTop"},
    };
    std::vector<TPictureButton> buttons = PictureButtonsOf(form, names);
    ASSERT_EQ(Names(buttons), (std::vector<std::string>{"Foo", "Zed"}));
    EXPECT_EQ(buttons[0].Down, form.FindControl("fooLow"));
    EXPECT_EQ(buttons[0].Up, form.FindControl("fooMid"));
    EXPECT_EQ(buttons[0].Disabled, form.FindControl("fooTop"));
    // A form not created from a class table has no buttons.
    EXPECT_TRUE(PictureButtonsOf(form).empty());
}

struct LookCase {
    const char* what;
    // Gets a fresh window and drives it through mouse events, as a user would.
    std::function<void(MainWindow&)> steps;
    const char* expect;
};

const char* const kStopped = "Play:up Pause:disabled Stop:disabled";
const char* const kPlaying = "Play:disabled Pause:up Stop:up";

const LookCase kLooks[] = {
    {"at start", [](MainWindow&) {}, kStopped},
    {"left press held on Play", [](MainWindow& w) { w.Press(mbLeft, kPlayX, kButtonY); },
     "Play:down Pause:disabled Stop:disabled"},
    {"right press held on Play", [](MainWindow& w) { w.Press(mbRight, kPlayX, kButtonY); },
     "Play:down Pause:disabled Stop:disabled"},
    {"Play clicked", [](MainWindow& w) { w.Click(kPlayX, kButtonY); }, kPlaying},
    {"press held on the unavailable Pause", [](MainWindow& w) { w.Press(mbLeft, kPauseX, kButtonY); },
     kStopped},
    {"press on Play cancelled",
     [](MainWindow& w) {
         w.Press(mbLeft, kPlayX, kButtonY);
         // Ends the press without a release, so Play must go back to up without starting anything.
         w.form->HandleCancel();
     },
     kStopped},
    {"press on Play released over Pause",
     [](MainWindow& w) {
         w.Press(mbLeft, kPlayX, kButtonY);
         w.Release(mbLeft, kPauseX, kButtonY);
     },
     kStopped},
    {"Playing, press held on Stop",
     [](MainWindow& w) {
         // Stop is disabled at the start, so playback has to begin before a press on it can show.
         w.Click(kPlayX, kButtonY);
         w.Press(mbLeft, kStopX, kButtonY);
     },
     "Play:disabled Pause:up Stop:down"},
    {"Paused", [](MainWindow& w) { w.Click(kPlayX, kButtonY), w.Click(kPauseX, kButtonY); },
     "Play:up Pause:disabled Stop:up"},
    // Pause's up picture stays hidden under its disabled picture, which shows.
    {"Playing, right press held on Pause, then Stop clicked",
     [](MainWindow& w) {
         w.Click(kPlayX, kButtonY);
         w.Press(mbRight, kPauseX, kButtonY);
         w.Click(kStopX, kButtonY);
         // A fatal assertion leaves only this lambda, so the look is still compared afterwards. It
         // makes sure the case really has the hidden up picture it is about.
         ASSERT_FALSE(w.form->iPauseUp->Visible());
     },
     kStopped},
};

TEST(PictureButtons, TheLookIsTheTopmostShownPicture) {
    for (const LookCase& c : kLooks) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so buttons held down or a state reached in one cannot leak
        // into the next.
        MainWindow w;
        c.steps(w);
        // This is the free function above, which asks PictureButtonsOf; the method of the same
        // name in MainWindow reads the visibility of the images directly.
        EXPECT_EQ(Looks(*w.form), c.expect);
    }
}

}  // namespace
