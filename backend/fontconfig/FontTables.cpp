#include "backend/fontconfig/FontTables.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace font_tables {
namespace {

std::uint32_t BigEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
           std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

std::int32_t BigEndian16(std::span<const std::uint8_t> table, std::size_t at, bool isSigned) {
    const std::uint32_t value = std::uint32_t(table[at]) << 8 | table[at + 1];
    return isSigned ? std::int16_t(value) : std::int32_t(value);
}

constexpr std::uint32_t Tag(const char (&name)[5]) {
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

bool MeasurableSize(double pixelSize) { return pixelSize > 0 && pixelSize <= kMaxPixelSize; }

}  // namespace

namespace qt_rules {
namespace {

// Font units to 1/64 pixel as Qt 6.4 does it: the product goes to fixed
// point with its fraction cut off, then one fixed-point division rounds
// to the nearest 1/64, halves away from zero. At most 65535 units at
// kMaxPixelSize with one unit per em: about 2^47, far inside 64 bits.
long long ToFixed(std::int32_t fontUnits, double pixelSize, int unitsPerEm) {
    const long long dividend = std::llabs((long long)(fontUnits * pixelSize * 64.0));
    const long long divisor = 64LL * unitsPerEm;
    const long long magnitude = ((dividend << 6) + (divisor >> 1)) / divisor;
    return fontUnits < 0 ? -magnitude : magnitude;
}

// Font units to 1/64 pixel as later Qt does it: the scaled value in floating
// point, its fraction in 1/64 cut off towards zero.
long long ToFixedTruncated(std::int32_t fontUnits, double pixelSize, int unitsPerEm) {
    const double pixels = fontUnits * pixelSize / double(unitsPerEm);
    return (long long)(pixels * 64.0);
}

long long ToFixed(std::int32_t fontUnits, double pixelSize, int unitsPerEm, QtRounding rounding) {
    return rounding == QtRounding::RoundedDivision
               ? ToFixed(fontUnits, pixelSize, unitsPerEm)
               : ToFixedTruncated(fontUnits, pixelSize, unitsPerEm);
}

// Later Qt passes over a table with a value its fixed point (an int of
// 1/64 pixel) cannot hold at this size; only values above the limit count,
// as Qt compares them.
bool TooLargeForQt(std::initializer_list<std::int32_t> values, double pixelSize,
                   QtRounding rounding) {
    if (rounding == QtRounding::RoundedDivision) return false;
    const double limit = double(std::numeric_limits<int>::max()) / (pixelSize * 64.0);
    return std::any_of(values.begin(), values.end(), [&](std::int32_t v) { return v > limit; });
}

// Qt's rounding of a fixed-point number to whole pixels, halves up; the Qt
// backend measures with these rules only on the Qt versions they were
// measured on (backend/qt/QtWorkarounds.h).
long long RoundFixed(long long fixed) { return (fixed + 32) >> 6; }

}  // namespace

std::optional<Extent> FromHhea(std::span<const std::uint8_t> hhea, double pixelSize,
                               int unitsPerEm, QtRounding rounding) {
    if (hhea.size() < 10 || unitsPerEm <= 0 || !MeasurableSize(pixelSize)) return std::nullopt;
    const std::int32_t ascender = BigEndian16(hhea, 4, true);
    const std::int32_t descender = BigEndian16(hhea, 6, true);
    const std::int32_t lineGap = BigEndian16(hhea, 8, true);
    if (ascender == 0 && descender == 0) return std::nullopt;  // no data in it
    if (TooLargeForQt({ascender, descender, lineGap}, pixelSize, rounding)) return std::nullopt;
    return Extent{ToFixed(ascender, pixelSize, unitsPerEm, rounding),
                  -ToFixed(descender, pixelSize, unitsPerEm, rounding)};
}

std::optional<Extent> FromOs2(std::span<const std::uint8_t> os2, double pixelSize,
                              int unitsPerEm, QtRounding rounding) {
    if (os2.size() < 78 || unitsPerEm <= 0 || !MeasurableSize(pixelSize)) return std::nullopt;
    constexpr std::int32_t kUseTypoMetrics = 0x80;
    const std::int32_t selection = BigEndian16(os2, 62, false);
    if (selection & kUseTypoMetrics) {
        const std::int32_t ascender = BigEndian16(os2, 68, true);
        const std::int32_t descender = BigEndian16(os2, 70, true);
        const std::int32_t lineGap = BigEndian16(os2, 72, true);
        if (ascender == 0 && descender == 0) return std::nullopt;
        if (TooLargeForQt({ascender, descender, lineGap}, pixelSize, rounding)) return std::nullopt;
        return Extent{ToFixed(ascender, pixelSize, unitsPerEm, rounding),
                      -ToFixed(descender, pixelSize, unitsPerEm, rounding)};
    }
    const std::int32_t ascent = BigEndian16(os2, 74, false);
    const std::int32_t descent = BigEndian16(os2, 76, false);  // positive below the baseline
    if (ascent == 0 && descent == 0) return std::nullopt;
    if (TooLargeForQt({ascent, descent}, pixelSize, rounding)) return std::nullopt;
    return Extent{ToFixed(ascent, pixelSize, unitsPerEm, rounding),
                  ToFixed(descent, pixelSize, unitsPerEm, rounding)};
}

long long RoundedHeight(Extent extent) { return RoundFixed(extent.Ascent) + RoundFixed(extent.Descent); }

}  // namespace qt_rules

std::optional<int> AsTextHeight(long long height) {
    if (height < 1 || height > kMaxTextHeight) return std::nullopt;
    return int(height);
}

namespace {

// The bytes of a font file, read where they are asked for.
class FontBytes {
public:
    virtual ~FontBytes() = default;
    virtual std::size_t Size() const = 0;
    // `size` bytes at `offset`, which the caller keeps inside Size().
    virtual std::vector<std::uint8_t> Read(std::size_t offset, std::size_t size) const = 0;
};

class SpanBytes : public FontBytes {
public:
    explicit SpanBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t Size() const override { return bytes_.size(); }
    std::vector<std::uint8_t> Read(std::size_t offset, std::size_t size) const override {
        const auto from = bytes_.subspan(offset, size);
        return {from.begin(), from.end()};
    }

private:
    std::span<const std::uint8_t> bytes_;
};

// Read with pread, the directory and the few tables asked for, nothing
// mapped: a mapping's pages (or a library's, HarfBuzz's or FreeType's) would
// raise the program's resident memory for three numbers. Empty when the
// file cannot be read; a read that comes short reads as nothing.
class FileBytes : public FontBytes {
public:
    explicit FileBytes(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat status {};
        if (fd_ >= 0 && ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode))
            size_ = std::size_t(status.st_size);
    }
    ~FileBytes() override {
        if (fd_ >= 0) ::close(fd_);
    }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    std::size_t Size() const override { return size_; }
    std::vector<std::uint8_t> Read(std::size_t offset, std::size_t size) const override {
        std::vector<std::uint8_t> bytes(size);
        if (::pread(fd_, bytes.data(), size, off_t(offset)) != ssize_t(size)) return {};
        return bytes;
    }

private:
    int fd_;
    std::size_t size_ = 0;
};

// The table directory of a single-font sfnt file. A table counts only when
// it lies whole inside the file, as FreeType, which Qt measures through,
// drops a directory entry that points past the end.
class SfntFile {
public:
    explicit SfntFile(const FontBytes& bytes) : bytes_(bytes) {
        if (bytes.Size() < 12) return;
        const std::vector<std::uint8_t> header = bytes.Read(0, 12);
        if (header.size() < 12) return;
        const std::uint32_t version = BigEndian32(header, 0);
        // Collections, WOFF and Type 1 files are FreeType's to read.
        if (version != 0x00010000 && version != Tag("OTTO") && version != Tag("true")) return;
        const std::size_t count = std::size_t(header[4]) << 8 | header[5];
        if (12 + count * 16 <= bytes.Size()) directory_ = bytes.Read(12, count * 16);
    }

    bool Readable() const { return !directory_.empty(); }

    bool Has(std::uint32_t tag) const { return Find(tag).has_value(); }

    // The table's bytes, at most 64 KiB of them (the rules read fewer than
    // a hundred); empty if the file has none inside it.
    std::vector<std::uint8_t> Table(std::uint32_t tag) const {
        const std::optional<Entry> entry = Find(tag);
        if (!entry) return {};
        return bytes_.Read(entry->Offset, std::min<std::size_t>(entry->Length, 1 << 16));
    }

private:
    struct Entry {
        std::size_t Offset, Length;
    };

    // The first entry of the tag that lies inside the file.
    std::optional<Entry> Find(std::uint32_t tag) const {
        const std::span<const std::uint8_t> directory(directory_);
        for (std::size_t at = 0; at + 16 <= directory.size(); at += 16) {
            if (BigEndian32(directory, at) != tag) continue;
            const Entry entry{BigEndian32(directory, at + 8), BigEndian32(directory, at + 12)};
            if (entry.Length > 0 && entry.Offset <= bytes_.Size() &&
                entry.Length <= bytes_.Size() - entry.Offset)
                return entry;
        }
        return std::nullopt;
    }

    const FontBytes& bytes_;
    std::vector<std::uint8_t> directory_;
};

std::optional<int> SfntTextHeight(const FontBytes& file, int pixelSize, QtRounding rounding) {
    if (!MeasurableSize(pixelSize)) return std::nullopt;
    const SfntFile tables(file);
    if (!tables.Readable()) return std::nullopt;
    const std::vector<std::uint8_t> head = tables.Table(Tag("head"));
    if (head.size() < 54) return std::nullopt;
    const int unitsPerEm = head[18] << 8 | head[19];
    if (unitsPerEm < 16 || unitsPerEm > 16384) return std::nullopt;  // FreeType refuses it
    for (std::uint32_t bitmaps : {Tag("EBLC"), Tag("CBLC"), Tag("bdat"), Tag("sbix")})
        if (tables.Has(bitmaps)) return std::nullopt;
    if (auto os2 = qt_rules::FromOs2(tables.Table(Tag("OS/2")), pixelSize, unitsPerEm, rounding))
        return AsTextHeight(qt_rules::RoundedHeight(*os2));
    if (auto hhea = qt_rules::FromHhea(tables.Table(Tag("hhea")), pixelSize, unitsPerEm, rounding))
        return AsTextHeight(qt_rules::RoundedHeight(*hhea));
    return std::nullopt;
}

}  // namespace

std::optional<int> FontBytesTextHeight(std::span<const std::uint8_t> file, int pixelSize,
                                       QtRounding rounding) {
    return SfntTextHeight(SpanBytes(file), pixelSize, rounding);
}

std::optional<int> FontFileTextHeight(const std::string& path, int pixelSize,
                                      QtRounding rounding) {
    return SfntTextHeight(FileBytes(path), pixelSize, rounding);
}

}  // namespace font_tables
