// The text height of a face read from the bytes of its font file: the
// 'head', 'OS/2' and 'hhea' tables of a plain sfnt file (TrueType or
// OpenType), by Qt 6's rules. Knows neither fontconfig, FreeType nor Qt, so
// that it can be fed any bytes at all: font files come from outside. The
// file and the bytes are read by the same code; only the reads differ.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace font_tables {

// The tallest text height and the largest pixel size measured. The window is
// scaled by the height, and X11 sizes are 16-bit: a taller "0" than this
// cannot be a window font's, whatever the file says.
constexpr int kMaxTextHeight = 32767;
constexpr int kMaxPixelSize = 32767;

// How Qt's font engine takes a table's values to its fixed point, 1/64
// pixel; the pixels are rounded from there the same way. Qt 6.4 to 6.8
// multiply in fixed point and round the one division to the nearest 1/64
// (RoundedDivision). Later Qt, measured on 6.11, divides in floating point
// and cuts the fraction off, and passes over a table whose values could not
// be held in its fixed point at that size (TruncatedDivision): up to a pixel
// less, as DejaVu Sans at 7 px, 8 where Qt 6.8 makes it 9.
enum class QtRounding { RoundedDivision, TruncatedDivision };

// The height in whole pixels at `pixelSize` of the one face of a plain sfnt
// file given as bytes; a table that lies past their end counts as missing.
// Nothing where the bytes are no such file, where Qt takes the height from
// FreeType instead (embedded bitmaps, neither table with data, a collection,
// a Type 1 or WOFF file), or where the result is no text height: not in
// 1..kMaxTextHeight.
std::optional<int> FontBytesTextHeight(std::span<const std::uint8_t> file, int pixelSize,
                                       QtRounding rounding = QtRounding::RoundedDivision);

// The same for a font file, read piece by piece: only the directory and the
// tables asked for are read, nothing is mapped. Nothing as well when the
// file cannot be read.
std::optional<int> FontFileTextHeight(const std::string& path, int pixelSize,
                                      QtRounding rounding = QtRounding::RoundedDivision);

// A height that a window can be scaled by, or nothing.
std::optional<int> AsTextHeight(long long height);

// Qt 6's rules for a scalable face, one table at a time. Ascent and descent
// are kept in Qt's fixed point, 1/64 pixel, until they are rounded; 64 bits
// hold them for any table value at any pixel size up to kMaxPixelSize.
namespace qt_rules {

struct Extent {
    long long Ascent = 0;
    long long Descent = 0;
};

// From the 'hhea' table: its ascender and descender, when not both zero.
// Nothing as well for no units, or a pixel size not above 0 or above kMaxPixelSize.
std::optional<Extent> FromHhea(std::span<const std::uint8_t> hhea, double pixelSize,
                               int unitsPerEm, QtRounding rounding = QtRounding::RoundedDivision);

// From the 'OS/2' table: the typographic values when the font asks for them
// (USE_TYPO_METRICS), else the Windows ones; they win over 'hhea'.
std::optional<Extent> FromOs2(std::span<const std::uint8_t> os2, double pixelSize,
                              int unitsPerEm, QtRounding rounding = QtRounding::RoundedDivision);

// Each rounded to the nearest pixel, halves up, then added.
long long RoundedHeight(Extent extent);

}  // namespace qt_rules
}  // namespace font_tables
