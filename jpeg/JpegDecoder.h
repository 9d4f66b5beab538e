// The only door to libjpeg. Both calls raise EJPEG on any fatal library error
// and stay silent on warnings.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

#include "classes/Graphics.h"

namespace jpeg {

// Limits on the work one stream may ask for, so that the worst stream costs
// about 100 ms and 64 MB instead of seconds and gigabytes; a picture of a
// button is 40 x 40. Beyond them a stream fails as the library itself fails,
// with EJPEG. At the limits, a progressive stream of empty scans costs about
// 50 ms and 9 MB (make bench); refusing one of 1000 scans, about 35 ms.
// Larger declared sides are refused before anything is allocated.
constexpr int MaxDimension = 8192;
// 1024 x 1024, as libjpeg-turbo's own fuzzers allow: a 3 MB bitmap and, for a
// progressive stream, 6 MB of coefficients. Refused with the headers.
constexpr long long MaxPixels = 1024 * 1024;
// Every scan of a progressive stream walks all of its blocks, even an empty
// one, so scans multiply the cost (djpeg's -maxscans). Ordinary progressive
// streams have about ten. Refused at the first scan beyond, while decoding.
constexpr int MaxScans = 100;

struct ImageSize {
    int Width = 0;
    int Height = 0;
};

// Reads the headers up to the first scan, requiring an image.
ImageSize ReadHeaders(std::span<const std::uint8_t> stream);

struct DecodeOptions {
    // Quantise to 236 colours (two passes, Floyd-Steinberg) into an 8-bit
    // bitmap with a palette, for displays of 8 bits per pixel or fewer.
    bool Quantize = false;
    // Called at the start, at most every ProgressInterval in between, and at
    // the end of a decode that succeeded. An exception it throws ends the
    // decode and comes out of Decode unchanged.
    std::function<void(TProgressStage stage, int percentDone)> Progress;
    std::chrono::milliseconds ProgressInterval{500};
};

// Decodes at full scale with the floating-point IDCT, each row straight into
// the bitmap's own row in the bitmap's own byte order.
void Decode(std::span<const std::uint8_t> stream, TBitmap& bitmap, const DecodeOptions& options);

}  // namespace jpeg
