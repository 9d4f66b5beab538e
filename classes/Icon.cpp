/*
 * Turns the bytes of an .ico file into rows of 32-bit pixels, top to bottom. LocateFirstImage
 * checks the headers through a ByteReader and returns spans into the caller's bytes; FromIco then
 * asks IsMasked about each pixel and OpaquePixel for the colour of those not masked. Formats and
 * ranges are checked before the first pixel is read, so these two helpers index without checks of
 * their own.
 */
#include "classes/Icon.h"

#include "classes/Errors.h"

#include <cstddef>
#include <string>

namespace {

constexpr std::size_t kDirectorySize = 6;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr int kLargestSide = 256;  // an .ico directory cannot describe more

[[noreturn]] void Malformed(const char* what) {
    throw EInvalidGraphic(std::string("Invalid icon: ") + what);
}

// Little-endian reads that refuse to step past the end of the data.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

    std::uint32_t U8(std::size_t at) const { return Bytes(at, 1)[0]; }
    std::uint32_t U16(std::size_t at) const {
        const auto b = Bytes(at, 2);
        return b[0] | std::uint32_t(b[1]) << 8;
    }
    std::uint32_t U32(std::size_t at) const {
        const auto b = Bytes(at, 4);
        return b[0] | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
               std::uint32_t(b[3]) << 24;
    }
    std::span<const std::uint8_t> Bytes(std::size_t at, std::size_t count) const {
        // Subtracting, where at + count could wrap, is sound only once at is known to be within
        // the data. With 10 bytes, at 8 and count 4, 4 > 2 raises.
        if (at > data_.size() || count > data_.size() - at) Malformed("truncated");
        return data_.subspan(at, count);
    }

private:
    std::span<const std::uint8_t> data_;
};

// A directory entry stores 0 for a side of 256 pixels.
int DirectorySide(std::uint32_t stored) { return stored == 0 ? kLargestSide : int(stored); }

struct ImageLayout {
    int width, height;
    std::span<const std::uint8_t> colour;  // bottom-up rows of B, G, R, A
    std::span<const std::uint8_t> mask;    // bottom-up rows of 1 bit a pixel
    std::size_t maskRowSize;
};

ImageLayout LocateFirstImage(const ByteReader& file) {
    if (file.U16(0) != 0 || file.U16(2) != 1) Malformed("not an icon file");
    if (file.U16(4) < 1) Malformed("no image");
    const std::size_t entry = kDirectorySize;
    const int entryWidth = DirectorySide(file.U8(entry + 0));
    const int entryHeight = DirectorySide(file.U8(entry + 1));
    const std::size_t imageSize = file.U32(entry + 8);
    const std::size_t imageOffset = file.U32(entry + 12);
    // Offsets from here on count from the image's start, and reads stop at its stated size.
    const ByteReader image(file.Bytes(imageOffset, imageSize));

    const std::size_t headerSize = image.U32(0);
    if (headerSize < kInfoHeaderSize) Malformed("not a bitmap image");
    const auto width = std::int32_t(image.U32(4));
    const auto doubledHeight = std::int32_t(image.U32(8));
    // The header's height counts the colour rows and the mask rows together, so 32 x 32 stores 64.
    // Matching the directory also holds both sides to 1 to 256, which keeps the size products
    // below from overflowing.
    if (width != entryWidth || doubledHeight != 2 * entryHeight)
        Malformed("image size differs from the directory");
    if (image.U16(12) != 1 || image.U16(14) != 32) Malformed("not 32 bits per pixel");
    if (image.U32(16) != 0) Malformed("compressed bitmap");

    const int height = doubledHeight / 2;
    const std::size_t colourSize = std::size_t(width) * std::size_t(height) * 4;
    // Mask rows are padded to 32 bits: width 32 takes 4 bytes, width 33 takes 8.
    const std::size_t maskRowSize = (std::size_t(width) + 31) / 32 * 4;
    const std::span<const std::uint8_t> colour = image.Bytes(headerSize, colourSize);
    const std::span<const std::uint8_t> mask =
        image.Bytes(headerSize + colourSize, maskRowSize * std::size_t(height));
    return {width, height, colour, mask, maskRowSize};
}

bool IsMasked(const ImageLayout& image, int bottomUpRow, int x) {
    // The leftmost pixel is the highest bit: x = 10 reads byte 1 of the row, shifted right by 5.
    const std::uint8_t bits = image.mask[std::size_t(bottomUpRow) * image.maskRowSize + x / 8];
    return (bits >> (7 - x % 8)) & 1;
}

std::uint32_t OpaquePixel(const ImageLayout& image, int bottomUpRow, int x) {
    const std::size_t at = (std::size_t(bottomUpRow) * std::size_t(image.width) + x) * 4;
    const std::uint32_t blue = image.colour[at], green = image.colour[at + 1],
                        red = image.colour[at + 2];
    return 0xFF000000u | red << 16 | green << 8 | blue;
}

}  // namespace

TIcon TIcon::FromIco(std::span<const std::uint8_t> data) {
    // The reader is a temporary, but the layout's spans refer to data itself and outlive it.
    const ImageLayout image = LocateFirstImage(ByteReader(data));

    TIcon icon;
    icon.width_ = image.width;
    icon.height_ = image.height;
    icon.pixels_.reserve(std::size_t(image.width) * std::size_t(image.height));
    for (int y = 0; y < image.height; ++y) {
        // Flips the row order: at height 32, y = 0 reads stored row 31.
        const int bottomUpRow = image.height - 1 - y;
        for (int x = 0; x < image.width; ++x)
            icon.pixels_.push_back(IsMasked(image, bottomUpRow, x)
                                       ? 0u
                                       : OpaquePixel(image, bottomUpRow, x));
    }
    return icon;
}
