// The main icon: one image of up to 256 x 256 pixels (the main icon is 32 x 32)
// whose transparency comes from its 1-bit mask.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

class TIcon {
public:
    // Reads an .ico file holding one 32-bit image with an AND mask; the
    // image's alpha bytes are ignored. Raises EInvalidGraphic when malformed.
    static TIcon FromIco(std::span<const std::uint8_t> data);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Rows top to bottom, each pixel 0xAARRGGBB; masked pixels are 0.
    const std::vector<std::uint32_t>& Pixels() const { return pixels_; }

private:
    int width_ = 0, height_ = 0;
    std::vector<std::uint32_t> pixels_;
};
