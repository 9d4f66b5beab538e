// The height of a font's text measured straight from fontconfig and the
// font file, without Qt's font database: the same number Qt's QFontMetrics
// gives (ascent plus descent, each rounded) for the face fontconfig matches
// best. The tables are read straight from the file (FontTables.h); FreeType
// opens only the faces whose height Qt takes from FreeType. Knows no Qt types.
#pragma once

#include <optional>
#include <string>

#include "backend/fontconfig/FontTables.h"

namespace fontconfig {

// Ascent plus descent in whole pixels of `family` at `pixelSize` pixels, in
// the face fontconfig matches best. Nothing when fontconfig matches no face,
// the face cannot be opened, or it is a face of bitmap strikes only, whose
// size Qt chooses by rules of its own. Nothing as well for a pixel size
// outside 1..font_tables::kMaxPixelSize, and where the face's height is no text height
// (FontBytesTextHeight): the caller measures otherwise or refuses the font.
// `rounding` is that of the Qt whose measure the number stands in for.
std::optional<int> TextHeight(const std::string& family, int pixelSize,
                              font_tables::QtRounding rounding = font_tables::QtRounding::RoundedDivision);

// The same for one face of one font file, by Qt's rules; nothing when the
// file does not open or Qt would measure the face by rules of its own.
std::optional<int> FaceTextHeight(const std::string& path, int index, int pixelSize,
                                  font_tables::QtRounding rounding = font_tables::QtRounding::RoundedDivision);

// The family name of the face that TextHeight measures for `family` at
// `pixelSize`, for drawing text in that same face; nothing without a match.
std::optional<std::string> MatchedFamily(const std::string& family, int pixelSize);

// Gives back fontconfig's configuration and caches once nothing needs them;
// the next fontconfig client, Qt's font database among them, loads them anew.
void ReleaseFontconfig();

}  // namespace fontconfig
