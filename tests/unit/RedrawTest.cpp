// What each event marks for redrawing and how the window paints it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <jconfig.h>
#include <jerror.h>

#include "EditedDescription.h"
#include "MainWindow.h"
#include "classes/Errors.h"

namespace {

const TRect kPlay = TRect::Bounds(8, 8, 40, 40);
const TRect kPause = TRect::Bounds(48, 8, 40, 40);
const TRect kStop = TRect::Bounds(88, 8, 40, 40);
const TRect kClient = TRect::Bounds(0, 0, 141, 58);

// The controls whose bitmaps the paint drew, in drawing order.
std::vector<std::string> DrawnControls(const TForm& form, const RecordingCanvas& canvas) {
    std::vector<std::string> names;
    for (const auto& op : canvas.ops) {
        if (op.kind != RecordingCanvas::Op::Draw) continue;
        for (const auto& c : form.Controls()) {
            auto* jpeg = static_cast<TJPEGImage*>(static_cast<TImage*>(c.get())->Picture.Graphic());
            if (jpeg && jpeg->Decoded() && &jpeg->Bitmap() == op.bitmap) names.push_back(c->Name());
        }
    }
    return names;
}

int Fills(const RecordingCanvas& canvas) {
    int fills = 0;
    for (const auto& op : canvas.ops) fills += op.kind == RecordingCanvas::Op::Fill;
    return fills;
}

int DecodeCount(MainWindow& w, const std::string& name) {
    return static_cast<TJPEGImage*>(w.Image(name)->Picture.Graphic())->DecodeCount();
}

// The first paint, which the platform asks for when the window is shown.
RecordingCanvas FirstPaint(MainWindow& w) {
    RecordingCanvas canvas;
    w.form->HandlePaint(canvas, {kClient});
    return canvas;
}

TEST(Redraw, FirstPaintFillsTheBackgroundOnceAndDrawsTheShownPicturesBottomUp) {
    MainWindow w;
    RecordingCanvas canvas = FirstPaint(w);
    ASSERT_EQ(Fills(canvas), 1);
    EXPECT_EQ(canvas.ops.front().rect, kClient);
    EXPECT_EQ(DrawnControls(*w.form, canvas),
              (std::vector<std::string>{"iStopDown", "iPauseDown", "iPlayDown", "iPlayUp",
                                        "iPauseUp", "iStopUp", "iPauseDisable", "iStopDisable"}));
    for (const auto& c : w.form->Controls())
        EXPECT_EQ(DecodeCount(w, c->Name()), c->Name() == "iPlayDisable" ? 0 : 1) << c->Name();
}

TEST(Redraw, PressMarksOnlyThePressedButtonAndPaintsItsDownPictureWithoutErasing) {
    MainWindow w;
    FirstPaint(w);
    w.Press(mbLeft, kPlayX, kButtonY);
    ASSERT_EQ(w.window->paintRequests.size(), 1u);
    EXPECT_EQ(w.window->paintRequests[0], std::vector<TRect>{kPlay});
    RecordingCanvas canvas = w.PaintRequested();
    EXPECT_EQ(Fills(canvas), 0);
    EXPECT_EQ(DrawnControls(*w.form, canvas), std::vector<std::string>{"iPlayDown"});
}

TEST(Redraw, ClickAndReleaseReachTheScreenInOnePaint) {
    MainWindow w;
    FirstPaint(w);
    w.Press(mbLeft, kPlayX, kButtonY);
    w.PaintRequested();
    w.Release(mbLeft, kPlayX, kButtonY);
    ASSERT_EQ(w.window->paintRequests.size(), 1u);
    EXPECT_EQ(w.window->paintRequests[0], (std::vector<TRect>{kPlay, kPause, kStop}));
    RecordingCanvas canvas = w.PaintRequested();
    EXPECT_EQ(Fills(canvas), 0);
    EXPECT_EQ(DrawnControls(*w.form, canvas),
              (std::vector<std::string>{"iStopDown", "iPauseDown", "iPlayDown", "iPlayUp",
                                        "iPauseUp", "iStopUp", "iPlayDisable"}));
    for (const auto& op : canvas.ops) EXPECT_TRUE(op.rect.Contains(op.clip) || op.clip.IsEmpty());
}

TEST(Redraw, DisabledPlayDecodesAtItsFirstShowingAndNeverAgain) {
    MainWindow w;
    FirstPaint(w);
    for (const char* click : {"Play", "Stop", "Play", "Stop"}) {
        int x = std::string(click) == "Play" ? kPlayX : kStopX;
        w.Click(x, kButtonY);
        w.PaintRequested();
    }
    for (const auto& c : w.form->Controls()) EXPECT_EQ(DecodeCount(w, c->Name()), 1) << c->Name();
}

TEST(Redraw, EventsThatChangeNothingAskForNoPaint) {
    MainWindow w;
    FirstPaint(w);
    w.form->iPlayUp->SetVisible(true);
    w.Move(20, 20);
    w.Press(mbLeft, kPauseX, kButtonY);  // on a disabled picture
    w.Release(mbLeft, kPauseX, kButtonY);
    w.Release(mbLeft, kPlayX, kButtonY);  // a release without a press: shows what is shown
    EXPECT_TRUE(w.window->paintRequests.empty());
    EXPECT_TRUE(w.form->InvalidArea().empty());
}

std::vector<TRect> FillRects(const RecordingCanvas& canvas) {
    std::vector<TRect> rects;
    for (const auto& op : canvas.ops)
        if (op.kind == RecordingCanvas::Op::Fill) rects.push_back(op.rect);
    return rects;
}

TEST(Redraw, HidingErasesOnlyWhereAShownOpaquePictureBelowDoesNotCover) {
    const struct {
        std::vector<std::string> hidden;  // in this order, each painted before the next
        std::vector<TRect> erase;         // after the last
    } cases[] = {
        {{"iPlayUp"}, {}},                    // its down picture covers it
        {{"iPlayUp", "iPlayDown"}, {kPlay}},  // nothing below but the background
        {{"iPlayDown", "iPlayUp"}, {kPlay}},  // a hidden picture below covers nothing
        {{"iPauseDisable"}, {}},              // Pause's up and down pictures lie below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.hidden));
        MainWindow w;
        FirstPaint(w);
        for (const std::string& name : c.hidden) {
            w.PaintRequested();
            w.Image(name)->SetVisible(false);
        }
        EXPECT_EQ(w.form->EraseArea(), c.erase);
    }
}

// What the platform exposes beyond our own marks starts from the
// background; what lies inside a mark is painted as marked.
TEST(Redraw, AreaThePlatformExposesOnItsOwnStartsFromTheBackground) {
    const struct {
        const char* what;
        bool pressPlay;  // marks Play's bounds, without erasing, first
        TRect exposed;
        std::vector<TRect> fills;
        std::vector<std::string> drawn;
    } cases[] = {
        {"a corner, nothing marked", false, {0, 0, 60, 30}, {{0, 0, 60, 30}},
         {"iPauseDown", "iPlayDown", "iPlayUp", "iPauseUp", "iPauseDisable"}},
        {"the whole client area around a mark", true, kClient, {kClient},
         {"iStopDown", "iPauseDown", "iPlayDown", "iPauseUp", "iStopUp", "iPauseDisable",
          "iStopDisable"}},
        {"inside a mark", true, {10, 10, 20, 20}, {}, {"iPlayDown"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MainWindow w;
        FirstPaint(w);
        if (c.pressPlay) w.Press(mbLeft, kPlayX, kButtonY);
        RecordingCanvas canvas;
        w.form->HandlePaint(canvas, {c.exposed});
        EXPECT_EQ(FillRects(canvas), c.fills);
        EXPECT_EQ(DrawnControls(*w.form, canvas), c.drawn);
    }
}

// A picture whose decode fails, and what the library says about it.
struct BrokenPicture {
    const char* control;
    std::vector<std::uint8_t> stream;
    int code;
    const char* above = nullptr;  // the picture right above it in its stack, if shown
};

TEST(Redraw, APictureThatFailsToDecodeCostsOnlyItsOwnPixelsAndRaisesOnce) {
    const BrokenPicture cases[] = {
        {"iPauseUp", WithMissingHuffmanTable(ReadAsset("iPauseUp")), JERR_NO_HUFF_TABLE},
        {"iPauseDown", WithMissingHuffmanTable(ReadAsset("iPauseDown")), JERR_NO_HUFF_TABLE,
         "iPauseUp"},
        // Fails at the finish, its bitmap already sized and filled.
        {"iPlayDown", WithSecondScanHeader(ReadAsset("iPlayDown")), JERR_EOI_EXPECTED, "iPlayUp"},
        {"iStopDisable", WithMissingHuffmanTable(ReadAsset("iStopDisable")), JERR_NO_HUFF_TABLE},
        // A record with no bytes at all still goes through the decode steps.
        {"iPlayUp", {}, JERR_INPUT_EMPTY},
    };
    const std::vector<std::string> shownAtStart = {"iStopDown", "iPauseDown", "iPlayDown",
                                                   "iPlayUp",   "iPauseUp",   "iStopUp",
                                                   "iPauseDisable", "iStopDisable"};
    for (const BrokenPicture& c : cases) {
        SCOPED_TRACE(c.control);
        LoadFixture f;
        f.Load(DescriptionWithRecord(c.control, Hex(JpegRecord(c.stream))));
        std::vector<std::string> others = shownAtStart;
        std::erase(others, c.control);

        RecordingCanvas first;
        try {
            f.form.HandlePaint(first, {kClient});
            ADD_FAILURE() << "the paint raised nothing";
        } catch (const EJPEG& e) {
            EXPECT_EQ(e.Code(), c.code);
        }
        EXPECT_EQ(DrawnControls(f.form, first), others);
        EXPECT_TRUE(f.form.InvalidArea().empty());

        // Later paints draw the same and do not try the picture again.
        RecordingCanvas second;
        EXPECT_NO_THROW(f.form.HandlePaint(second, {kClient}));
        EXPECT_EQ(DrawnControls(f.form, second), others);
        auto* broken = static_cast<TJPEGImage*>(
            static_cast<TImage*>(f.form.FindControl(c.control))->Picture.Graphic());
        EXPECT_TRUE(broken->Decoded());
        EXPECT_EQ(broken->DecodeCount(), 1);

        // It covers nothing: hiding the picture above it erases.
        EXPECT_FALSE(static_cast<TImage*>(f.form.FindControl(c.control))->Opaque());
        if (c.above) {
            TControl& above = *f.form.FindControl(c.above);
            above.SetVisible(false);
            EXPECT_EQ(f.form.EraseArea(), std::vector<TRect>{above.BoundsRect()});
        }
    }
}

TEST(Redraw, EachControlPaintsClippedToTheMarkedPartOfItsBoundsOnly) {
    MainWindow w;
    FirstPaint(w);
    const TRect exposed{0, 0, 60, 30};
    RecordingCanvas canvas;
    w.form->HandlePaint(canvas, {exposed});
    int draws = 0;
    for (const auto& op : canvas.ops) {
        if (op.kind != RecordingCanvas::Op::Draw) continue;
        ++draws;
        // Every picture here is drawn at its control's bounds.
        EXPECT_EQ(op.clip, op.rect.Intersection(exposed));
    }
    EXPECT_EQ(draws, 5);
}

TEST(Redraw, AnEventThatCancelsALostPressStillAsksForOnePaint) {
    MainWindow w;
    w.Click(kPlayX, kButtonY);  // Playing: Pause and Stop available
    FirstPaint(w);
    w.window->paintRequests.clear();
    w.Press(mbLeft, kPauseX, kButtonY);
    w.window->paintRequests.clear();
    // The left release was lost: this right press first cancels the press on
    // Pause (showing it again), then hides Stop. One paint covers both.
    w.form->HandleMouseDown(mbRight, {ssRight}, kStopX, kButtonY, false);
    ASSERT_EQ(w.window->paintRequests.size(), 1u);
    EXPECT_EQ(w.window->paintRequests[0], (std::vector<TRect>{kPause, kStop}));
    EXPECT_EQ(w.Looks(), "Play:Disable Pause:Up Stop:Down");
}

// The paint request is the explicit last step of the outermost event, never
// a destructor's: a handler's error leaves the event without one (a throw
// from the request while that error unwinds would end the process), and a
// request that fails leaves the event as any error does.
TEST(Redraw, AFailedEventAsksForNoPaintAndItsMarksGoWithTheNextEvent) {
    MainWindow w;
    FirstPaint(w);
    TNotifyEvent click = w.form->iPlayUp->OnClick;
    w.form->iPlayUp->OnClick = [&](TObject* sender) {
        click(sender);  // Playing: all three buttons are marked
        throw Exception("the click failed");
    };
    w.Press(mbLeft, kPlayX, kButtonY);
    w.window->paintRequests.clear();
    w.window->paintRequestsFail = true;
    EXPECT_THROW(w.Release(mbLeft, kPlayX, kButtonY), Exception);
    w.window->paintRequestsFail = false;
    EXPECT_TRUE(w.window->paintRequests.empty());
    w.form->HandleCancel();  // as the loop's error handling runs it
    ASSERT_EQ(w.window->paintRequests.size(), 1u);
    EXPECT_EQ(w.window->paintRequests[0], (std::vector<TRect>{kPlay, kPause, kStop}));
}

TEST(Redraw, AFailedPaintRequestLeavesTheEventAndTheNextEventAsksAgain) {
    MainWindow w;
    FirstPaint(w);
    w.window->paintRequestsFail = true;
    EXPECT_THROW(w.Press(mbLeft, kPlayX, kButtonY), std::runtime_error);
    w.window->paintRequestsFail = false;
    w.Release(mbLeft, kPlayX, kButtonY);
    ASSERT_EQ(w.window->paintRequests.size(), 1u);
    EXPECT_EQ(w.window->paintRequests[0], (std::vector<TRect>{kPlay, kPause, kStop}));
    EXPECT_EQ(w.State(), "Playing");
}

}  // namespace
