// The main window as its description builds it, its scaling, and the rules
// of the application object.
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "EditedDescription.h"
#include "MainWindow.h"
// Only the message codes, so the expected numbers are those of the linked library.
#include <jconfig.h>
#include <jerror.h>
#include "classes/Reader.h"
#include "classes/Resources.h"
#include "classes/Errors.h"
#include "classes/Utf8.h"

namespace {

// The class library's objects hand out `this` to the callbacks they register
// and to the objects they own: none of them may be copied or moved.
template <class T>
constexpr bool kNeitherCopiedNorMoved =
    !std::is_copy_constructible_v<T> && !std::is_copy_assignable_v<T> &&
    !std::is_move_constructible_v<T> && !std::is_move_assignable_v<T>;
// Checked as the file compiles: a class that becomes copyable or movable breaks the build, not a
// test run.
static_assert(kNeitherCopiedNorMoved<TControl>);
static_assert(kNeitherCopiedNorMoved<TImage>);
static_assert(kNeitherCopiedNorMoved<TPicture>);
static_assert(kNeitherCopiedNorMoved<TJPEGImage>);
static_assert(kNeitherCopiedNorMoved<TForm>);
static_assert(kNeitherCopiedNorMoved<TForm1>);
static_assert(kNeitherCopiedNorMoved<TApplication>);

// What the test expects of one picture. The field handlers stands for OnClick, OnMouseDown and
// OnMouseUp together: a picture has all three or none.
struct ControlRow {
    const char* name;
    int left;
    bool visible;
    bool handlers;
};

// Listed from the bottom of the stack to the top, in the order of the form's Controls(). Three
// pictures share each place (left 8, 48 or 88), and the topmost visible one is what the button
// looks like: iPauseDisable covers iPauseUp, while the hidden iPlayDisable lets iPlayUp show. The
// start therefore reads "Play:Up Pause:Disable Stop:Disable".
const ControlRow kStack[] = {
    {"iStopDown", 88, true, false},     {"iPauseDown", 48, true, false},
    {"iPlayDown", 8, true, false},      {"iPlayUp", 8, true, true},
    {"iPauseUp", 48, true, true},       {"iStopUp", 88, true, true},
    {"iPlayDisable", 8, false, false},  {"iPauseDisable", 48, true, false},
    {"iStopDisable", 88, true, false},
};

TEST(MainWindowDescription, BuildsTheWindowAndItsNinePicturesInStackingOrder) {
    MainWindow w;
    EXPECT_EQ(w.window->caption, "Своя кнопка");
    EXPECT_EQ(w.window->clientWidth, 141);
    EXPECT_EQ(w.window->clientHeight, 58);
    EXPECT_EQ(w.window->background, kButtonFace);
    EXPECT_EQ(w.window->borderStyle, bsSingle);
    EXPECT_EQ(w.window->borderIcons, BorderIconBit(biSystemMenu));
    EXPECT_EQ(w.platform.applicationIconWidth, 32);  // the window's, as it has none of its own
    // Creating the form makes its window but does not show it; that is left to Run or to a call of
    // Show.
    EXPECT_FALSE(w.form->Visible());
    EXPECT_TRUE(w.window->shows.empty());

    const auto& controls = w.form->Controls();
    ASSERT_EQ(controls.size(), std::size(kStack));
    // In the order of kStack, as the loop compares by index. It checks that each pointer member of
    // the form was bound to the control of the same name.
    TImage* members[] = {w.form->iStopDown, w.form->iPauseDown, w.form->iPlayDown,
                         w.form->iPlayUp, w.form->iPauseUp, w.form->iStopUp,
                         w.form->iPlayDisable, w.form->iPauseDisable, w.form->iStopDisable};
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const ControlRow& row = kStack[i];
        // This cast checks nothing at run time; it relies on the description holding only TImage
        // controls.
        auto* image = static_cast<TImage*>(controls[i].get());
        SCOPED_TRACE(row.name);
        EXPECT_EQ(image->Name(), row.name);
        EXPECT_EQ(members[i], image);
        EXPECT_EQ(image->BoundsRect(), TRect::Bounds(row.left, 8, 40, 40));
        EXPECT_EQ(image->Visible(), row.visible);
        EXPECT_TRUE(image->Proportional);
        EXPECT_EQ(bool(image->OnClick), row.handlers);
        EXPECT_EQ(bool(image->OnMouseDown), row.handlers);
        EXPECT_EQ(bool(image->OnMouseUp), row.handlers);
        EXPECT_FALSE(image->OnDblClick);
        auto* jpeg = dynamic_cast<TJPEGImage*>(image->Picture.Graphic());
        ASSERT_NE(jpeg, nullptr);
        EXPECT_EQ(jpeg->Width(), 40);
        EXPECT_EQ(jpeg->Height(), 40);
        // Loading gives the picture its size without decoding its pixels. The width and height
        // asked for just above must not have started the decoding either.
        EXPECT_FALSE(jpeg->Decoded());
        EXPECT_EQ(image->DestRect(), (TRect{0, 0, 40, 40}));
        EXPECT_TRUE(image->Opaque());
    }
}

TEST(MainWindowDescription, AnUnreadablePictureHeaderNamesTheControlAndTheLibraryCode) {
    for (const ControlRow& row : kStack) {
        LoadFixture f;
        // Each picture in turn is cut before its first scan and put back into an otherwise whole
        // description, so the error has to name that very control. A new fixture for each keeps
        // one failed load from touching the next.
        std::vector<std::uint8_t> stream = CutBeforeFirstScan(ReadAsset(row.name));
        try {
            f.Load(DescriptionWithRecord(row.name, Hex(JpegRecord(stream))));
            ADD_FAILURE() << row.name << ": no error";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), std::string("Error reading ") + row.name +
                                       ".Picture.Data: JPEG error #" +
                                       std::to_string(JERR_SOF_NO_SOS));
        }
    }
}

TEST(MainWindowDescription, AnUnregisteredPictureClassGivesNoPictureAndTheRestLoads) {
    LoadFixture f;
    // The record is a name length of 10, the ten letters of the class name, a data length of 3
    // with its low byte first, and three bytes of data. That length lets the reader step over data
    // whose class it does not know.
    std::vector<std::uint8_t> record{10, 'T', 'P', 'N', 'G', 'X', 'I', 'm', 'a', 'g', 'e', 3, 0, 0, 0, 1, 2, 3};
    f.Load(DescriptionWithRecord("iPauseUp", Hex(record)));
    ASSERT_EQ(f.form.Controls().size(), 9u);
    auto* image = static_cast<TImage*>(f.form.FindControl("iPauseUp"));
    EXPECT_EQ(image->Picture.Graphic(), nullptr);
    EXPECT_FALSE(image->Opaque());
    RecordingCanvas canvas;
    // The clip covers the whole control, so an empty list of operations means that Paint drew
    // nothing, not that the drawing fell outside.
    canvas.SetClipRect(image->BoundsRect());
    image->Paint(canvas);
    EXPECT_TRUE(canvas.ops.empty());
    // iStopUp comes after iPauseUp in the description, so its place shows that reading went on
    // correctly behind the skipped record.
    EXPECT_EQ(f.form.iStopUp->Left(), 88);
}

TEST(MainWindowDescription, EveryTruncationIsAReadErrorNeverACrash) {
    auto stored = FindResource("TFORM1");
    std::string text(stored.begin(), stored.end());
    // Every cut in the head and tail, a sample in the long hex blocks.
    std::vector<std::size_t> cuts;
    // The step is 1 in the first 1200 characters and in the last 1200 or so, and 97 between them:
    // the cuts run 1198, 1199, 1200, 1297, 1394 and so on. The first cut, 0, leaves an empty text,
    // which must be a read error as well.
    for (std::size_t n = 0; n < text.size(); n += (n < 1200 || n + 1200 > text.size()) ? 1 : 97)
        cuts.push_back(n);
    for (std::size_t n : cuts) {
        // With only blanks cut off the description is still complete and may load. The cuts
        // ascend, so all that follow would be the same and the loop can end.
        if (text.find_first_not_of(" \n", n) == std::string::npos) break;  // nothing cut but blanks
        LoadFixture f;
        EXPECT_THROW(f.Load(text.substr(0, n)), EReadError) << "cut at " << n;
    }
}

// Each fails for its own fault, not only for the members it leaves unbound.
// A backslash takes the next character as it is, a quote or a backslash
// included.
TEST(MainWindowDescription, StringsTakeTheCharacterAfterABackslashAsItIs) {
    // Both columns are raw strings: stored is the text as it stands in the description, its quotes
    // included, and caption is what the form must get. "\a\b" yields the plain letters ab, not
    // control characters. In the last case the second backslash belongs to the first, so the quote
    // after it still ends the string.
    const struct {
        const char* stored;
        const char* caption;
    } cases[] = {
        {R"("plain")", "plain"},
        {R"("say \"hi\"")", R"(say "hi")"},
        {R"("back\\slash")", R"(back\slash)"},
        {R"("\a\b")", "ab"},
        {R"("ends in \\")", R"(ends in \)"},
    };
    for (const auto& c : cases) {
        auto stored = FindResource("TFORM1");
        std::string text(stored.begin(), stored.end());
        const std::string caption = "\"Своя кнопка\"";
        LoadFixture f;
        // Only the quoted caption is swapped in the stored description, so the rest still loads.
        // Were that caption changed in the description, find would return npos and replace would
        // throw std::out_of_range, so the two must agree.
        f.Load(text.replace(text.find(caption), caption.size(), c.stored));
        EXPECT_EQ(f.form.Caption, c.caption) << c.stored;
    }
}

TEST(MainWindowDescription, MalformedTextIsAReadError) {
    // Faults in the form of the text are reported with a line number, faults in a value with the
    // control and property. Of the two short picture records, {0A54} announces a name of 10
    // characters and holds one, and the other announces 65535 bytes of data after a whole name and
    // holds none. iMouseDown is refused for OnClick in the same words as a name that does not
    // exist.
    struct {
        const char* text;
        const char* message;
    } bad[] = {
        {"form Form1: TForm1\n  Caption = 12\nend\n", "Error reading Form1.Caption: Invalid property value"},
        {"form Form1: TForm1\n  Nonsense = 1\nend\n",
         "Error reading Form1.Nonsense: Property Nonsense does not exist"},
        {"form Form1: TOther\nend\n", "Invalid window description at line 1: wrong form class"},
        {"form Form1: TForm1\n  control iPlayUp: TButton\n  end\nend\n", "Class TButton not found"},
        {"form Form1: TForm1\n  control iPlayUp: TImage\n    OnClick = iNoSuchHandler\n  end\nend\n",
         "Error reading iPlayUp.OnClick: Invalid property value: no method iNoSuchHandler"},
        {"form Form1: TForm1\n  control iPlayUp: TImage\n    OnClick = iMouseDown\n  end\nend\n",
         "Error reading iPlayUp.OnClick: Invalid property value: no method iMouseDown"},
        {"form Form1: TForm1\n  control iPlayUp: TImage\n    Picture.Data = {0A5G}\n  end\nend\n",
         "Invalid window description at line 3: a hex digit expected"},
        {"form Form1: TForm1\n  control iPlayUp: TImage\n    Picture.Data = {0A54}\n  end\nend\n",
         "Error reading iPlayUp.Picture.Data: Stream read error"},
        {"form Form1: TForm1\n  control iPlayUp: TImage\n    Picture.Data = {0A544A504547496D616765FFFF0000}\n  end\nend\n",
         "Error reading iPlayUp.Picture.Data: Stream read error"},
        {"form Form1: TForm1\n  Caption = \"open\nend\n", "Invalid window description at line 3: unterminated string"},
        {"form Form1: TForm1\n  Left = 99999999999\nend\n", "Invalid window description at line 2: number out of range"},
        {"form Form1: TForm1\nend\nform", "Invalid window description at line 3: text after the end"},
    };
    for (const auto& c : bad) {
        LoadFixture f;
        try {
            f.Load(c.text);
            ADD_FAILURE() << "loaded: " << c.text;
        } catch (const EReadError& error) {
            // The whole message is compared, so a text that fails for another reason than the one
            // listed fails the test.
            EXPECT_EQ(error.Message(), c.message) << c.text;
        }
    }
}

struct ScalingCase {
    int pixelsPerInch;
    int measured;  // height of "0"
    int expectFontHeight;
    TRect play, pause, stop;
    int clientWidth, clientHeight;
};

// The design's text height is 13, and edges are scaled by measured / 13, not sizes. At 17 the left
// edges 8, 48 and 88 become 10, 63 and 115, and the right edge 128 becomes 167, so the widths are
// 53, 52 and 52 and neighbours still meet without a gap. The client width 141 becomes 184. At 120
// dpi the font height -11 first becomes -14, and the text height of 16 measured with it sets the
// scale.
const ScalingCase kScaling[] = {
    {96, 13, -11, TRect::Bounds(8, 8, 40, 40), TRect::Bounds(48, 8, 40, 40),
     TRect::Bounds(88, 8, 40, 40), 141, 58},
    {96, 17, -11, TRect::Bounds(10, 10, 53, 53), TRect::Bounds(63, 10, 52, 53),
     TRect::Bounds(115, 10, 52, 53), 184, 76},
    {120, 16, -14, TRect::Bounds(10, 10, 49, 49), TRect::Bounds(59, 10, 49, 49),
     TRect::Bounds(108, 10, 50, 49), 174, 71},
    // A font the platform could not measure: the window keeps its design size.
    {96, 0, -11, TRect::Bounds(8, 8, 40, 40), TRect::Bounds(48, 8, 40, 40),
     TRect::Bounds(88, 8, 40, 40), 141, 58},
};

TEST(Scaling, PlacesAndSizesFollowTheMeasuredTextHeight) {
    for (const ScalingCase& c : kScaling) {
        SCOPED_TRACE(std::to_string(c.pixelsPerInch) + " dpi, M=" + std::to_string(c.measured));
        FakePlatform platform;
        platform.pixelsPerInch = c.pixelsPerInch;
        // Gives the row's height for whatever font is asked about, so the result does not depend
        // on the fonts of the machine.
        platform.textHeight = [&](const TFont&) { return c.measured; };
        TApplication app(platform, "svoya-knopka");
        TJPEGImage::Register();
        app.CreateForm(Form1);
        // The font is measured once for a form, and already at the screen's resolution: the
        // recorded height is the scaled one, not that of the description.
        ASSERT_EQ(platform.measuredFonts.size(), 1u);
        EXPECT_EQ(platform.measuredFonts[0].Name, "Tahoma");
        EXPECT_EQ(platform.measuredFonts[0].Height, c.expectFontHeight);
        for (TImage* image : {Form1->iPlayDown, Form1->iPlayUp, Form1->iPlayDisable})
            EXPECT_EQ(image->BoundsRect(), c.play);
        EXPECT_EQ(Form1->iPauseUp->BoundsRect(), c.pause);
        EXPECT_EQ(Form1->iStopDisable->BoundsRect(), c.stop);
        EXPECT_EQ(platform.lastWindow->clientWidth, c.clientWidth);
        EXPECT_EQ(platform.lastWindow->clientHeight, c.clientHeight);
        // A control larger than its picture draws it unscaled at its corner.
        bool larger = c.measured > 13;
        EXPECT_EQ(Form1->iPlayUp->DestRect(), (TRect{0, 0, 40, 40}));
        // At 53 by 53 the picture leaves a strip of 13 pixels free at the right and the bottom, so
        // the control no longer covers all that lies behind it and must not count as opaque.
        EXPECT_EQ(Form1->iPlayUp->Opaque(), !larger);
    }
}

// The description's font is measured at the screen's resolution, unless it
// is the desktop's own window font at its default size, which is that
// resolution's already.
TEST(Scaling, TheFontGrowsWithTheResolutionUnlessItIsTheDesktopsDefault) {
    // Scaling multiplies by 120 / 96: -11 gives -13.75, rounded to -14, and -13 gives -16.25,
    // rounded to -16. Only the second row escapes it, as both the name and the height are those of
    // the desktop's font; either one alone is not enough.
    const struct {
        int pixelsPerInch;
        const char* name;
        int height;
        int measuredHeight;
    } cases[] = {
        {120, "Tahoma", -11, -14},
        {120, "DejaVu Sans", -13, -13},  // 8 points at 120 dpi, in the desktop's font
        {120, "DejaVu Sans", -11, -14},  // the desktop's font at another size
        {120, "Tahoma", -13, -16},       // the default size in another font
        {96, "DejaVu Sans", -11, -11},   // the design resolution: nothing to scale
        {96, "Tahoma", -11, -11},
    };
    for (const auto& c : cases) {
        FakePlatform platform;
        platform.pixelsPerInch = c.pixelsPerInch;
        TForm form;
        form.Font = {c.name, c.height};
        // A bare TForm without controls is enough here, as only the font handed to the platform
        // for measuring is looked at.
        form.ScaleToScreen(platform);
        ASSERT_EQ(platform.measuredFonts.size(), 1u);
        EXPECT_EQ(platform.measuredFonts[0].Height, c.measuredHeight)
            << c.name << " " << c.height << " at " << c.pixelsPerInch << " dpi";
    }
}

// 3 * 1 / 2 is 1.5 and gives 2, and -3 gives -2, while 5 / 4 is 1.25 and gives 1. A divisor of 0
// gives -1 instead of a division by zero. The rows with 17 and 13 are the edges and client sizes
// of the scaling table above.
TEST(Scaling, MulDivRoundsHalvesAwayFromZero) {
    struct {
        int v, p, q, expect;
    } cases[] = {{8, 17, 13, 10}, {48, 17, 13, 63}, {141, 17, 13, 184}, {58, 17, 13, 76},
                 {-11, 120, 96, -14}, {3, 1, 2, 2}, {-3, 1, 2, -2}, {5, 1, 4, 1}, {7, 1, 0, -1}};
    for (const auto& c : cases) EXPECT_EQ(MulDiv(c.v, c.p, c.q), c.expect) << c.v << "*" << c.p << "/" << c.q;
}

// w and h are the picture's size, cw and ch the control's. The tighter side decides: 50x40 in
// 45x30 is bound by its height, and 50 * 30 / 40 = 37.5 is cut to 37, not rounded up as MulDiv
// would. When centred, 40x30 in 35x35 becomes 35x26, and half of the 9 rows left over, cut to 4,
// goes above it. A picture of size 0 takes the whole control, so nothing is divided by its size.
TEST(PictureControl, DestinationRectangleKeepsTheAspectWhenShrinking) {
    struct {
        int w, h, cw, ch;
        bool stretch, proportional, center;
        TRect expect;
    } cases[] = {
        {40, 40, 40, 40, false, true, false, {0, 0, 40, 40}},
        {40, 40, 53, 53, false, true, false, {0, 0, 40, 40}},  // never enlarged
        {40, 40, 37, 37, false, true, false, {0, 0, 37, 37}},
        {40, 30, 35, 35, false, true, false, {0, 0, 35, 26}},
        {50, 40, 45, 30, false, true, false, {0, 0, 37, 30}},
        {30, 60, 10, 50, false, true, false, {0, 0, 10, 20}},
        {40, 40, 60, 50, true, false, false, {0, 0, 60, 50}},
        {40, 30, 35, 35, false, true, true, {0, 4, 35, 30}},
        {0, 0, 40, 40, true, true, false, {0, 0, 40, 40}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PictureDestRect(c.w, c.h, c.cw, c.ch, c.stretch, c.proportional, c.center), c.expect)
            << c.w << "x" << c.h << " in " << c.cw << "x" << c.ch;
}

// "Svoya-Knopka.Bin.exe" ends at its first dot, not its last; the S stays and the K is lowered. A
// stray byte at the start counts as the first character, so the letter after it is lowered. The
// literals are split after \xFF because a hex escape takes in every hex digit that follows, and B
// is one.
TEST(Application, TitleIsTheFileNameUpToItsFirstDotWithTheRestLowered) {
    std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/svoya-knopka", "svoya-knopka"},
        {"/opt/X/Svoya-Knopka.Bin.exe", "Svoya-knopka"},
        {"relative/APP", "App"},
        {"plain", "plain"},
        // The first character is kept whole, however many bytes it takes.
        {"/usr/bin/ПРОБА", "Проба"},
        {"/opt/ÉCOLE.bin", "École"},
        {"/opt/ΣΟΦΙΑ", "Σοφια"},
        {"/opt/\xF0\x90\x90\x80\xF0\x90\x90\x80", "\xF0\x90\x90\x80\xF0\x90\x90\xA8"},
        // Bytes that are not UTF-8 stay as they are.
        {"/opt/A\xFF" "B\xC3", "A\xFF" "b\xC3"},
        {"/opt/\xD0Ж", "\xD0ж"},
    };
    for (auto [path, title] : cases) EXPECT_EQ(ApplicationTitleFrom(path), title) << path;
}

TEST(Application, CaseMappingCoversUnicodeWhateverTheProcessLocale) {
    struct Case {
        const char* text;
        const char* lower;
        const char* upper;
    };
    const Case cases[] = {
        {"TForm1", "tform1", "TFORM1"},
        {"Своя Кнопка", "своя кнопка", "СВОЯ КНОПКА"},
        {"Ǆemal", "ǆemal", "ǄEMAL"},
        // A surrogate and an overlong slash are not characters: kept byte for byte.
        {"\xED\xA0\x80" "A\xC0\xAF" "b", "\xED\xA0\x80" "a\xC0\xAF" "b", "\xED\xA0\x80" "A\xC0\xAF" "B"},
    };
    // The same results are expected under each locale, so the mapping cannot lean on the C
    // library's own case functions, which follow it.
    for (const char* locale : {"C", "C.UTF-8", "POSIX"}) {
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
        for (const Case& c : cases) {
            EXPECT_EQ(Utf8LowerCase(c.text), c.lower) << locale << ": " << c.text;
            EXPECT_EQ(Utf8UpperCase(c.text), c.upper) << locale << ": " << c.text;
        }
    }
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_ALL, "C");
}

// The last character is compared by its code with the full stop, 0x2E. The digit 3 (0x33), the
// question mark (0x3F) and Cyrillic letters lie above it and get one; "!" (0x21), ")" (0x29) and
// the full stop itself do not. An empty message stays empty.
TEST(Application, ErrorBoxesAddAFullStopOnlyAfterCharactersAboveIt) {
    std::pair<const char*, const char*> cases[] = {
        {"JPEG error #53", "JPEG error #53."}, {"Done.", "Done."}, {"Stop!", "Stop!"},
        {"(see above)", "(see above)"},       {"Why?", "Why?."},   {"Ошибка", "Ошибка."},
        {"", ""},
    };
    for (auto [message, shown] : cases) EXPECT_EQ(WithFullStop(message), shown);
}

// Of the two minimising requests only srMinimizeNoActivate starts the window minimised; srMinimize
// starts it normal.
TEST(Application, StartupShowRequestHonoursMaximisedAndMinimisedWithoutActivation) {
    EXPECT_EQ(WindowStateFor(srDefault), wsNormal);
    EXPECT_EQ(WindowStateFor(srNormal), wsNormal);
    EXPECT_EQ(WindowStateFor(srMaximize), wsMaximized);
    EXPECT_EQ(WindowStateFor(srMinimize), wsNormal);
    EXPECT_EQ(WindowStateFor(srMinimizeNoActivate), wsMinimized);

    FakePlatform platform;
    TApplication app(platform, "svoya-knopka");
    TJPEGImage::Register();
    // Has to be set before Run, which shows the main form in the state this asks for. The single
    // entry in shows proves that the window is not shown normal first and maximised afterwards.
    app.ShowRequest = srMaximize;
    app.CreateForm(Form1);
    app.Run();
    EXPECT_EQ(platform.lastWindow->shows, std::vector<TWindowState>{wsMaximized});
    EXPECT_TRUE(Form1->Visible());
}

TEST(Application, ClosingTheMainWindowEndsTheLoopAndStatusIsZero) {
    FakePlatform platform;
    int hidesAtEnd = -1;
    // The fake platform runs this in place of an event loop, so the window is closed while Run is
    // under way, and Run can return only because closing it ends the loop.
    platform.loop = [&] { Form1->Close(); };
    int status = RunProgram(platform, "/usr/bin/svoya-knopka", [&] {
        Application->Initialize();
        Application->MainFormOnTaskBar = true;
        Application->CreateForm(Form1);
        Application->Run();
        // Read inside the program's body, as the application, the form and its window are gone
        // once RunProgram returns. The initial -1 would give away a body that never came this far.
        hidesAtEnd = platform.lastWindow->hides;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(platform.quitRequested);
    EXPECT_EQ(hidesAtEnd, 0);
    EXPECT_TRUE(platform.errorBoxes.empty());
    EXPECT_EQ(Application, nullptr);
    EXPECT_EQ(Form1, nullptr);  // released with the application, never left dangling
}

// Quantised decoding is for displays of 8 bits per pixel or fewer only.
TEST(Application, PicturesAreQuantisedOnDisplaysOfAtMostEightBits) {
    for (const auto& [depth, quantised] : {std::pair{1, true}, {8, true}, {9, false}, {15, false}, {24, false}}) {
        FakePlatform platform;
        platform.colorDepth = depth;
        // Starts as the opposite of what is expected, so a body that never ran cannot pass for a
        // right answer.
        bool seen = !quantised;
        RunProgram(platform, "/usr/bin/svoya-knopka", [&] { seen = TJPEGImage::LowColorDisplay(); });
        EXPECT_EQ(seen, quantised) << depth << " bits per pixel";
    }
    // The setting is the class's, not a picture's, so it is put back for the pictures that later
    // tests decode.
    TJPEGImage::SetLowColorDisplay(false);
}

TEST(Application, AnErrorBeforeTheLoopShowsApplicationErrorAndStatusIsOne) {
    FakePlatform platform;
    int status = RunProgram(platform, "/usr/bin/svoya-knopka", [] {
        throw EReadError("Error reading iPauseUp.Picture.Data: JPEG error #53");
    });
    EXPECT_EQ(status, 1);
    ASSERT_EQ(platform.errorBoxes.size(), 1u);
    EXPECT_EQ(platform.errorBoxes[0].first, "Application Error");
    const std::string& text = platform.errorBoxes[0].second;
    // rfind with position 0 tests for a prefix. The text stops at the colon because a line number
    // of this file follows, which shifts with every edit above the throw.
    EXPECT_EQ(text.rfind("Exception EReadError in module svoya-knopka at WindowTest.cpp:", 0), 0u) << text;
    // The message ends in a digit, so it gets a full stop, as the place before it does.
    EXPECT_NE(text.find(".\nError reading iPauseUp.Picture.Data: JPEG error #53."), std::string::npos)
        << text;
}

// The outermost catch takes every exception, whatever its type.
TEST(Application, AnyExceptionBeforeTheLoopShowsApplicationErrorAndStatusIsOne) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::string text;
    };
    // Neither object carries the library's class name or the place it was thrown, so the box says
    // "Exception" and "an unknown place" instead. The standard exception still gives its what()
    // text; the int has none, hence "Unknown error".
    const Case cases[] = {
        {"a standard exception", [] { throw std::runtime_error("the disk is full"); },
         "Exception Exception in module svoya-knopka at an unknown place.\nthe disk is full."},
        {"an object of no exception class", [] { throw 42; },
         "Exception Exception in module svoya-knopka at an unknown place.\nUnknown error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        EXPECT_EQ(RunProgram(platform, "/usr/bin/svoya-knopka", c.raise), 1);
        ASSERT_EQ(platform.errorBoxes.size(), 1u);
        EXPECT_EQ(platform.errorBoxes[0].first, "Application Error");
        EXPECT_EQ(platform.errorBoxes[0].second, c.text);
        EXPECT_EQ(Application, nullptr);
    }
}

// Qt hides a closing window's widget once more as it takes the window down,
// and the widget reports that as a cancel. The window ends before the form
// does, so that cancel ends the held press in a whole form and asks nothing
// of the window that is going.
TEST(ApplicationEnd, TheWindowEndsWhileItsFormIsWholeAndIsAskedForNoPaintAsItGoes) {
    bool formWhole = false;
    std::string looksAsItWent;
    // Starts at 1, and formWhole at false, so the checks at the end fail if the window's callback
    // never runs.
    std::size_t paintsAskedAsItWent = 1;
    {
        MainWindow w;
        w.Press(mbLeft, kPlayX, kButtonY);  // held as the window closes
        ASSERT_EQ(w.Looks(), "Play:Down Pause:Disable Stop:Disable");
        FakeWindow* window = w.window;
        TForm* form = w.form;
        // The window and form pointers are copied because they are declared after w and so are
        // gone when w's destructor runs this. The rest is taken by reference: w itself is still
        // being taken down, and the results belong to the outer block.
        window->onEnd = [&, window, form] {
            // The cast finds a TForm1 only while that part of the object is alive. Once its
            // destructor has finished, the object is a mere TForm and the cast gives null.
            formWhole = dynamic_cast<TForm1*>(form) != nullptr;
            const std::size_t before = window->paintRequests.size();
            form->HandleCancel();
            // The difference counts only the requests made by the cancel, not those from the
            // window's earlier life.
            paintsAskedAsItWent = window->paintRequests.size() - before;
            looksAsItWent = w.Looks();
        };
    }
    EXPECT_TRUE(formWhole) << "the window ended after the form's own class had";
    EXPECT_EQ(paintsAskedAsItWent, 0u);
    EXPECT_EQ(looksAsItWent, "Play:Up Pause:Disable Stop:Disable");
}

// A platform whose process ends without taking its windows down may keep a
// window to the end (Qt 6.4's Wayland plugin could otherwise free a frame
// callback twice): the form hands its window over, hidden, rather than
// destroying it itself, and asks nothing more of it.
TEST(ApplicationEnd, TheFormHandsItsWindowToThePlatformToEnd) {
    FakePlatform platform;
    platform.keepWindows = true;
    bool endedWithTheForm = false;
    FakeWindow* window = nullptr;
    std::size_t paintsAskedBefore = 0;
    {
        TApplication app(platform, "/usr/bin/svoya-knopka");
        TJPEGImage::Register();
        app.CreateForm(Form1);
        Form1->Show(wsNormal);
        window = platform.lastWindow;
        window->onEnd = [&] { endedWithTheForm = true; };
        // Taken after Show, so that requests made while the form goes would show up as a
        // difference.
        paintsAskedBefore = window->paintRequests.size();
    }
    EXPECT_FALSE(endedWithTheForm) << "the form destroyed the window the platform keeps";
    ASSERT_EQ(platform.keptWindows.size(), 1u);
    EXPECT_EQ(platform.keptWindows.front().get(), window);
    EXPECT_EQ(window->hides, 1);
    EXPECT_EQ(window->paintRequests.size(), paintsAskedBefore);
    // The platform is declared first and so destroyed last, with the window it keeps. By then
    // endedWithTheForm is gone, and the callback would write to a dead variable.
    window->onEnd = nullptr;
}

}  // namespace
