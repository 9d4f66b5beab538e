#include "backend/fontconfig/TextHeight.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace fontconfig {

namespace qt_rules = font_tables::qt_rules;
using font_tables::AsTextHeight;
using font_tables::FontFileTextHeight;
using font_tables::kMaxPixelSize;
using font_tables::QtRounding;

namespace {

using qt_rules::Extent;

struct FaceFile {
    std::string Path;
    int Index = 0;
    std::string Family;  // the face's own family name, its first if it has several
};

// fontconfig's best match for the family at this size, after the system's
// and the user's substitution rules, as any fontconfig client asks for it.
// Where one style of a family comes in several files (the URW base-35 faces
// as OpenType and as Type 1), Qt's database may keep another file than this
// and measure a pixel or two more; the window follows fontconfig, whose
// choice is the face the configuration names and other programs draw.
std::optional<FaceFile> BestMatch(const std::string& family, int pixelSize) {
    // The current configuration, or the default one loaded now; held for the
    // match and given back. Not FcInit: fontconfig 2.17 loses 4,043 bytes at
    // each FcInit once it is initialised, and a start matches more than once.
    std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config(FcConfigReference(nullptr),
                                                                 FcConfigDestroy);
    if (!config) return std::nullopt;
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(),
                                                                     FcPatternDestroy);
    if (!pattern) return std::nullopt;
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddDouble(pattern.get(), FC_PIXEL_SIZE, pixelSize);
    FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> match(
        FcFontMatch(config.get(), pattern.get(), &result), FcPatternDestroy);
    if (!match) return std::nullopt;
    FcChar8* file = nullptr;
    FaceFile face;
    if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
    face.Path = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &face.Index);
    FcChar8* name = nullptr;
    if (FcPatternGetString(match.get(), FC_FAMILY, 0, &name) == FcResultMatch)
        face.Family = reinterpret_cast<const char*>(name);
    return face;
}

class FreeTypeFace {
public:
    explicit FreeTypeFace(const FaceFile& file) {
        if (FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            return;
        }
        if (FT_New_Face(library_, file.Path.c_str(), file.Index, &face_) != 0) face_ = nullptr;
    }
    ~FreeTypeFace() {
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;

    FT_Face get() const { return face_; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

std::vector<std::uint8_t> SfntTable(FT_Face face, FT_ULong tag) {
    FT_ULong length = 0;
    if (!FT_IS_SFNT(face) || FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0) return {};
    std::vector<std::uint8_t> table(length);
    if (FT_Load_Sfnt_Table(face, tag, 0, table.data(), &length) != 0) return {};
    return table;
}

bool HasSfntTable(FT_Face face, FT_ULong tag) {
    FT_ULong length = 0;
    return FT_IS_SFNT(face) && FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) == 0 &&
           length > 0;
}

// Qt sizes a scalable face as FreeType does at 72 DPI, in 1/64 pixel.
int FixedPixelSize(int pixelSize) { return int(std::lround(pixelSize * 64.0)); }

// A strike of embedded bitmaps at exactly this size would set the metrics
// through a FreeType trick of Qt's own; Qt measures such a face itself.
bool HasStrikeAt(FT_Face face, int fixedSize) {
    for (int i = 0; i < face->num_fixed_sizes; ++i)
        if (face->available_sizes[i].x_ppem == fixedSize &&
            face->available_sizes[i].y_ppem == fixedSize)
            return true;
    return false;
}

// FreeType's own scaled ascender and descender, the starting point of Qt's.
std::optional<Extent> FromFreeType(FT_Face face, int fixedSize) {
    if (FT_Set_Char_Size(face, fixedSize, fixedSize, 0, 0) != 0) return std::nullopt;
    return Extent{face->size->metrics.ascender, -face->size->metrics.descender};
}

// The order of Qt 6's font engine: FreeType's numbers, overridden by
// 'hhea', in turn overridden by 'OS/2'; the tables are skipped for faces
// with embedded bitmaps.
std::optional<int> FreeTypeHeight(FT_Face face, int pixelSize, QtRounding rounding) {
    if (!FT_IS_SCALABLE(face)) return std::nullopt;
    const int fixedSize = FixedPixelSize(pixelSize);
    if (HasStrikeAt(face, fixedSize)) return std::nullopt;
    const bool embeddedBitmaps = HasSfntTable(face, FT_MAKE_TAG('E', 'B', 'L', 'C')) ||
                                 HasSfntTable(face, FT_MAKE_TAG('C', 'B', 'L', 'C')) ||
                                 HasSfntTable(face, FT_MAKE_TAG('b', 'd', 'a', 't'));
    if (!embeddedBitmaps) {
        const int unitsPerEm = face->units_per_EM;
        if (auto os2 = qt_rules::FromOs2(SfntTable(face, FT_MAKE_TAG('O', 'S', '/', '2')),
                                         pixelSize, unitsPerEm, rounding))
            return AsTextHeight(qt_rules::RoundedHeight(*os2));
        if (auto hhea = qt_rules::FromHhea(SfntTable(face, FT_MAKE_TAG('h', 'h', 'e', 'a')),
                                           pixelSize, unitsPerEm, rounding))
            return AsTextHeight(qt_rules::RoundedHeight(*hhea));
    }
    if (auto own = FromFreeType(face, fixedSize)) return AsTextHeight(qt_rules::RoundedHeight(*own));
    return std::nullopt;
}

// From 'OS/2' or 'hhea' as Qt does; a collection's face is FreeType's.
std::optional<int> TablesHeight(const FaceFile& file, int pixelSize, QtRounding rounding) {
    if (file.Index != 0) return std::nullopt;
    return FontFileTextHeight(file.Path, pixelSize, rounding);
}

}  // namespace

std::optional<int> FaceTextHeight(const std::string& path, int index, int pixelSize,
                                  QtRounding rounding) {
    if (pixelSize <= 0 || pixelSize > kMaxPixelSize) return std::nullopt;
    const FaceFile file{path, index, {}};
    if (auto height = TablesHeight(file, pixelSize, rounding)) return height;
    const FreeTypeFace face(file);
    if (!face.get()) return std::nullopt;
    return FreeTypeHeight(face.get(), pixelSize, rounding);
}

std::optional<int> TextHeight(const std::string& family, int pixelSize, QtRounding rounding) {
    if (pixelSize <= 0 || pixelSize > kMaxPixelSize) return std::nullopt;
    const std::optional<FaceFile> file = BestMatch(family, pixelSize);
    if (!file) return std::nullopt;
    return FaceTextHeight(file->Path, file->Index, pixelSize, rounding);
}

std::optional<std::string> MatchedFamily(const std::string& family, int pixelSize) {
    const std::optional<FaceFile> file = BestMatch(family, pixelSize);
    if (!file || file->Family.empty()) return std::nullopt;
    return file->Family;
}

void ReleaseFontconfig() {
    FcFini();
    // The configuration's many small blocks lie inside the heap, where
    // freeing them keeps their pages; trimming hands the whole pages back.
    malloc_trim(0);
}

}  // namespace fontconfig
