// The limits on the work one picture may ask of the decoder: its total
// pixels, refused with its headers, and its scans, refused while decoding.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <jconfig.h>
#include <jerror.h>

#include "EmptyScans.h"
#include "classes/Errors.h"
#include "classes/Graphics.h"
#include "classes/JPEG.h"
#include "jpeg/JpegDecoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// What TJPEGImage::ReadData reads: the byte count, then the stream.
void ReadInto(TJPEGImage& image, const Bytes& stream) {
    Bytes data;
    for (int shift = 0; shift < 32; shift += 8) data.push_back(std::uint8_t(stream.size() >> shift));
    data.insert(data.end(), stream.begin(), stream.end());
    std::span<const std::uint8_t> rest = data;
    image.ReadData(rest);
}

// The library's message code of the EJPEG the action raised, 0 if none.
template <typename Action>
int JpegErrorCode(const Action& action) {
    try {
        action();
    } catch (const EJPEG& error) {
        return error.Code();
    }
    return 0;
}

TEST(DecodeLimits, PicturesOfMoreThanAMegapixelAreRefusedWithTheirHeaders) {
    struct {
        int width, height;
        bool refused;
    } cases[] = {
        {1024, 1024, false},
        {1025, 1024, true},
        {1024, 1025, true},
        {8192, 128, false},  // within both the side and the pixel limit
        {8192, 129, true},
        {128, 8192, false},
        {129, 8192, true},
    };
    for (const auto& c : cases) {
        const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
        TJPEGImage image;
        const int code = JpegErrorCode([&] { ReadInto(image, ProgressiveOfEmptyScans(c.width, c.height, 1)); });
        if (c.refused) {
            EXPECT_EQ(code, JERR_IMAGE_TOO_BIG) << size;
            EXPECT_TRUE(image.Empty()) << size;
        } else {
            EXPECT_EQ(code, 0) << size;
            EXPECT_EQ(image.Width(), c.width) << size;
            EXPECT_EQ(image.Height(), c.height) << size;
        }
    }
    ASSERT_EQ(jpeg::kMaxPixels, 1024 * 1024) << "the table above is drawn at this limit";
}

// The scans are counted whether or not anybody listens to the progress.
TEST(DecodeLimits, AStreamOfOneScanTooManyFailsAsTheLibraryFails) {
    for (const bool listening : {false, true}) {
        jpeg::DecodeOptions options;
        if (listening) options.Progress = [](int) {};
        const std::string with = listening ? "with a listener" : "without a listener";

        TBitmap atTheLimit;
        EXPECT_EQ(JpegErrorCode([&] {
                      atTheLimit = DecodeJpeg(ProgressiveOfEmptyScans(40, 40, jpeg::kMaxScans), options);
                  }),
                  0)
            << with;
        EXPECT_EQ(atTheLimit.Width(), 40) << with;

        EXPECT_EQ(JpegErrorCode([&] {
                      DecodeJpeg(ProgressiveOfEmptyScans(40, 40, jpeg::kMaxScans + 1), options);
                  }),
                  JERR_BAD_PROGRESSION)
            << with;
    }
}

// The picture's own road: the failure leaves the paint once, the bitmap stays
// attached, and the stream is not decoded again.
TEST(DecodeLimits, APictureOfTooManyScansFailsItsFirstDrawOnly) {
    TJPEGImage image;
    ReadInto(image, ProgressiveOfEmptyScans(1024, 1024, 1000));
    EXPECT_EQ(JpegErrorCode([&] { image.Bitmap(); }), JERR_BAD_PROGRESSION);
    EXPECT_TRUE(image.Decoded());
    EXPECT_EQ(JpegErrorCode([&] { image.Bitmap(); }), 0);
    EXPECT_EQ(image.DecodeCount(), 1);
}

}  // namespace
