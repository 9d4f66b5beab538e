// A font file's bytes measured as the window font's would be, at the sizes
// that matter (the smallest, the window's, the largest), and the bytes read
// as an 'OS/2' and an 'hhea' table of any units per em. Stops when a height
// is returned that no window can take or an extent passes the rules' bound;
// AddressSanitizer and UBSan see reads past the bytes and overflows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "backend/fontconfig/FontTables.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

// Any 16-bit value at the largest size and one unit per em, in 1/64 pixel,
// rounded up: what the rules promise an extent never passes, so that
// rounding and adding two of them stays far inside 64 bits.
constexpr long long kLargestExtent = 65536LL * font_tables::kMaxPixelSize * 64;

void RequireBounded(const font_tables::qt_rules::Extent& extent) {
    Require(std::llabs(extent.Ascent) <= kLargestExtent && std::llabs(extent.Descent) <= kLargestExtent);
    font_tables::qt_rules::RoundedHeight(extent);  // UBSan sees an overflow here
}

constexpr int kPixelSizes[] = {1, 11, 14, font_tables::kMaxPixelSize};

// Any 16-bit value may stand in 'head': the reader refuses most, the rules
// must hold for all.
constexpr int kUnitsPerEm[] = {1, 16, 2048, 0xFFFF};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    for (font_tables::QtRounding rounding :
         {font_tables::QtRounding::RoundedDivision, font_tables::QtRounding::TruncatedDivision}) {
        for (int pixelSize : kPixelSizes) {
            if (const std::optional<int> height =
                    font_tables::FontBytesTextHeight(bytes, pixelSize, rounding))
                Require(*height >= 1 && *height <= font_tables::kMaxTextHeight);
            for (int unitsPerEm : kUnitsPerEm) {
                if (auto os2 = font_tables::qt_rules::FromOs2(bytes, pixelSize, unitsPerEm, rounding))
                    RequireBounded(*os2);
                if (auto hhea = font_tables::qt_rules::FromHhea(bytes, pixelSize, unitsPerEm, rounding))
                    RequireBounded(*hhea);
            }
        }
    }
    return 0;
}
