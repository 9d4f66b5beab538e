// The text height measured through fontconfig and FreeType, held against
// Qt's measurement of the same faces: Qt's rules on every installed face,
// the window font where Qt and fontconfig choose the same file, and
// fontconfig's choice where the two choose different files of one family.
#include "backend/fontconfig/TextHeight.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QRawFont>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using fontconfig::qt_rules::Extent;

// Qt's rounding of a metric to whole pixels: halves up, also below zero.
int RoundPixels(qreal value) { return int(std::floor(value + 0.5)); }

// Qt's height of the first face in a font file, loaded past its database.
int QtHeightOfFile(const std::string& path, int pixelSize) {
    const QRawFont raw(QString::fromStdString(path), pixelSize);
    if (!raw.isValid()) return -1;
    return RoundPixels(raw.ascent()) + RoundPixels(raw.descent());
}

int QtHeightOfFamily(const std::string& family, int pixelSize) {
    QFont font(QString::fromStdString(family));
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    return metrics.ascent() + metrics.descent();
}

// --- Qt's rules, one table at a time ------------------------------------------

void Put16(std::vector<std::uint8_t>& table, std::size_t at, int value) {
    table[at] = std::uint8_t((value >> 8) & 0xFF);
    table[at + 1] = std::uint8_t(value & 0xFF);
}

std::vector<std::uint8_t> Os2(int selection, int typoAscent, int typoDescent, int winAscent,
                              int winDescent, std::size_t size = 78) {
    std::vector<std::uint8_t> table(std::max<std::size_t>(size, 78));
    Put16(table, 62, selection);
    Put16(table, 68, typoAscent);
    Put16(table, 70, typoDescent);
    Put16(table, 74, winAscent);
    Put16(table, 76, winDescent);
    table.resize(size);
    return table;
}

std::vector<std::uint8_t> Hhea(int ascender, int descender) {
    std::vector<std::uint8_t> table(36);
    Put16(table, 4, ascender);
    Put16(table, 6, descender);
    return table;
}

constexpr int UseTypoMetrics = 0x80;

TEST(QtRules, Os2TableTypographicOrWindowsValues) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> table;
        int expected;  // -1: the table gives nothing
    };
    const Case cases[] = {
        {"typographic when the font asks for them", Os2(UseTypoMetrics, 800, -200, 1000, 300), 10},
        {"Windows values otherwise", Os2(0x40, 800, -200, 1000, 300), 13},
        {"typographic zeros give nothing", Os2(UseTypoMetrics, 0, 0, 1000, 300), -1},
        {"Windows zeros give nothing", Os2(0, 800, -200, 0, 0), -1},
        {"a table short of the Windows values", Os2(0, 800, -200, 1000, 300, 77), -1},
        // 9.5 and 2.5 pixels: each rounded up before they are added.
        {"halves rounded up, each on its own", Os2(0, 0, 0, 950, 250), 13},
    };
    for (const Case& c : cases) {
        const std::optional<Extent> extent = fontconfig::qt_rules::FromOs2(c.table, 10, 1000);
        EXPECT_EQ(extent ? fontconfig::qt_rules::RoundedHeight(*extent) : -1, c.expected) << c.what;
    }
}

TEST(QtRules, HheaTable) {
    const auto height = [](std::vector<std::uint8_t> table, int unitsPerEm) {
        const std::optional<Extent> extent = fontconfig::qt_rules::FromHhea(table, 11, unitsPerEm);
        return extent ? fontconfig::qt_rules::RoundedHeight(*extent) : -1;
    };
    // DejaVu Sans: 1901 and -483 in 2048 units are 10.21 and 2.59 pixels at 11.
    EXPECT_EQ(height(Hhea(1901, -483), 2048), 13);
    EXPECT_EQ(height(Hhea(0, 0), 2048), -1);
    EXPECT_EQ(height(Hhea(1901, -483), 0), -1);
    EXPECT_EQ(height(std::vector<std::uint8_t>(9), 2048), -1);
}

// --- Against Qt ---------------------------------------------------------------

struct Face {
    std::string Path;
    int Index;
};

std::vector<Face> InstalledFaces() {
    std::vector<Face> faces;
    FcInit();
    FcPattern* all = FcPatternCreate();
    FcObjectSet* fields = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    FcFontSet* set = FcFontList(nullptr, all, fields);
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
        FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
        faces.push_back({reinterpret_cast<const char*>(file), index});
    }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(fields);
    FcPatternDestroy(all);
    return faces;
}

TEST(TextHeight, QtsRulesOnEveryInstalledFace) {
    int measured = 0;
    for (const Face& face : InstalledFaces()) {
        if (face.Index != 0) continue;  // QRawFont opens the first face of a file only
        for (int pixelSize = 1; pixelSize <= 40; ++pixelSize) {
            const std::optional<int> ours =
                fontconfig::FaceTextHeight(face.Path, face.Index, pixelSize);
            if (!ours) continue;  // bitmap strikes: Qt measures those itself
            ++measured;
            ASSERT_EQ(*ours, QtHeightOfFile(face.Path, pixelSize))
                << face.Path << " at " << pixelSize << " px";
        }
    }
    EXPECT_GT(measured, 0) << "no installed face was measured";
}

// The window font and the generic names, where Qt's database and fontconfig
// pick the same file: the window is scaled exactly as Qt's measure scales it.
TEST(TextHeight, SameAsQtWhereBothChooseTheSameFace) {
    for (const char* family : {"Tahoma", "DejaVu Sans", "Sans", "Serif", "Monospace"})
        for (int pixelSize = 1; pixelSize <= 48; ++pixelSize)
            ASSERT_EQ(fontconfig::TextHeight(family, pixelSize), QtHeightOfFamily(family, pixelSize))
                << family << " at " << pixelSize << " px";
}

// The program gives fontconfig's memory back after measuring; Qt's font
// database still finds its fonts afterwards, for an error box's text.
TEST(TextHeight, QtStillMeasuresOnceFontconfigIsReleased) {
    const std::optional<int> before = fontconfig::TextHeight("DejaVu Serif", 53);
    fontconfig::ReleaseFontconfig();
    EXPECT_EQ(QtHeightOfFamily("DejaVu Serif", 53), before);
    fontconfig::ReleaseFontconfig();
    EXPECT_EQ(fontconfig::TextHeight("DejaVu Serif", 53), before);
}

// A font configuration of its own, current while it lives, with a cache
// folder of its own.
class FontConfiguration {
public:
    explicit FontConfiguration(const std::string& body) {
        char folder[] = "/tmp/knopka-fontconfig.XXXXXX";
        folder_ = ::mkdtemp(folder) ? folder : "";
        const std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM "
                                 "\"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n<cachedir>" +
                                 folder_ + "</cachedir>\n" + body + "</fontconfig>\n";
        FcInit();
        previous_ = FcConfigReference(nullptr);
        FcConfig* config = FcConfigCreate();
        ok_ = !folder_.empty() &&
              FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(text.c_str()),
                                             FcTrue) &&
              FcConfigBuildFonts(config) && FcConfigSetCurrent(config);
        FcConfigDestroy(config);  // the current configuration holds it now
    }
    ~FontConfiguration() {
        FcConfigSetCurrent(previous_);
        FcConfigDestroy(previous_);
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }
    FontConfiguration(const FontConfiguration&) = delete;
    FontConfiguration& operator=(const FontConfiguration&) = delete;

    bool ok() const { return ok_; }

private:
    std::string folder_;
    FcConfig* previous_ = nullptr;
    bool ok_ = false;
};

const std::string UrwOpenType = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const std::string UrwType1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";

// The URW base-35 faces come as OpenType and as Type 1 files of the same
// family and style. fontconfig's best match is the OpenType file, with the
// metrics its designers set in its 'OS/2' table; Qt's database keeps the
// Type 1 file, measured by its bounding box. The window follows fontconfig:
// it is the face the font configuration names and every other program draws.
TEST(TextHeight, FollowsFontconfigWhereQtKeepsAnotherFileOfTheFamily) {
    ASSERT_TRUE(std::filesystem::exists(UrwOpenType) && std::filesystem::exists(UrwType1))
        << "the fixture needs the Debian package fonts-urw-base35";
    // The two files do measure differently: the choice of file matters.
    ASSERT_NE(QtHeightOfFile(UrwOpenType, 11), QtHeightOfFile(UrwType1, 11));

    const FontConfiguration urw(
        "<dir>/usr/share/fonts/type1/urw-base35</dir>\n"
        "<dir>/usr/share/fonts/opentype/urw-base35</dir>\n"
        "<alias binding=\"same\"><family>Tahoma</family>"
        "<accept><family>Nimbus Sans</family></accept></alias>\n");
    ASSERT_TRUE(urw.ok());
    for (int pixelSize = 6; pixelSize <= 24; ++pixelSize)
        EXPECT_EQ(fontconfig::TextHeight("Tahoma", pixelSize), QtHeightOfFile(UrwOpenType, pixelSize))
            << pixelSize << " px";
}

TEST(TextHeight, NothingWhereFontconfigHasNoFont) {
    const FontConfiguration empty("");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(fontconfig::TextHeight("Tahoma", 11), std::nullopt);
    EXPECT_EQ(fontconfig::MatchedFamily("Tahoma", 11), std::nullopt);
}

// The Wayland frame draws its caption in the face the text height was
// measured in: the family the configuration substitutes, not the one asked for.
TEST(MatchedFamily, TheSubstitutedFamilyOfTheMeasuredFace) {
    const FontConfiguration urw(
        "<dir>/usr/share/fonts/opentype/urw-base35</dir>\n"
        "<alias binding=\"same\"><family>Tahoma</family>"
        "<accept><family>Nimbus Roman</family></accept></alias>\n");
    ASSERT_TRUE(urw.ok());
    EXPECT_EQ(fontconfig::MatchedFamily("Tahoma", 11), "Nimbus Roman");
    EXPECT_EQ(fontconfig::MatchedFamily("Nimbus Sans", 11), "Nimbus Sans");
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
