// The only door to libjpeg, beneath the class library: it knows none of it.
// It decodes into memory its caller hands it and reports a fatal library
// error as the library's message code, never as an exception; warnings stay
// silent.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace jpeg {

// Limits on the work one stream may ask for, so that the worst stream costs
// about 100 ms and 64 MB instead of seconds and gigabytes; a picture of a
// button is 40 x 40. Beyond them a stream fails as the library itself fails,
// with a failure code. At the limits, a progressive stream of empty scans
// costs about 50 ms and 9 MB (make bench); refusing one of 1000 scans, about
// 35 ms. Larger declared sides are refused before anything is allocated.
constexpr int kMaxDimension = 8192;
// 1024 x 1024, as libjpeg-turbo's own fuzzers allow: a 3 MB bitmap and, for a
// progressive stream, 6 MB of coefficients. Refused with the headers.
constexpr long long kMaxPixels = 1024LL * 1024;
// Every scan of a progressive stream walks all of its blocks, even an empty
// one, so scans multiply the cost (djpeg's -maxscans). Ordinary progressive
// streams have about ten. Refused at the first scan beyond, while decoding.
constexpr int kMaxScans = 100;

// A fatal library error's message code (jerror.h); the library never raises
// code 0 (JMSG_NOMESSAGE), so 0 means none.
constexpr int kNoFailure = 0;

struct ImageSize {
    int Width = 0;
    int Height = 0;
};

struct Headers {
    ImageSize Size;
    int FailureCode = kNoFailure;
};

// Reads the headers up to the first scan, requiring an image.
Headers ReadHeaders(std::span<const std::uint8_t> stream);

struct Colour {
    std::uint8_t Red = 0, Green = 0, Blue = 0;
};

// What a decode writes: Height rows of Width pixels, each pixel three bytes
// (blue, green, red) or, when Quantized, one index into Palette.
struct OutputFormat {
    int Width = 0;
    int Height = 0;
    bool Quantized = false;
    std::vector<Colour> Palette;
};

// Room for the rows, top to bottom: the first row and the bytes from one row
// to the next.
struct RowBuffer {
    std::uint8_t* FirstRow = nullptr;
    std::size_t Stride = 0;
};

// Called once, when the output size is known and before the first row.
using PrepareRows = std::function<RowBuffer(const OutputFormat& format)>;

struct DecodeOptions {
    // Quantise to 236 colours (two passes, Floyd-Steinberg) into one palette
    // index a pixel, for displays of 8 bits per pixel or fewer.
    bool Quantize = false;
    // Called while the library works, at most every ProgressInterval.
    std::function<void(int percentDone)> Progress;
    std::chrono::milliseconds ProgressInterval{500};
};

// Decodes at full scale with the floating-point IDCT, each row straight into
// the memory prepare handed back. Returns the failure code, kNoFailure when
// the whole stream decoded; rows written before a failure stay as written.
// An exception from prepare or Progress ends the decode and comes out
// unchanged, once the library is done with.
[[nodiscard]] int Decode(std::span<const std::uint8_t> stream, const PrepareRows& prepare,
                         const DecodeOptions& options);

}  // namespace jpeg
