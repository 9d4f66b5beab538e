// The JPEG picture: keeps its compressed stream, learns its size from the
// headers when read, and decodes once, at the first request for its bitmap.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "classes/Graphics.h"
#include "jpeg/JpegDecoder.h"

class TJPEGImage : public TGraphic {
public:
    int Width() override;
    int Height() override;
    bool Empty() override;
    void Draw(TCanvas& canvas, const TRect& dest) override;
    void ReadData(std::span<const std::uint8_t>& data) override;

    // Decodes on the first call. A failed decode leaves the bitmap attached
    // but empty, and is never tried again: the picture then has no size,
    // draws nothing and covers nothing.
    TBitmap& Bitmap();
    bool Decoded() const { return bitmap_ != nullptr; }
    int DecodeCount() const { return decodeCount_; }
    const std::vector<std::uint8_t>& Stream() const { return stream_; }

    // Set once at start-up: the display had 8 bits per pixel or fewer.
    static void SetLowColorDisplay(bool low) { lowColorDisplay_ = low; }
    static bool LowColorDisplay() { return lowColorDisplay_; }

    static void Register();

private:
    std::vector<std::uint8_t> stream_;
    int width_ = 0, height_ = 0;
    std::unique_ptr<TBitmap> bitmap_;
    int decodeCount_ = 0;
    static inline bool lowColorDisplay_ = false;
};

// Decodes a whole stream into a bitmap as a picture's first draw does: 24
// bits per pixel, or 8 with a palette when the options quantize. Raises EJPEG
// when the library fails.
TBitmap DecodeJpeg(std::span<const std::uint8_t> stream, const jpeg::DecodeOptions& options = {});
