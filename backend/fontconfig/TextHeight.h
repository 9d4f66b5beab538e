// The height of a font's text measured straight from fontconfig and the
// font file, without Qt's font database: the same number Qt's QFontMetrics
// gives (ascent plus descent, each rounded) for the face fontconfig matches
// best. The tables are read straight from the file; FreeType opens only the
// faces whose height Qt takes from FreeType. Knows no Qt types.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace fontconfig {

// Ascent plus descent in whole pixels of `family` at `pixelSize` pixels, in
// the face fontconfig matches best. Nothing when fontconfig matches no face,
// the face cannot be opened, or it is a face of bitmap strikes only, whose
// size Qt chooses by rules of its own.
std::optional<int> TextHeight(const std::string& family, int pixelSize);

// The same for one face of one font file, by Qt's rules; nothing when the
// file does not open or Qt would measure the face by rules of its own.
std::optional<int> FaceTextHeight(const std::string& path, int index, int pixelSize);

// The family name of the face that TextHeight measures for `family` at
// `pixelSize`, for drawing text in that same face; nothing without a match.
std::optional<std::string> MatchedFamily(const std::string& family, int pixelSize);

// Gives back fontconfig's configuration and caches once nothing needs them;
// the next fontconfig client, Qt's font database among them, loads them anew.
void ReleaseFontconfig();

// Qt 6's rules for a scalable face, one table at a time. Ascent and descent
// are kept in Qt's fixed point, 1/64 pixel, until they are rounded.
namespace qt_rules {

struct Extent {
    int Ascent = 0;
    int Descent = 0;
};

// From the 'hhea' table: its ascender and descender, when not both zero.
std::optional<Extent> FromHhea(std::span<const std::uint8_t> hhea, double pixelSize,
                               int unitsPerEm);

// From the 'OS/2' table: the typographic values when the font asks for them
// (USE_TYPO_METRICS), else the Windows ones; they win over 'hhea'.
std::optional<Extent> FromOs2(std::span<const std::uint8_t> os2, double pixelSize,
                              int unitsPerEm);

// Each rounded to the nearest pixel, halves up, then added.
int RoundedHeight(Extent extent);

}  // namespace qt_rules
}  // namespace fontconfig
