// What the description reader refuses because the window could not be built
// from it: integers beyond what the arithmetic that uses them can hold, and
// published members or handlers not found exactly once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditedDescription.h"
#include "classes/Reader.h"
#include "classes/Errors.h"

namespace {

// Hands out a fresh copy on each call, so that an edit made for one case can't reach the next.
std::string StoredDescription() {
    auto stored = FindResource("TFORM1");
    return {stored.begin(), stored.end()};
}

// The stored description with the first `from` after `after` made `to`.
std::string Edited(const std::string& after, const std::string& from, const std::string& to) {
    // The search for `from` starts where `after` begins, not where it ends, so the two may
    // overlap: with "Left = 0" and "= 0" the match lies inside the anchor itself. If `after` is
    // not in the text, the inner find gives npos, the outer search from there finds nothing
    // either, and the throw below covers both.
    std::string text = StoredDescription();
    const std::size_t at = text.find(from, text.find(after));
    if (at == std::string::npos) throw std::runtime_error("no " + from + " after " + after);
    return text.replace(at, from.size(), to);
}

// The stored description without one control's block.
std::string Without(const std::string& control) {
    // The block runs from the control's own line to the first "end" line indented by exactly two
    // spaces; an "end" nested deeper doesn't match. The 7 is the length of that search string,
    // both line breaks included, so `end` is just past the block. The control must exist under
    // this name: with `start` at npos the erase throws std::out_of_range.
    std::string text = StoredDescription();
    const std::size_t start = text.find("  control " + control + ":");
    const std::size_t end = text.find("\n  end\n", start) + 7;
    return text.erase(start, end - start);
}

// The stored description with one control's block twice.
std::string Twice(const std::string& control) {
    std::string text = StoredDescription();
    const std::size_t start = text.find("  control " + control + ":");
    const std::size_t end = text.find("\n  end\n", start) + 7;
    // substr makes its copy before the insert changes the text, and the copy goes directly behind
    // the original block, where the next control would begin.
    return text.insert(end, text.substr(start, end - start));
}

// The message of the EReadError that loading raised, "" if it loaded.
std::string ReadErrorOf(const std::string& text) {
    // Each call loads into a new form, so a load that failed halfway leaves nothing behind for the
    // next case. An exception of another type is not caught here and fails the calling test.
    LoadFixture f;
    try {
        f.Load(text);
    } catch (const EReadError& error) {
        return error.Message();
    }
    return "";
}

// The cases come in neighbouring pairs where they can, the last value that loads beside the first
// that doesn't: a place takes -32768 and 32767 but not -32769 or 32768, a size takes 0 and 32767
// but not -1 or 32768, and a text height starts at 1 because the scaling divides by it.
TEST(DescriptionLimits, IntegersOutsideTheirRangeAreRefusedNamingTheProperty) {
    struct {
        std::string text;
        const char* property;  // nullptr: loads
    } cases[] = {
        {Edited("TextHeight", "= 13", "= 0"), "Form1.TextHeight"},
        {Edited("TextHeight", "= 13", "= -13"), "Form1.TextHeight"},
        {Edited("TextHeight", "= 13", "= 1"), nullptr},
        {Edited("PixelsPerInch", "= 96", "= 0"), "Form1.PixelsPerInch"},
        {Edited("PixelsPerInch", "= 96", "= 1"), nullptr},
        {Edited("control iPlayUp:", "Left = 8", "Left = 2147483647"), "iPlayUp.Left"},
        {Edited("control iPlayUp:", "Left = 8", "Left = 32768"), "iPlayUp.Left"},
        {Edited("control iPlayUp:", "Left = 8", "Left = 32767"), nullptr},
        {Edited("control iPlayUp:", "Left = 8", "Left = -32768"), nullptr},
        {Edited("control iPlayUp:", "Left = 8", "Left = -32769"), "iPlayUp.Left"},
        {Edited("control iStopDisable:", "Top = 8", "Top = -2147483647"), "iStopDisable.Top"},
        {Edited("control iStopUp:", "Width = 40", "Width = -1"), "iStopUp.Width"},
        {Edited("control iStopUp:", "Width = 40", "Width = 0"), nullptr},
        {Edited("control iStopUp:", "Height = 40", "Height = 32767"), nullptr},
        {Edited("control iStopUp:", "Height = 40", "Height = 32768"), "iStopUp.Height"},
        {Edited("ClientWidth", "= 141", "= 2147483647"), "Form1.ClientWidth"},
        {Edited("ClientHeight", "= 58", "= -58"), "Form1.ClientHeight"},
        {Edited("Left = 0", "= 0", "= -2147483647"), "Form1.Left"},
        {Edited("Font.Height", "= -11", "= -2147483647"), "Form1.Font.Height"},
        {Edited("Font.Height", "= -11", "= -32767"), nullptr},
    };
    // rfind with position 0 can match only at the start, so 0u means that the message begins with
    // the property's name. The reason after the colon is left open here.
    for (const auto& c : cases) {
        const std::string message = ReadErrorOf(c.text);
        if (c.property)
            EXPECT_EQ(message.rfind("Error reading " + std::string(c.property) + ": ", 0), 0u)
                << c.property << ": " << message;
        else
            EXPECT_EQ(message, "");
    }
}

// Scaled by the measured text height, every place and size must still be one
// a description may give, or loading fails naming the first that is not and
// leaves the window as described. A text height beyond them all is refused
// before anything is scaled.
TEST(DescriptionLimits, TheScaledWindowStaysWithinTheLargestExtent) {
    // A control's size is the distance between its scaled edges, not the scaled size. With Top 8
    // and Height 30427 at 14 over 13, the edges become 9 and 32776, which makes 32767 and is
    // accepted; the height scaled by itself would be 32767.54, rounded to 32768, and refused.
    const std::string stored = StoredDescription();
    struct {
        const char* what;
        std::string text;
        int measured;
        const char* refused;  // what the message names after "which makes"; nullptr: loads
    } cases[] = {
        // 141 x 3021 / 13 = 32766.2, 141 x 3022 / 13 = 32777.1.
        {"the stored window at the tallest text height it takes", stored, 3021, nullptr},
        {"one pixel taller", stored, 3022, "Form1.ClientWidth 32777, not in 0..32767"},
        {"a client height scaled beyond it", Edited("ClientHeight", "= 58", "= 30427"), 14,
         "Form1.ClientHeight 32768, not in 0..32767"},
        // 30426 x 14 / 13 = 32766.46, 30427 x 14 / 13 = 32767.54.
        {"a place scaled to the largest", Edited("control iStopDisable:", "Left = 88", "Left = 30426"),
         14, nullptr},
        {"a place scaled beyond it", Edited("control iStopDisable:", "Left = 88", "Left = 30427"), 14,
         "iStopDisable.Left 32768, not in -32768..32767"},
        {"a place scaled to the smallest", Edited("control iStopDisable:", "Top = 8", "Top = -30427"),
         14, nullptr},
        {"a place scaled below it", Edited("control iStopDisable:", "Top = 8", "Top = -30428"), 14,
         "iStopDisable.Top -32769, not in -32768..32767"},
        // Top 8 becomes 9; the bottom 30435 becomes 32776, 30436 becomes 32777.
        {"a size scaled to the largest", Edited("control iStopUp:", "Height = 40", "Height = 30427"),
         14, nullptr},
        {"a size scaled beyond it", Edited("control iStopUp:", "Height = 40", "Height = 30428"), 14,
         "iStopUp.Height 32768, not in 0..32767"},
        {"a width scaled beyond it", Edited("control iPlayDown:", "Width = 40", "Width = 30428"), 14,
         "iPlayDown.Width 32768, not in 0..32767"},
        // The first control in the stacking order is the first found.
        {"the largest text height over a text height of 1", Edited("TextHeight", "= 13", "= 1"),
         kMaxExtent, "iStopDown.Left 2883496, not in -32768..32767"},
    };
    // In the last case 88 x 32767 / 1 = 2883496 for iStopDown.Left. The client width would be far
    // too large as well, so the expected message also fixes the order: the controls are looked at
    // before the form's own client size.
    for (const auto& c : cases) {
        LoadFixture f;
        const int measured = c.measured;
        // The answer has to be in place before ScaleToScreen asks for it. The lambda holds its own
        // copy of the number.
        f.platform.textHeight = [measured](const TFont&) { return measured; };
        f.Load(c.text);
        // Taken after loading and before scaling, as the state that a refusal must leave in place.
        const TRect before = f.form.iPlayUp->BoundsRect();
        const int clientWidth = f.form.ClientWidth;
        std::string message;
        // If nothing is raised the message stays empty, so a refused case that was scaled after
        // all fails at the comparison of messages below.
        try {
            f.form.ScaleToScreen(f.platform);
        } catch (const EReadError& error) {
            message = error.Message();
        }
        if (!c.refused) {
            EXPECT_EQ(message, "") << c.what;
            // 13 is the TextHeight of the stored description, which no accepted case changes; one
            // that did would need its own divisor here. For the first case this gives 141 x 3021 /
            // 13, rounded to 32766.
            EXPECT_EQ(f.form.ClientWidth, MulDiv(clientWidth, measured, 13)) << c.what;
            continue;
        }
        // Here the whole message is compared, with the measured height, the first property out of
        // range, its scaled value and the permitted range.
        EXPECT_EQ(message, "Error reading Form1.Font.Height: \"0\" measures " +
                               std::to_string(measured) + " pixels, which makes " + c.refused)
            << c.what;
        // A refusal must be all or nothing: were controls changed while later ones are still being
        // checked, the window would be left half scaled.
        EXPECT_EQ(f.form.iPlayUp->BoundsRect(), before) << c.what << ": scaled all the same";
        EXPECT_EQ(f.form.ClientWidth, clientWidth) << c.what << ": scaled all the same";
    }

    // One more than the largest extent is refused for the text height itself, so the message is
    // checked only as far as the font property it names.
    LoadFixture beyond;
    beyond.platform.textHeight = [](const TFont&) { return kMaxExtent + 1; };
    beyond.Load(StoredDescription());
    try {
        beyond.form.ScaleToScreen(beyond.platform);
        // ADD_FAILURE records the failure without leaving the test, so the place of iStopDisable
        // is still checked below.
        ADD_FAILURE() << "a text height of " << kMaxExtent + 1 << " was scaled by";
    } catch (const EReadError& error) {
        EXPECT_EQ(error.Message().rfind("Error reading Form1.Font.Height: ", 0), 0u) << error.Message();
    }
    // 88 is the Left in the stored description, so the control has not moved.
    EXPECT_EQ(beyond.form.iStopDisable->Left(), 88);
}

// A control under an unknown name doesn't stand in for the member it was renamed from: with
// iPlayUp renamed to iPlayUpAgain, the error names the member left without a control, not the
// extra control.
TEST(DescriptionLimits, EveryPublishedMemberIsBoundToExactlyOneControl) {
    struct {
        std::string text;
        std::string message;
    } cases[] = {
        // iPlayUp's handlers show and hide iPlayDisable: it must be there.
        {Without("iPlayDisable"), "Error reading Form1.iPlayDisable: no control of this name"},
        {Without("iStopDown"), "Error reading Form1.iStopDown: no control of this name"},
        {Twice("iPauseUp"), "Error reading Form1.iPauseUp: a control of this name already exists"},
        {Edited("control iPlayUp:", "control iPlayUp:", "control iPlayUpAgain:"),
         "Error reading Form1.iPlayUp: no control of this name"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadErrorOf(c.text), c.message);
    // The unedited description must load, or the refusals above would say nothing about the edits.
    EXPECT_EQ(ReadErrorOf(StoredDescription()), "");
}

TEST(DescriptionLimits, AHandlerNamedTwiceInTheTableIsRefused) {
    TPublishedTable table = TForm1::Published();
    // `table` is this test's own copy, so the doubled entry doesn't reach other loads.
    table.Methods.push_back(table.Methods.front());  // iMouseDown, twice
    LoadFixture f;
    try {
        // Calls the reader directly because LoadFixture::Load passes the published table as it is.
        // The temporary string lives until the call returns, which is as long as the span over it
        // is needed.
        ReadWindowDescription(f.form, table, Bytes(StoredDescription()));
        ADD_FAILURE() << "a handler found twice was bound";
    } catch (const EReadError& error) {
        // The error names the property that asked for the handler, since the doubled name matters
        // when a property is bound to it.
        EXPECT_EQ(error.Message(), "Error reading iPlayUp.OnMouseDown: Invalid property value: more "
                                   "than one method " + std::string(table.Methods.front().Name));
    }
}

}  // namespace
