#include "backend/fontconfig/TextHeight.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace fontconfig {
namespace qt_rules {
namespace {

std::int32_t BigEndian16(std::span<const std::uint8_t> table, std::size_t at, bool isSigned) {
    const std::uint32_t value = std::uint32_t(table[at]) << 8 | table[at + 1];
    return isSigned ? std::int16_t(value) : std::int32_t(value);
}

// Font units to 1/64 pixel as Qt 6.4 does it: the product goes to fixed
// point with its fraction cut off, then one fixed-point division rounds
// to the nearest 1/64, halves away from zero.
int ToFixed(std::int32_t fontUnits, double pixelSize, int unitsPerEm) {
    const long long dividend = std::llabs((long long)(fontUnits * pixelSize * 64.0));
    const long long divisor = 64LL * unitsPerEm;
    const int magnitude = int(((dividend << 6) + (divisor >> 1)) / divisor);
    return fontUnits < 0 ? -magnitude : magnitude;
}

// Qt 6.4's rounding of a fixed-point number to whole pixels; the Qt backend
// measures with these rules only on that Qt (backend/qt/Qt64Workarounds.h).
int RoundFixed(int fixed) { return (fixed + 32) >> 6; }

}  // namespace

std::optional<Extent> FromHhea(std::span<const std::uint8_t> hhea, double pixelSize,
                               int unitsPerEm) {
    if (hhea.size() < 10 || unitsPerEm <= 0) return std::nullopt;
    const std::int32_t ascender = BigEndian16(hhea, 4, true);
    const std::int32_t descender = BigEndian16(hhea, 6, true);
    if (ascender == 0 && descender == 0) return std::nullopt;  // no data in it
    return Extent{ToFixed(ascender, pixelSize, unitsPerEm), -ToFixed(descender, pixelSize, unitsPerEm)};
}

std::optional<Extent> FromOs2(std::span<const std::uint8_t> os2, double pixelSize,
                              int unitsPerEm) {
    if (os2.size() < 78 || unitsPerEm <= 0) return std::nullopt;
    constexpr std::int32_t UseTypoMetrics = 0x80;
    const std::int32_t selection = BigEndian16(os2, 62, false);
    if (selection & UseTypoMetrics) {
        const std::int32_t ascender = BigEndian16(os2, 68, true);
        const std::int32_t descender = BigEndian16(os2, 70, true);
        if (ascender == 0 && descender == 0) return std::nullopt;
        return Extent{ToFixed(ascender, pixelSize, unitsPerEm), -ToFixed(descender, pixelSize, unitsPerEm)};
    }
    const std::int32_t ascent = BigEndian16(os2, 74, false);
    const std::int32_t descent = BigEndian16(os2, 76, false);  // positive below the baseline
    if (ascent == 0 && descent == 0) return std::nullopt;
    return Extent{ToFixed(ascent, pixelSize, unitsPerEm), ToFixed(descent, pixelSize, unitsPerEm)};
}

int RoundedHeight(Extent extent) { return RoundFixed(extent.Ascent) + RoundFixed(extent.Descent); }

}  // namespace qt_rules

namespace {

using qt_rules::Extent;

struct FaceFile {
    std::string Path;
    int Index = 0;
};

// fontconfig's best match for the family at this size, after the system's
// and the user's substitution rules, as any fontconfig client asks for it.
// Where one style of a family comes in several files (the URW base-35 faces
// as OpenType and as Type 1), Qt's database may keep another file than this
// and measure a pixel or two more; the window follows fontconfig, whose
// choice is the face the configuration names and other programs draw.
std::optional<FaceFile> BestMatch(const std::string& family, int pixelSize) {
    if (!FcInit()) return std::nullopt;  // the current configuration, or the default one
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(),
                                                                     FcPatternDestroy);
    if (!pattern) return std::nullopt;
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddDouble(pattern.get(), FC_PIXEL_SIZE, pixelSize);
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> match(
        FcFontMatch(nullptr, pattern.get(), &result), FcPatternDestroy);
    if (!match) return std::nullopt;
    FcChar8* file = nullptr;
    FaceFile face;
    if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
    face.Path = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &face.Index);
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
    return Extent{int(face->size->metrics.ascender), int(-face->size->metrics.descender)};
}

// The order of Qt 6's font engine: FreeType's numbers, overridden by
// 'hhea', in turn overridden by 'OS/2'; the tables are skipped for faces
// with embedded bitmaps.
std::optional<int> FreeTypeHeight(FT_Face face, int pixelSize) {
    if (!FT_IS_SCALABLE(face)) return std::nullopt;
    const int fixedSize = FixedPixelSize(pixelSize);
    if (HasStrikeAt(face, fixedSize)) return std::nullopt;
    const bool embeddedBitmaps = HasSfntTable(face, FT_MAKE_TAG('E', 'B', 'L', 'C')) ||
                                 HasSfntTable(face, FT_MAKE_TAG('C', 'B', 'L', 'C')) ||
                                 HasSfntTable(face, FT_MAKE_TAG('b', 'd', 'a', 't'));
    if (!embeddedBitmaps) {
        const int unitsPerEm = face->units_per_EM;
        if (auto os2 = qt_rules::FromOs2(SfntTable(face, FT_MAKE_TAG('O', 'S', '/', '2')),
                                         pixelSize, unitsPerEm))
            return qt_rules::RoundedHeight(*os2);
        if (auto hhea = qt_rules::FromHhea(SfntTable(face, FT_MAKE_TAG('h', 'h', 'e', 'a')),
                                           pixelSize, unitsPerEm))
            return qt_rules::RoundedHeight(*hhea);
    }
    if (auto own = FromFreeType(face, fixedSize)) return qt_rules::RoundedHeight(*own);
    return std::nullopt;
}

constexpr std::uint32_t Tag(const char (&name)[5]) {
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

std::uint32_t BigEndian32(const std::uint8_t* bytes) {
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
           std::uint32_t(bytes[2]) << 8 | bytes[3];
}

// The tables of a single-font sfnt file (TrueType or OpenType), read with
// pread: the directory and the few tables asked for, nothing mapped. A
// library that reads them (HarfBuzz, FreeType) would keep a few hundred KiB
// of its own pages resident for the life of the program, for three numbers.
class SfntTables {
public:
    explicit SfntTables(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        std::uint8_t header[12];
        if (!Read(0, header, sizeof header)) return;
        const std::uint32_t version = BigEndian32(header);
        // Collections, WOFF and Type 1 files are FreeType's to read.
        if (version != 0x00010000 && version != Tag("OTTO") && version != Tag("true")) return;
        const int count = header[4] << 8 | header[5];
        directory_.resize(std::size_t(count) * 16);
        if (!Read(12, directory_.data(), directory_.size())) directory_.clear();
    }
    ~SfntTables() {
        if (fd_ >= 0) ::close(fd_);
    }
    SfntTables(const SfntTables&) = delete;
    SfntTables& operator=(const SfntTables&) = delete;

    bool Readable() const { return !directory_.empty(); }

    bool Has(std::uint32_t tag) const { return Find(tag) != nullptr; }

    std::vector<std::uint8_t> Table(std::uint32_t tag) const {
        const std::uint8_t* record = Find(tag);
        if (!record) return {};
        std::vector<std::uint8_t> table(std::min<std::uint32_t>(BigEndian32(record + 12), 1 << 16));
        if (!Read(BigEndian32(record + 8), table.data(), table.size())) return {};
        return table;
    }

private:
    const std::uint8_t* Find(std::uint32_t tag) const {
        for (std::size_t at = 0; at + 16 <= directory_.size(); at += 16)
            if (BigEndian32(&directory_[at]) == tag && BigEndian32(&directory_[at + 12]) > 0)
                return &directory_[at];
        return nullptr;
    }

    bool Read(std::uint32_t offset, std::uint8_t* into, std::size_t size) const {
        return fd_ >= 0 && ::pread(fd_, into, size, off_t(offset)) == ssize_t(size);
    }

    int fd_;
    std::vector<std::uint8_t> directory_;
};

// From 'OS/2' or 'hhea' as Qt does; nothing where Qt would need FreeType's
// own numbers or the file is not one plain sfnt font: embedded bitmaps,
// neither table with data, a collection's face, a Type 1 or WOFF file.
std::optional<int> TablesHeight(const FaceFile& file, int pixelSize) {
    if (file.Index != 0) return std::nullopt;
    const SfntTables tables(file.Path);
    if (!tables.Readable()) return std::nullopt;
    const std::vector<std::uint8_t> head = tables.Table(Tag("head"));
    if (head.size() < 54) return std::nullopt;
    const int unitsPerEm = head[18] << 8 | head[19];
    if (unitsPerEm < 16 || unitsPerEm > 16384) return std::nullopt;  // FreeType refuses it
    for (std::uint32_t bitmaps : {Tag("EBLC"), Tag("CBLC"), Tag("bdat"), Tag("sbix")})
        if (tables.Has(bitmaps)) return std::nullopt;
    if (auto os2 = qt_rules::FromOs2(tables.Table(Tag("OS/2")), pixelSize, unitsPerEm))
        return qt_rules::RoundedHeight(*os2);
    if (auto hhea = qt_rules::FromHhea(tables.Table(Tag("hhea")), pixelSize, unitsPerEm))
        return qt_rules::RoundedHeight(*hhea);
    return std::nullopt;
}

}  // namespace

std::optional<int> FaceTextHeight(const std::string& path, int index, int pixelSize) {
    if (pixelSize <= 0) return std::nullopt;
    const FaceFile file{path, index};
    if (auto height = TablesHeight(file, pixelSize)) return height;
    const FreeTypeFace face(file);
    if (!face.get()) return std::nullopt;
    return FreeTypeHeight(face.get(), pixelSize);
}

std::optional<int> TextHeight(const std::string& family, int pixelSize) {
    if (pixelSize <= 0) return std::nullopt;
    const std::optional<FaceFile> file = BestMatch(family, pixelSize);
    if (!file) return std::nullopt;
    return FaceTextHeight(file->Path, file->Index, pixelSize);
}

void ReleaseFontconfig() {
    FcFini();
    // The configuration's many small blocks lie inside the heap, where
    // freeing them keeps their pages; trimming hands the whole pages back.
    malloc_trim(0);
}

}  // namespace fontconfig
