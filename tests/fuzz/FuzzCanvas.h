// What the fuzz targets paint on: a canvas that reads the first and the last
// byte of every row of every bitmap it is handed, so that a bitmap shorter
// than it claims to be shows up under AddressSanitizer, and that stops on a
// bitmap that lies about its own rows. The rows lie end to end, so the ends
// are enough; reading every byte made a megapixel picture cost ten times its
// decode and starved the fuzzer.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "classes/Graphics.h"

struct FuzzCanvas : TCanvas {
    std::uint32_t checksum = 0;
    int draws = 0;

    void SetClipRect(const TRect&) override {}
    void FillRect(const TRect& rect, TColor color) override { checksum += rect.Width() ^ color; }
    void StretchDraw(const TRect&, const TBitmap& bitmap) override {
        ++draws;
        const int bitsPerPixel = bitmap.PixelFormat() == TPixelFormat::pf8bit ? 8 : 24;
        if (bitmap.BytesPerRow() * 8LL < static_cast<long long>(bitmap.Width()) * bitsPerPixel)
            std::abort();
        for (int y = 0; y < bitmap.Height(); ++y) {
            const std::uint8_t* row = bitmap.ScanLine(y);
            if (bitmap.BytesPerRow() > 0) checksum += row[0] + row[bitmap.BytesPerRow() - 1];
        }
    }
};
