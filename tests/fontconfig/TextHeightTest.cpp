// The text height measured through fontconfig and FreeType, held against
// Qt's measurement of the same faces: Qt's rules on every installed face,
// the window font where Qt and fontconfig choose the same file, and
// fontconfig's choice where the two choose different files of one family.
#include "backend/fontconfig/TextHeight.h"
#include "backend/qt/QtWorkarounds.h"
#include "tests/fontconfig/SfntBuilder.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QRawFont>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using font_tables::QtRounding;
using font_tables::qt_rules::Extent;

// The copy's rounding for the Qt these tests run against, as the program
// picks it; where none is picked Qt measures, and there is nothing to hold
// the copy against.
constexpr std::optional<QtRounding> kQtsRounding =
    qt_workarounds::kTextHeightAsQt64Rounds    ? std::optional(QtRounding::RoundedDivision)
    : qt_workarounds::kTextHeightAsQt611Rounds ? std::optional(QtRounding::TruncatedDivision)
                                               : std::nullopt;
constexpr QtRounding kQtsRoundingOrLatest = kQtsRounding.value_or(QtRounding::TruncatedDivision);
#define SKIP_WHERE_QT_MEASURES()                                                      \
    if (!kQtsRounding)                                                                \
    GTEST_SKIP() << "Qt " QT_VERSION_STR " measures the window font itself (QtWorkarounds.h, 5)"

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

using sfnt_builder::Head;
using sfnt_builder::Hhea;
using sfnt_builder::Os2;
using sfnt_builder::kUseTypoMetrics;

TEST(QtRules, Os2TableTypographicOrWindowsValues) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> table;
        int expected;  // -1: the table gives nothing
    };
    const Case cases[] = {
        {"typographic when the font asks for them", Os2(kUseTypoMetrics, 800, -200, 1000, 300), 10},
        {"Windows values otherwise", Os2(0x40, 800, -200, 1000, 300), 13},
        {"typographic zeros give nothing", Os2(kUseTypoMetrics, 0, 0, 1000, 300), -1},
        {"Windows zeros give nothing", Os2(0, 800, -200, 0, 0), -1},
        {"a table short of the Windows values", Os2(0, 800, -200, 1000, 300, 77), -1},
        // 9.5 and 2.5 pixels: each rounded up before they are added.
        {"halves rounded up, each on its own", Os2(0, 0, 0, 950, 250), 13},
    };
    for (const Case& c : cases) {
        const std::optional<Extent> extent = font_tables::qt_rules::FromOs2(c.table, 10, 1000);
        EXPECT_EQ(extent ? font_tables::qt_rules::RoundedHeight(*extent) : -1, c.expected) << c.what;
    }
}

TEST(QtRules, HheaTable) {
    const auto height = [](std::vector<std::uint8_t> table, int unitsPerEm) {
        const std::optional<Extent> extent = font_tables::qt_rules::FromHhea(table, 11, unitsPerEm);
        return extent ? font_tables::qt_rules::RoundedHeight(*extent) : -1;
    };
    // DejaVu Sans: 1901 and -483 in 2048 units are 10.21 and 2.59 pixels at 11.
    EXPECT_EQ(height(Hhea(1901, -483), 2048), 13);
    EXPECT_EQ(height(Hhea(0, 0), 2048), -1);
    EXPECT_EQ(height(Hhea(1901, -483), 0), -1);
    EXPECT_EQ(height(std::vector<std::uint8_t>(9), 2048), -1);
}

// The two roundings part where the scaled value lies just below a half
// pixel: DejaVu Sans at 7 px has an ascent of 6.498 pixels, 6.5 once Qt 6.8
// has rounded it to 1/64, 6.484 once later Qt has cut it.
TEST(QtRules, EachQtsRoundingToSixtyFourths) {
    struct Case {
        const char* what;
        int ascender, descender, pixelSize;
        int rounded, truncated;  // -1: the table gives nothing
    };
    const Case cases[] = {
        {"DejaVu Sans at 7 px", 1901, -483, 7, 9, 8},
        {"DejaVu Sans at 11 px, alike", 1901, -483, 11, 13, 13},
        // At the largest size later Qt's fixed point holds values up to 1024.
        {"the largest value later Qt's fixed point holds", 1024, -200, font_tables::kMaxPixelSize,
         19584, 19584},
        {"one more: later Qt passes the table over", 1025, -200, font_tables::kMaxPixelSize, 19600,
         -1},
    };
    for (const Case& c : cases) {
        for (const auto& [rounding, expected] :
             {std::pair{QtRounding::RoundedDivision, c.rounded},
              std::pair{QtRounding::TruncatedDivision, c.truncated}}) {
            const std::optional<Extent> hhea = font_tables::qt_rules::FromHhea(
                Hhea(c.ascender, c.descender), c.pixelSize, 2048, rounding);
            const std::optional<Extent> os2 = font_tables::qt_rules::FromOs2(
                Os2(0, 0, 0, c.ascender, -c.descender), c.pixelSize, 2048, rounding);
            for (const std::optional<Extent>& extent : {hhea, os2})
                EXPECT_EQ(extent ? font_tables::qt_rules::RoundedHeight(*extent) : -1, expected)
                    << c.what << (rounding == QtRounding::RoundedDivision ? ", rounded" : ", truncated");
        }
    }
}

// --- The font file's bytes -----------------------------------------------------

// DejaVu Sans' numbers: 13 at 11 px from its Windows values, 14 from 'hhea'
// with a longer descender, so that a fall back to 'hhea' shows.
std::vector<std::uint8_t> PlainFace(std::vector<std::uint8_t> head = Head(2048),
                                    std::uint32_t version = 0x00010000) {
    return sfnt_builder::File(
        {{"head", std::move(head)}, {"OS/2", Os2(0, 1556, -492, 1901, 483)}, {"hhea", Hhea(1901, -700)}},
        version);
}

std::vector<std::uint8_t> Truncated(std::vector<std::uint8_t> file, std::size_t size) {
    file.resize(size);
    return file;
}

TEST(FontBytes, TheTablesOfAPlainSfntFileOrNothing) {
    using sfnt_builder::File;
    using sfnt_builder::Repointed;
    const std::vector<std::uint8_t> plain = PlainFace();
    const std::uint32_t end = std::uint32_t(plain.size());
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        int pixelSize;
        std::optional<int> expected;
    } cases[] = {
        {"a plain TrueType face", plain, 11, 13},
        {"an OpenType face", PlainFace(Head(2048), 0x4F54544F), 11, 13},
        {"an old Apple face", PlainFace(Head(2048), 0x74727565), 11, 13},
        {"a collection is FreeType's", PlainFace(Head(2048), 0x74746366), 11, std::nullopt},
        {"WOFF is FreeType's", PlainFace(Head(2048), 0x774F4646), 11, std::nullopt},
        {"no bytes", {}, 11, std::nullopt},
        {"shorter than the header", Truncated(plain, 11), 11, std::nullopt},
        {"directory past the end", Truncated(plain, 12 + 3 * 16 - 1), 11, std::nullopt},
        {"no tables", File({}), 11, std::nullopt},
        {"the last table cut short", Truncated(plain, plain.size() - 1), 11, 13},
        {"no 'head'", File({{"OS/2", Os2(0, 0, 0, 1901, 483)}}), 11, std::nullopt},
        {"'head' cut short", PlainFace(Head(2048, 53)), 11, std::nullopt},
        {"'head' past the end", Repointed(plain, "head", end, 54), 11, std::nullopt},
        {"'head' running past the end", Repointed(plain, "head", end - 53, 54), 11, std::nullopt},
        {"'head' at an offset that wraps", Repointed(plain, "head", 0xFFFFFFF0u, 54), 11, std::nullopt},
        {"no units per em", PlainFace(Head(0)), 11, std::nullopt},
        {"15 units per em", PlainFace(Head(15)), 11, std::nullopt},
        {"16 units per em", PlainFace(Head(16)), 1, 149},
        {"16384 units per em", PlainFace(Head(16384)), 88, 13},
        {"16385 units per em", PlainFace(Head(16385)), 88, std::nullopt},
        {"65535 units per em", PlainFace(Head(0xFFFF)), 11, std::nullopt},
        {"'OS/2' past the end: 'hhea' measures", Repointed(plain, "OS/2", end + 1, 78), 11, 14},
        {"'OS/2' running past the end: 'hhea' measures", Repointed(plain, "OS/2", end - 77, 78), 11, 14},
        {"'OS/2' of no length: 'hhea' measures", Repointed(plain, "OS/2", 60, 0), 11, 14},
        {"both past the end", Repointed(Repointed(plain, "OS/2", end, 78), "hhea", end, 36), 11,
         std::nullopt},
        {"embedded bitmaps are FreeType's",
         File({{"head", Head(2048)}, {"EBLC", std::vector<std::uint8_t>(8)}, {"OS/2", Os2(0, 0, 0, 1901, 483)}}),
         11, std::nullopt},
        {"embedded bitmaps past the end do not count",
         Repointed(File({{"head", Head(2048)}, {"EBLC", std::vector<std::uint8_t>(8)},
                         {"OS/2", Os2(0, 0, 0, 1901, 483)}}),
                   "EBLC", 0x7FFFFFFF, 8),
         11, 13},
        {"no pixels", plain, 0, std::nullopt},
        {"a negative size", plain, -11, std::nullopt},
        {"beyond the largest size", plain, font_tables::kMaxPixelSize + 1, std::nullopt},
        {"beyond the largest size, half an em high",
         File({{"head", Head(1000)}, {"OS/2", Os2(0, 0, 0, 400, 100)}}), font_tables::kMaxPixelSize + 1,
         std::nullopt},
        {"the largest size, half an em high", File({{"head", Head(1000)}, {"OS/2", Os2(0, 0, 0, 400, 100)}}),
         font_tables::kMaxPixelSize, 16384},
        // 0.8 and 0.2 em: 26213.6 and 6553.4 pixels, rounded to 26214 and 6553.
        {"exactly the tallest text height",
         File({{"head", Head(1000)}, {"OS/2", Os2(0, 0, 0, 800, 200)}}), font_tables::kMaxPixelSize, 32767},
        {"one pixel taller", File({{"head", Head(1000)}, {"OS/2", Os2(0, 0, 0, 801, 200)}}),
         font_tables::kMaxPixelSize, std::nullopt},
        {"a height below the baseline", File({{"head", Head(2048)}, {"hhea", Hhea(-700, -200)}}), 11,
         std::nullopt},
        {"a height of nothing", File({{"head", Head(2048)}, {"hhea", Hhea(1, 0)}}), 11, std::nullopt},
        // 4096 em high: 90110 pixels at 11 px, and about 2^33 in fixed point at
        // the largest size, once narrowed to -12288. Its 'hhea' must not stand in.
        {"a face 4096 em high", sfnt_builder::TallFace(), 11, std::nullopt},
        {"a face 4096 em high at the largest size", sfnt_builder::TallFace(), font_tables::kMaxPixelSize,
         std::nullopt},
        {"a face 4096 em high at 1 px", sfnt_builder::TallFace(), 1, 8192},
    };
    // The file is read by the same code as the bytes, piece by piece.
    const std::string path = std::filesystem::temp_directory_path() /
                             ("knopka-font-bytes-" + std::to_string(::getpid()) + ".ttf");
    for (const Case& c : cases) {
        EXPECT_EQ(font_tables::FontBytesTextHeight(c.file, c.pixelSize), c.expected) << c.what;
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(c.file.data()), std::streamsize(c.file.size()));
        EXPECT_EQ(font_tables::FontFileTextHeight(path, c.pixelSize), c.expected) << c.what << ", from a file";
    }
    // Nor does the fall back to FreeType, where the tables give no height,
    // measure the tall face.
    const std::vector<std::uint8_t> tall = sfnt_builder::TallFace();
    EXPECT_EQ(tall.size(), 228u);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(tall.data()), std::streamsize(tall.size()));
    EXPECT_EQ(fontconfig::FaceTextHeight(path, 0, 11), std::nullopt);
    EXPECT_EQ(fontconfig::FaceTextHeight(path, 0, font_tables::kMaxPixelSize), std::nullopt);
    std::filesystem::remove(path);
    EXPECT_EQ(font_tables::FontFileTextHeight(path, 11), std::nullopt) << "no file";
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
    SKIP_WHERE_QT_MEASURES();
    int measured = 0;
    for (const Face& face : InstalledFaces()) {
        if (face.Index != 0) continue;  // QRawFont opens the first face of a file only
        for (int pixelSize = 1; pixelSize <= 40; ++pixelSize) {
            const std::optional<int> ours =
                fontconfig::FaceTextHeight(face.Path, face.Index, pixelSize, kQtsRoundingOrLatest);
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
    SKIP_WHERE_QT_MEASURES();
    for (const char* family : {"Tahoma", "DejaVu Sans", "Sans", "Serif", "Monospace"})
        for (int pixelSize = 1; pixelSize <= 48; ++pixelSize)
            ASSERT_EQ(fontconfig::TextHeight(family, pixelSize, kQtsRoundingOrLatest),
                      QtHeightOfFamily(family, pixelSize))
                << family << " at " << pixelSize << " px";
}

// The program gives fontconfig's memory back after measuring; Qt's font
// database still finds its fonts afterwards, for an error box's text.
TEST(TextHeight, QtStillMeasuresOnceFontconfigIsReleased) {
    SKIP_WHERE_QT_MEASURES();
    const std::optional<int> before = fontconfig::TextHeight("DejaVu Serif", 53, kQtsRoundingOrLatest);
    fontconfig::ReleaseFontconfig();
    EXPECT_EQ(QtHeightOfFamily("DejaVu Serif", 53), before);
    fontconfig::ReleaseFontconfig();
    EXPECT_EQ(fontconfig::TextHeight("DejaVu Serif", 53, kQtsRoundingOrLatest), before);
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

const std::string kUrwOpenType = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const std::string kUrwType1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";

// The URW base-35 faces come as OpenType and as Type 1 files of the same
// family and style. fontconfig's best match is the OpenType file, with the
// metrics its designers set in its 'OS/2' table; Qt's database keeps the
// Type 1 file, measured by its bounding box. The window follows fontconfig:
// it is the face the font configuration names and every other program draws.
TEST(TextHeight, FollowsFontconfigWhereQtKeepsAnotherFileOfTheFamily) {
    SKIP_WHERE_QT_MEASURES();
    ASSERT_TRUE(std::filesystem::exists(kUrwOpenType) && std::filesystem::exists(kUrwType1))
        << "the fixture needs the Debian package fonts-urw-base35";
    // The two files do measure differently: the choice of file matters.
    ASSERT_NE(QtHeightOfFile(kUrwOpenType, 11), QtHeightOfFile(kUrwType1, 11));

    const FontConfiguration urw(
        "<dir>/usr/share/fonts/type1/urw-base35</dir>\n"
        "<dir>/usr/share/fonts/opentype/urw-base35</dir>\n"
        "<alias binding=\"same\"><family>Tahoma</family>"
        "<accept><family>Nimbus Sans</family></accept></alias>\n");
    ASSERT_TRUE(urw.ok());
    for (int pixelSize = 6; pixelSize <= 24; ++pixelSize)
        EXPECT_EQ(fontconfig::TextHeight("Tahoma", pixelSize, kQtsRoundingOrLatest),
                  QtHeightOfFile(kUrwOpenType, pixelSize))
            << pixelSize << " px";
}

std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Qt measures a face with embedded bitmaps by FreeType's own numbers, never
// its tables; a strike at exactly the size asked for it measures by rules
// of its own. The fixture's tables make it twice as high as FreeType does.
TEST(TextHeight, EmbeddedBitmapsMeasuredAsQtMeasuresThem) {
    SKIP_WHERE_QT_MEASURES();
    const std::string face = KNOPKA_BITMAP_FACE;
    constexpr int kStrikeSize = 10;
    const std::vector<std::uint8_t> bytes = FileBytes(face);
    ASSERT_FALSE(bytes.empty()) << face;
    // The same file without its bitmaps' index measures by its tables, and
    // Qt's measure is another: which rules apply decides the height.
    const std::optional<int> byTables =
        font_tables::FontBytesTextHeight(sfnt_builder::Repointed(bytes, "EBLC", 0, 0), 11,
                                         kQtsRoundingOrLatest);
    if (!byTables) FAIL() << "the face without its bitmaps' index gave no height";
    ASSERT_NE(*byTables, QtHeightOfFile(face, 11));

    for (int pixelSize = 1; pixelSize <= 40; ++pixelSize) {
        if (pixelSize == kStrikeSize)
            EXPECT_EQ(fontconfig::FaceTextHeight(face, 0, pixelSize), std::nullopt);
        else
            EXPECT_EQ(fontconfig::FaceTextHeight(face, 0, pixelSize, kQtsRoundingOrLatest),
                      QtHeightOfFile(face, pixelSize))
                << pixelSize << " px";
    }
    // Matched by fontconfig for the window font, in a configuration of its own.
    const std::string folder = std::filesystem::path(face).parent_path();
    const FontConfiguration fixture("<dir>" + folder + "</dir>\n"
                                    "<alias binding=\"same\"><family>Tahoma</family>"
                                    "<accept><family>Knopka Bitmap Fixture</family></accept></alias>\n");
    ASSERT_TRUE(fixture.ok());
    EXPECT_EQ(fontconfig::TextHeight("Tahoma", 11, kQtsRoundingOrLatest), QtHeightOfFile(face, 11));
    EXPECT_EQ(fontconfig::TextHeight("Tahoma", kStrikeSize), std::nullopt);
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
