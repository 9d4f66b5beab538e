// Reading the main icon: a BMP-in-ICO image whose transparency comes only
// from its 1-bit AND mask.

#include "classes/Icon.h"
#include "classes/Errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The directory is a 6-byte head and one 16-byte entry. The size field sits 8 bytes into the entry
// and the offset field 12, hence 14 and 18, and the bitmap header follows at 6 + 16 = 22.
constexpr std::size_t kEntryImageSize = 14, kEntryImageOffset = 18;  // in the directory
constexpr std::size_t kHeader = 22;                                  // the bitmap header

// An ASSERT can't be used in a function that returns a value, so a missing file is recorded as a
// failure and gives empty data; the size checks in the tests then stop those that index into it.
Bytes ReadMainIcon() {
    std::ifstream file(std::string(KNOPKA_ASSETS_DIR) + "/mainicon.ico", std::ios::binary);
    EXPECT_TRUE(file) << "cannot open mainicon.ico";
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void PutLittleEndian(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

// Changes bytes in place and never lengthens the data: at() throws if the field would lie outside
// it.
void Overwrite(Bytes& data, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) data.at(at + i) = std::uint8_t(value >> (8 * i));
}

// A 3 x 2 icon; pixels are given top row first, as 0xRRGGBB, the mask as 0/1.
Bytes TinyIco(const std::vector<std::uint32_t>& rgbTopDown, const std::vector<int>& maskTopDown,
              std::uint8_t alphaByte) {
    constexpr int kWidth = 3, kHeight = 2;
    // The header takes 40 bytes, the colours 3 x 2 x 4 = 24 and the mask 2 x 4 = 8, 72 in all. A
    // mask row needs only 3 bits but is padded to 4 bytes.
    constexpr std::uint32_t kImageSize = 40 + kWidth * kHeight * 4 + 4 * kHeight;
    Bytes out;
    PutLittleEndian(out, 0, 2);
    PutLittleEndian(out, 1, 2);
    PutLittleEndian(out, 1, 2);
    out.insert(out.end(), {kWidth, kHeight, 0, 0});
    PutLittleEndian(out, 1, 2);
    PutLittleEndian(out, 32, 2);
    PutLittleEndian(out, kImageSize, 4);
    PutLittleEndian(out, 22, 4);
    PutLittleEndian(out, 40, 4);
    PutLittleEndian(out, kWidth, 4);
    // The bitmap's height counts the colour rows and the mask rows together, so it is twice the
    // height in the directory.
    PutLittleEndian(out, kHeight * 2, 4);
    PutLittleEndian(out, 1, 2);
    PutLittleEndian(out, 32, 2);
    // Six zero fields of 4 bytes bring the 16 written since the header's start to the 40 it
    // claims.
    for (int i = 0; i < 6; ++i) PutLittleEndian(out, 0, 4);
    // Rows are stored bottom first, so the last row given is written first; within a pixel the
    // order is blue, green, red, then the alpha byte.
    for (int y = kHeight - 1; y >= 0; --y)
        for (int x = 0; x < kWidth; ++x) {
            const std::uint32_t rgb = rgbTopDown[y * kWidth + x];
            out.insert(out.end(), {std::uint8_t(rgb), std::uint8_t(rgb >> 8),
                                   std::uint8_t(rgb >> 16), alphaByte});
        }
    for (int y = kHeight - 1; y >= 0; --y) {
        std::uint8_t bits = 0;
        // The leftmost pixel is the highest bit: a mask row of 0, 1, 0 becomes 0x40.
        for (int x = 0; x < kWidth; ++x)
            if (maskTopDown[y * kWidth + x]) bits |= std::uint8_t(0x80 >> x);
        out.insert(out.end(), {bits, 0, 0, 0});
    }
    return out;
}

TEST(MainIcon, Reads32x32WithTransparentCornersAroundAnOpaqueMiddle) {
    const Bytes data = ReadMainIcon();
    const TIcon icon = TIcon::FromIco(data);
    ASSERT_EQ(icon.Width(), 32);
    ASSERT_EQ(icon.Height(), 32);
    ASSERT_EQ(icon.Pixels().size(), 32u * 32u);

    int transparent = 0, opaque = 0;
    // A pixel must be 0 as a whole or have full alpha. Colour left under a transparent pixel
    // counts as a failure too.
    for (std::uint32_t pixel : icon.Pixels()) {
        if (pixel == 0) ++transparent;
        else if (pixel >> 24 == 0xFF) ++opaque;
        else ADD_FAILURE() << std::hex << "half-transparent pixel " << pixel;
    }
    EXPECT_GT(transparent, 0);
    EXPECT_GT(opaque, 0);
    EXPECT_EQ(icon.Pixels().front(), 0u) << "top-left corner";
    EXPECT_EQ(icon.Pixels()[16 * 32 + 16] >> 24, 0xFFu) << "middle";
}

TEST(IconFile, TurnsBottomUpBgrRowsAndTheMaskIntoTopDownArgb) {
    const std::vector<std::uint32_t> rgb{0xFF0000, 0xFFFFFF, 0x0000FF,
                                         0x00FF00, 0x123456, 0xABCDEF};
    const std::vector<int> mask{0, 1, 0,
                                0, 0, 1};
    // The alpha byte 0x7F must have no effect: 0x123456 comes out as 0xFF123456, and the white
    // pixel under the mask as 0.
    const TIcon icon = TIcon::FromIco(TinyIco(rgb, mask, 0x7F));

    const std::vector<std::uint32_t> expected{0xFFFF0000, 0, 0xFF0000FF,
                                              0xFF00FF00, 0xFF123456, 0};
    EXPECT_EQ(icon.Width(), 3);
    EXPECT_EQ(icon.Height(), 2);
    EXPECT_EQ(icon.Pixels(), expected);
}

// The lengths sit at the edges of the parts: 21 is one byte short of the directory, 22 ends with
// it, 61 is one short of the bitmap header, and 62 has the header but no colours. The 32 x 32
// colours take 4096 bytes and end at 4158, so 4190 cuts into the mask. The size check first keeps
// each cut inside the data.
TEST(IconFile, TruncatedDataRaisesInvalidGraphic) {
    const Bytes data = ReadMainIcon();
    ASSERT_GT(data.size(), 4200u);
    // Inside the directory, inside the bitmap header, inside the colours, inside the mask.
    for (std::size_t length : {0u, 1u, 5u, 6u, 21u, 22u, 40u, 61u, 62u, 2000u, 4190u}) {
        SCOPED_TRACE("length " + std::to_string(length));
        const std::span<const std::uint8_t> cut(data.data(), length);
        EXPECT_THROW(TIcon::FromIco(cut), EInvalidGraphic);
    }
    EXPECT_THROW(TIcon::FromIco(std::span(data.data(), data.size() - 1)), EInvalidGraphic);
}

TEST(IconFile, MalformedFieldsRaiseInvalidGraphic) {
    const Bytes original = ReadMainIcon();
    ASSERT_GT(original.size(), kHeader + 40);
    std::uint32_t imageSize = 0;
    // Read from the highest byte down, as the field is stored lowest byte first.
    for (int i = 3; i >= 0; --i) imageSize = imageSize << 8 | original[kEntryImageSize + i];

    struct Corruption {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        int bytes;
    };
    // Each entry breaks one field and leaves the others valid, so no other fault can cause the
    // refusal. The offset 0xFFFFFFF0 also tests the arithmetic: added to the image size in 32 bits
    // it would wrap round to a small number that seems to fit.
    const Corruption corruptions[] = {
        {"a cursor file", 2, 2, 2},
        {"no images", 4, 0, 2},
        {"image placed past the end", kEntryImageOffset, 0xFFFFFFF0, 4},
        {"image size past the end", kEntryImageSize, 0xFFFFFFFF, 4},
        {"image size leaves out the last mask byte", kEntryImageSize, imageSize - 1, 4},
        {"image size leaves out most colours", kEntryImageSize, 40 + 100, 4},
        {"an old 12-byte bitmap header", kHeader, 12, 4},
        {"width differs from the directory", kHeader + 4, 16, 4},
        {"height not doubled for the mask", kHeader + 8, 32, 4},
        {"24 bits per pixel", kHeader + 14, 24, 2},
        {"compressed bitmap", kHeader + 16, 3, 4},
    };
    for (const Corruption& c : corruptions) {
        SCOPED_TRACE(c.what);
        // Starts from the unbroken file each time, so that the corruptions don't add up.
        Bytes data = original;
        Overwrite(data, c.at, c.value, c.bytes);
        EXPECT_THROW(TIcon::FromIco(data), EInvalidGraphic);
    }
}

}  // namespace
