// The only door to libjpeg. Both calls raise EJPEG on any fatal library error
// and stay silent on warnings.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

#include "classes/Graphics.h"

namespace jpeg {

// Larger declared sizes are refused before anything is allocated.
constexpr int MaxDimension = 8192;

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
