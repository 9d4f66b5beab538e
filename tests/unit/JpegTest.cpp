// The JPEG picture: reading it from a picture record, decoding it once, and
// the ways a stream or a record can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <numeric>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Only the message codes, so the expected numbers are those of the library
// build the program links.
#include <jconfig.h>
#include <jerror.h>

#include "BrokenStreams.h"
#include "EmptyScans.h"
#include "classes/Controls.h"
#include "classes/Errors.h"
#include "classes/Graphics.h"
#include "classes/JPEG.h"
#include "jpeg/JpegDecoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kPictureSize = 40;

// The strings serve twice, as asset file names without their extension and as test name suffixes,
// so they have to be unique and hold only letters and digits.
const char* const kPictureNames[] = {"iPlayUp",  "iPlayDown",  "iPlayDisable",
                                    "iPauseUp", "iPauseDown", "iPauseDisable",
                                    "iStopUp",  "iStopDown",  "iStopDisable"};
const char* const kDisabledPictureNames[] = {"iPlayDisable", "iPauseDisable", "iStopDisable"};

std::string AssetPath(std::string_view name) {
    return std::string(KNOPKA_ASSETS_DIR) + "/" + std::string(name) + ".jpg";
}

Bytes LoadAsset(std::string_view name) {
    std::ifstream file(AssetPath(name), std::ios::binary);
    if (!file) throw std::runtime_error("cannot open " + AssetPath(name));
    // The empty braces become a default-constructed iterator, which stands for the end of the
    // stream. A negative char wraps into 128 to 255 on its way into the vector.
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

void AppendLittleEndian32(Bytes& out, std::uint32_t value) {
    // Each pass shifts the next eight bits down and the cast drops the rest, so 0x01020304 goes
    // out as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(value >> shift));
}

// What TJPEGImage::ReadData reads: the byte count, then the stream.
Bytes CountedStream(const Bytes& stream) {
    Bytes out;
    AppendLittleEndian32(out, std::uint32_t(stream.size()));
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

// A whole picture record: the class name, then what the class reads.
Bytes PictureRecord(std::string_view className, const Bytes& classData) {
    // One length byte comes first. For "TJPEGImage" it is 10, the name fills offsets 1 to 10 and
    // the class data begins at 11. A name over 255 characters would not fit that byte.
    Bytes out(1 + className.size() + classData.size());
    out[0] = std::uint8_t(className.size());
    std::copy(className.begin(), className.end(), out.begin() + 1);
    std::copy(classData.begin(), classData.end(), out.begin() + 1 + std::ptrdiff_t(className.size()));
    return out;
}

// Where the first segment with this marker starts, looking no further than
// the first scan.
std::size_t SegmentOffset(const Bytes& stream, std::uint8_t marker) {
    // The walk starts at 2, past the start-of-image marker, and steps from segment to segment. The
    // condition keeps the marker and both length bytes inside the stream.
    for (std::size_t at = 2; at + 4 <= stream.size();) {
        if (stream[at + 1] == marker) return at;
        // The match is tested first, so the start of scan can itself be looked up. Behind it lies
        // entropy-coded data, which has no length fields to step by.
        if (stream[at + 1] == 0xDA) break;
        // The big-endian length counts its own two bytes but not the marker's two, hence the added
        // 2. Length bytes 00 10 mean 16, so a segment at 2 is followed by one at 20.
        at += 2 + (std::size_t(stream[at + 2]) << 8 | stream[at + 3]);
    }
    throw std::runtime_error("marker not found");
}

// 0xC0 opens a baseline frame only. Progressive files use another marker there, so looking for
// kStartOfFrame in one ends in the exception above.
constexpr std::uint8_t kStartOfFrame = 0xC0, kHuffmanTable = 0xC4, kStartOfScan = 0xDA;

void ReadInto(TJPEGImage& image, const Bytes& stream) {
    const Bytes data = CountedStream(stream);
    // ReadData takes the span by reference and moves its start past what it consumed, so it needs
    // a named variable. The bytes behind it are gone once this function returns, while the tests
    // go on to compare and decode the image.
    std::span<const std::uint8_t> rest = data;
    image.ReadData(rest);
}

// Records what a graphic draws.
class RecordingCanvas : public TCanvas {
public:
    struct Drawing {
        TRect dest;
        // Kept as an address, so a test can tell whether each draw used the very same bitmap. The
        // canvas does not own it.
        const TBitmap* bitmap;
    };
    std::vector<Drawing> drawings;
    int fills = 0;

    void SetClipRect(const TRect&) override {}
    void FillRect(const TRect&, TColor) override { ++fills; }
    void StretchDraw(const TRect& dest, const TBitmap& bitmap) override {
        drawings.push_back({dest, &bitmap});
    }
};

struct ProgressReport {
    TProgressStage stage;
    int percentDone;
};

// Rows as the JPEG layer writes them into memory of its caller's, with no
// bitmap of the class library's.
struct PlainRows {
    std::vector<std::uint8_t> bytes;
    jpeg::OutputFormat format;
    // Counts how often the decoder asked for memory, which lets a test show that a refused stream
    // never got that far.
    int prepared = 0;

    jpeg::PrepareRows Prepare() {
        // The lambda captures this, so the PlainRows object must stay alive and in place until the
        // decode is over.
        return [this](const jpeg::OutputFormat& f) {
            ++prepared;
            format = f;
            // Rows are packed without padding: 40 pixels take 120 bytes in 24-bit colour, or 40
            // when quantized, where one byte is a palette index.
            const std::size_t stride = std::size_t(f.Width) * (f.Quantized ? 1 : 3);
            // Assigning also clears what an earlier decode left. It may move the memory, so a
            // pointer handed out before is no longer good.
            bytes.assign(stride * std::size_t(f.Height), 0);
            return jpeg::RowBuffer{bytes.data(), stride};
        };
    }
};

// Runs the check and hands back the EJPEG it raised; fails the test if none.
template <typename Action>
int JpegErrorCode(const Action& action) {
    // Only EJPEG is caught; another exception passes through and fails the test. Checking the
    // message here covers it along with the code.
    try {
        action();
    } catch (const EJPEG& error) {
        EXPECT_EQ(error.Message(), "JPEG error #" + std::to_string(error.Code()));
        return error.Code();
    }
    ADD_FAILURE() << "no EJPEG raised";
    // ADD_FAILURE records the failure without leaving the function, so a value is still due. No
    // message code of the library is negative.
    return -1;
}

// The library's own command-line decoder, with the float IDCT, as RGB.
// It is a command, so the shell runs it.
bool ReferenceDecoderAvailable() {
    return std::system("command -v djpeg >/dev/null 2>&1") == 0;  // NOLINT(bugprone-command-processor)
}

Bytes ReferenceDecodeRgb(std::string_view name) {
    // The float method must be named, since djpeg uses an integer one by default and its rounding
    // can differ. The quotes keep a path with spaces in one piece.
    const std::string command = "djpeg -dct float -ppm '" + AssetPath(name) + "'";
    // The deleter closes the pipe on the throwing paths too.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"),  // NOLINT(bugprone-command-processor)
                                               pclose);
    // popen starts a shell, so null means that this failed. A command the shell cannot find shows
    // up below instead, as a header that cannot be read.
    if (!pipe) throw std::runtime_error("cannot run djpeg");
    // Exactly one whitespace byte follows the three header numbers, and fgetc takes it. A trailing
    // space in the scanf format would go on to swallow pixel bytes that happen to look like
    // whitespace.
    int width = 0, height = 0, maxValue = 0;
    // djpeg's own header: small numbers, each conversion counted.
    // NOLINTNEXTLINE(bugprone-unchecked-string-to-number-conversion)
    if (std::fscanf(pipe.get(), "P6 %d %d %d", &width, &height, &maxValue) != 3 ||
        std::fgetc(pipe.get()) == EOF || maxValue != 255)
        throw std::runtime_error("djpeg gave no binary PPM");
    Bytes rgb(std::size_t(width) * std::size_t(height) * 3);
    // With an item size of 1 the result is a byte count, so it compares directly with the buffer:
    // 4800 for a 40 by 40 picture.
    if (std::fread(rgb.data(), 1, rgb.size(), pipe.get()) != rgb.size())
        throw std::runtime_error("djpeg gave a short PPM");
    return rgb;
}

Bytes PixelsAsRgb(const TBitmap& bitmap) {
    Bytes rgb;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            // Going through Pixel hides the blue-green-red order, the row padding and the palette,
            // so bitmaps of either format can be compared with each other and with a PPM.
            const TPaletteEntry pixel = bitmap.Pixel(x, y);
            rgb.insert(rgb.end(), {pixel.Red, pixel.Green, pixel.Blue});
        }
    return rgb;
}

class PictureReading : public testing::Test {
protected:
    // Runs before each test, so a test that is filtered out or run alone does not change what the
    // others find registered.
    void SetUp() override { TJPEGImage::Register(); }
};

// ---- The nine pictures ------------------------------------------------------

class EachPicture : public testing::TestWithParam<const char*> {};

TEST_P(EachPicture, ReadsOnlyItsHeadersThenDecodesTo40x40In24Bit) {
    const Bytes stream = LoadAsset(GetParam());
    TJPEGImage image;
    ReadInto(image, stream);

    // This has to come before the call to Bitmap(), which is what starts the decode.
    EXPECT_FALSE(image.Decoded());
    EXPECT_EQ(image.Stream(), stream);
    EXPECT_EQ(image.Width(), kPictureSize);
    EXPECT_EQ(image.Height(), kPictureSize);

    const TBitmap& bitmap = image.Bitmap();
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(bitmap.Width(), kPictureSize);
    EXPECT_EQ(bitmap.Height(), kPictureSize);
    // The count is taken last, so it shows that the size queries and the bitmap together cost a
    // single decode.
    EXPECT_EQ(image.DecodeCount(), 1);
}

TEST_P(EachPicture, DecodesByteForByteAsTheLibrarysFloatDecoder) {
    if (!ReferenceDecoderAvailable()) GTEST_SKIP() << "djpeg is not installed";
    const Bytes ours = PixelsAsRgb(DecodeJpeg(LoadAsset(GetParam())));
    const Bytes reference = ReferenceDecodeRgb(GetParam());
    // Fatal on purpose: std::mismatch below takes no end for the second range and would read past
    // a shorter reference.
    ASSERT_EQ(ours.size(), reference.size());
    const auto [mismatch, _] = std::mismatch(ours.begin(), ours.end(), reference.begin());
    // Divide the offset by 3 to find the pixel: byte 125 is the blue of pixel 41, which in a
    // 40-pixel row is x 1, y 1.
    EXPECT_EQ(mismatch, ours.end()) << "first difference at byte " << (mismatch - ours.begin());
}

INSTANTIATE_TEST_SUITE_P(Assets, EachPicture, testing::ValuesIn(kPictureNames),
                         [](const auto& info) { return std::string(info.param); });

TEST(DisabledPictures, AreGreyAtEveryPixel) {
    for (const char* name : kDisabledPictureNames) {
        SCOPED_TRACE(name);
        const TBitmap bitmap = DecodeJpeg(LoadAsset(name));
        int colouredPixels = 0;
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x) {
                const TPaletteEntry p = bitmap.Pixel(x, y);
                // The comparison adds 0 or 1, so a picture that is off gives one failure with a
                // pixel count instead of up to 1600 separate ones.
                colouredPixels += p.Red != p.Green || p.Green != p.Blue;
            }
        EXPECT_EQ(colouredPixels, 0);
    }
}

// ---- Decoding once ----------------------------------------------------------

TEST(JPEGImage, DecodesOnceAcrossDrawsAndReportsItsStartAndEnd) {
    TJPEGImage image;
    ReadInto(image, LoadAsset("iPlayUp"));
    std::vector<ProgressReport> progress;
    // Set after the read, so the list holds only reports made while drawing.
    image.OnProgress = [&](TObject*, TProgressStage stage, int percent) {
        progress.push_back({stage, percent});
    };
    RecordingCanvas canvas;
    const TRect dest{0, 0, kPictureSize, kPictureSize};

    for (int i = 0; i < 3; ++i) image.Draw(canvas, dest);

    EXPECT_EQ(image.DecodeCount(), 1);
    ASSERT_EQ(canvas.drawings.size(), 3u);
    for (const auto& drawing : canvas.drawings) {
        EXPECT_EQ(drawing.dest, dest);
        // The addresses are compared, not the pixels: each draw must hand over the image's one
        // cached bitmap.
        EXPECT_EQ(drawing.bitmap, &image.Bitmap());
    }
    EXPECT_EQ(canvas.fills, 0);
    // At least two reports are needed for the first and the last to be different entries, and
    // front() on an empty vector would be undefined.
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front().stage, psStarting);
    EXPECT_EQ(progress.front().percentDone, 0);
    EXPECT_EQ(progress.back().stage, psEnding);
    EXPECT_EQ(progress.back().percentDone, 100);
    // A single start among all reports shows that the second and third draw did not begin a decode
    // of their own.
    EXPECT_EQ(std::count_if(progress.begin(), progress.end(),
                            [](const ProgressReport& r) { return r.stage == psStarting; }),
              1);
}

struct BrokenScan {
    const char* name;
    // May edit single bytes or replace the whole vector, since it gets the stream by reference.
    std::function<void(Bytes&)> corrupt;
    int code;
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failing case;
// otherwise it would dump the raw bytes of the struct.
void PrintTo(const BrokenScan& c, std::ostream* os) { *os << c.name; }

class FailedDecode : public testing::TestWithParam<BrokenScan> {};

// Wherever the stream fails, before or after the bitmap got its size, the
// picture draws nothing from then on, has no size and covers nothing.
TEST_P(FailedDecode, RaisesOnceThenHasNoSizeDrawsNothingAndCoversNothing) {
    Bytes stream = LoadAsset("iPlayUp");
    GetParam().corrupt(stream);
    TJPEGImage::Register();
    TImage control;
    control.SetBounds(0, 0, kPictureSize, kPictureSize);
    control.Proportional = true;
    control.Picture.ReadData(PictureRecord("TJPEGImage", CountedStream(stream)));
    // Casting to a reference throws if the record produced another class. The reference is used
    // until the end of the test, so the control must keep the same graphic after the failure.
    auto& image = dynamic_cast<TJPEGImage&>(*control.Picture.Graphic());
    ASSERT_TRUE(control.Opaque());  // the headers are still fine
    RecordingCanvas canvas;

    EXPECT_EQ(JpegErrorCode([&] { control.Paint(canvas); }), GetParam().code);
    // A failed decode counts as done. The second Paint relies on that: it neither throws nor tries
    // the stream again.
    EXPECT_TRUE(image.Decoded());
    EXPECT_NO_THROW(control.Paint(canvas));

    EXPECT_EQ(image.DecodeCount(), 1);
    EXPECT_TRUE(canvas.drawings.empty());
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_FALSE(control.Opaque());
}

INSTANTIATE_TEST_SUITE_P(
    Corruptions, FailedDecode,
    testing::Values(
        // The luminance component asks for Huffman tables 2, which no DHT defines.
        BrokenScan{"ScanNamesAnUndefinedTable",
                   [](Bytes& s) { s[SegmentOffset(s, kStartOfScan) + 6] = 0x22; },
                   JERR_NO_HUFF_TABLE},
        // Every code of the first table claims length 1, where only two fit;
        // the total stays the same, so the segment itself still parses.
        BrokenScan{"HuffmanTableIsOverfull",
                   [](Bytes& s) {
                       const auto counts = s.begin() + std::ptrdiff_t(SegmentOffset(s, kHuffmanTable) + 5);
                       // The 16 counts sit behind the marker, the length and the table id, hence
                       // offset 5. The sum must be taken before the fill clears them, and the int
                       // start value keeps it from wrapping at 256.
                       const int total = std::accumulate(counts, counts + 16, 0);
                       // One bit gives two codes, 0 and 1, so it takes at least three symbols to
                       // overfill that length. Counts that add up to 12, for example, become 12
                       // codes of one bit.
                       if (total < 3) throw std::runtime_error("table too small to overfill");
                       std::fill(counts, counts + 16, 0);
                       counts[0] = std::uint8_t(total);
                   },
                   JERR_BAD_HUFF_TABLE},
        // A second scan header before the end: the whole bitmap is decoded
        // when the library refuses it, at the finish.
        BrokenScan{"SecondScanBeforeTheEnd", [](Bytes& s) { s = WithSecondScanHeader(s); },
                   JERR_EOI_EXPECTED}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Reading ----------------------------------------------------------------

struct UnreadableHeaders {
    const char* name;
    // A function rather than the bytes, so the asset is loaded while the test runs and a missing
    // file fails that test instead of the program's start-up.
    std::function<Bytes()> stream;
    int code;
};

void PrintTo(const UnreadableHeaders& c, std::ostream* os) { *os << c.name; }

class RefusedAtRead : public testing::TestWithParam<UnreadableHeaders> {};

TEST_P(RefusedAtRead, RaisesEJPEGAndLeavesThePictureEmpty) {
    TJPEGImage image;
    EXPECT_EQ(JpegErrorCode([&] { ReadInto(image, GetParam().stream()); }), GetParam().code);
    EXPECT_TRUE(image.Empty());
    EXPECT_FALSE(image.Decoded());
}

Bytes CutBeforeFirstScan() {
    Bytes s = LoadAsset("iPlayUp");
    // Cuts off the scan header and all that follows. The frame header stays, so the library
    // reaches the end having seen a frame but no scan.
    s.resize(SegmentOffset(s, kStartOfScan));
    return s;
}

Bytes Declaring60000Square() {
    Bytes s = LoadAsset("iPlayUp");
    // Behind the marker come a two-byte length and one byte of precision, which puts the height at
    // offset 5 and the width at 7.
    const std::size_t frame = SegmentOffset(s, kStartOfFrame);
    for (std::size_t at : {frame + 5, frame + 7}) {  // height, then width, big-endian
        // 60000 is 0xEA60, so the bytes are EA and 60. Each side fits its 16-bit field, but
        // together they ask for 3.6 billion pixels, or 10.8 billion bytes at three per pixel.
        s[at] = 60000 >> 8;
        s[at + 1] = 60000 & 0xFF;
    }
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RefusedAtRead,
    testing::Values(UnreadableHeaders{"CutBeforeItsFirstScan", CutBeforeFirstScan, JERR_SOF_NO_SOS},
                    UnreadableHeaders{"Declares60000x60000", Declaring60000Square,
                                      JERR_IMAGE_TOO_BIG},
                    UnreadableHeaders{"IsNotJpeg", [] { return Bytes{'G', 'I', 'F', '8', '9', 'a'}; },
                                      JERR_NO_SOI}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JpegDecoder, RefusesAHugeDeclaredSizeBeforeAskingForRows) {
    PlainRows rows;
    EXPECT_EQ(jpeg::Decode(Declaring60000Square(), rows.Prepare(), {}), JERR_IMAGE_TOO_BIG);
    // Prepare allocates whatever size it is told, so the refusal has to come before the callback
    // runs.
    EXPECT_EQ(rows.prepared, 0);
}

// The layer beneath the class library, on its own: memory handed to it, the
// library's code handed back.
TEST(JpegDecoder, WritesBlueGreenRedRowsIntoTheCallersMemoryOrReportsTheCode) {
    const Bytes stream = LoadAsset("iStopUp");
    PlainRows rows;
    // Fatal, because after a failed decode the row buffer may be empty and the comparison below
    // would read outside it.
    ASSERT_EQ(jpeg::Decode(stream, rows.Prepare(), {}), jpeg::kNoFailure);
    EXPECT_EQ(rows.prepared, 1);
    EXPECT_EQ(rows.format.Width, kPictureSize);
    EXPECT_EQ(rows.format.Height, kPictureSize);
    EXPECT_FALSE(rows.format.Quantized);
    const TBitmap bitmap = DecodeJpeg(stream);
    // Row y starts at y * 120 in the packed buffer. Each row is compared with its scan line
    // separately, so a failure names the row.
    for (int y = 0; y < kPictureSize; ++y)
        ASSERT_TRUE(std::equal(rows.bytes.begin() + std::ptrdiff_t(y) * kPictureSize * 3,
                               rows.bytes.begin() + std::ptrdiff_t(y + 1) * kPictureSize * 3,
                               bitmap.ScanLine(y)))
            << "row " << y;

    // Reading headers reports a failure in the result instead of throwing, with the same code that
    // Decode returns.
    const jpeg::Headers headers = jpeg::ReadHeaders(Bytes{'G', 'I', 'F'});
    EXPECT_EQ(headers.FailureCode, JERR_NO_SOI);
    EXPECT_EQ(jpeg::Decode(Bytes{'G', 'I', 'F'}, rows.Prepare(), {}), JERR_NO_SOI);
    // Still 1 from the good stream above: the bad one never asked for rows.
    EXPECT_EQ(rows.prepared, 1);
}

// A bitmap's rows are padded to whole 32-bit words in both pixel formats,
// and the decoder writes each row at its padded place. The pictures, 40
// pixels wide, need no padding; these widths do.
TEST(JpegDecoder, WritesRowsPaddedToWholeWordsInBothPixelFormats) {
    struct Case {
        int width;
        TPixelFormat format;
        // The pixel bytes rounded up to a multiple of 4: five pixels take 15 bytes and so 16 in
        // 24-bit, but 5 and so 8 in 8-bit.
        int bytesPerRow;
    };
    const Case cases[] = {
        {1, TPixelFormat::pf24bit, 4}, {2, TPixelFormat::pf24bit, 8}, {3, TPixelFormat::pf24bit, 12},
        {4, TPixelFormat::pf24bit, 12}, {5, TPixelFormat::pf24bit, 16},
        {1, TPixelFormat::pf8bit, 4}, {2, TPixelFormat::pf8bit, 4}, {3, TPixelFormat::pf8bit, 4},
        {4, TPixelFormat::pf8bit, 4}, {5, TPixelFormat::pf8bit, 8},
    };
    for (const Case& c : cases) {
        const bool quantized = c.format == TPixelFormat::pf8bit;
        SCOPED_TRACE(std::to_string(c.width) + (quantized ? " px, 8-bit" : " px, 24-bit"));
        jpeg::DecodeOptions options;
        options.Quantize = quantized;
        // Three rows of one grey: a row written anywhere but its place shows.
        const TBitmap bitmap = DecodeJpeg(ProgressiveOfEmptyScans(c.width, 3, 1), options);
        ASSERT_EQ(bitmap.PixelFormat(), c.format);
        ASSERT_EQ(bitmap.Width(), c.width);
        EXPECT_EQ(bitmap.BytesPerRow(), c.bytesPerRow);
        const TPaletteEntry grey = bitmap.Pixel(0, 0);
        // Without this, a bitmap left at its default value throughout would pass the uniformity
        // check below.
        EXPECT_NE(grey, TPaletteEntry{});
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < c.width; ++x) EXPECT_EQ(bitmap.Pixel(x, y), grey) << x << ", " << y;
    }
}

TEST(JPEGImage, ReadDataStopsRightAfterItsStream) {
    Bytes data = CountedStream(LoadAsset("iStopUp"));
    // Two bytes that do not belong to the stream; they must still be in the span after the read.
    data.insert(data.end(), {0xAB, 0xCD});
    std::span<const std::uint8_t> rest = data;
    TJPEGImage image;
    int changes = 0;
    image.OnChange = [&](TObject*) { ++changes; };

    image.ReadData(rest);

    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0], 0xAB);
    EXPECT_EQ(changes, 1);
}

struct ShortRecord {
    const char* name;
    std::function<Bytes()> record;
};

void PrintTo(const ShortRecord& c, std::ostream* os) { *os << c.name; }

class TruncatedRecord : public testing::TestWithParam<ShortRecord> {};

TEST_P(TruncatedRecord, RaisesStreamReadError) {
    // Without the registration the class would be unknown and its data skipped without an error,
    // so the short data would go unnoticed.
    TJPEGImage::Register();
    TPicture picture;
    // An exact-size buffer, so any read past its end shows under the sanitizer.
    const Bytes record = GetParam().record();
    // Written out instead of using EXPECT_THROW, because the message is checked too.
    try {
        picture.ReadData(record);
        ADD_FAILURE() << "no EReadError raised";
    } catch (const EReadError& error) {
        EXPECT_EQ(error.Message(), "Stream read error");
    }
    EXPECT_EQ(picture.Graphic(), nullptr);
}

Bytes StreamOneByteShort() {
    Bytes record = PictureRecord("TJPEGImage", CountedStream(LoadAsset("iPlayUp")));
    // The count still promises the full length, so the read runs out exactly one byte before the
    // end.
    record.pop_back();
    return record;
}

INSTANTIATE_TEST_SUITE_P(
    Records, TruncatedRecord,
    testing::Values(
        ShortRecord{"ShorterThanItsName", [] { return Bytes{10, 'T', 'J', 'P'}; }},
        ShortRecord{"CountCutShort", [] { return PictureRecord("TJPEGImage", {0x10, 0x00}); }},
        ShortRecord{"StreamShorterThanItsCount", StreamOneByteShort}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The picture --------------------------------------------------------------

TEST_F(PictureReading, JPEGRecordGivesAJPEGImageAndForwardsItsProgress) {
    TPicture picture;
    int changes = 0;
    picture.OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, &picture);
        ++changes;
    };
    std::vector<TObject*> progressSenders;
    picture.OnProgress = [&](TObject* sender, TProgressStage, int) {
        progressSenders.push_back(sender);
    };

    picture.ReadData(PictureRecord("TJPEGImage", CountedStream(LoadAsset("iPauseUp"))));

    auto* image = dynamic_cast<TJPEGImage*>(picture.Graphic());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(image->Width(), kPictureSize);
    // Called for its effect: reading took only the headers, and the decode started here is what
    // sends progress.
    image->Bitmap();
    ASSERT_GE(progressSenders.size(), 2u);
    // Progress arrives with the image as its sender, whereas OnChange names the picture.
    EXPECT_EQ(progressSenders.front(), image);
}

TEST_F(PictureReading, UnregisteredClassGivesNoPictureAndSkipsTheRest) {
    TPicture picture;
    // A real picture is loaded first, so the test shows that the unknown class replaces it. The
    // change handler is attached afterwards and counts the second read alone.
    picture.ReadData(PictureRecord("TJPEGImage", CountedStream(LoadAsset("iPlayUp"))));
    int changes = 0;
    picture.OnChange = [&](TObject*) { ++changes; };

    // Read as a JPEG image, the rest would be a count far beyond its end.
    EXPECT_NO_THROW(picture.ReadData(PictureRecord("TPngImage", {0xFF, 0xFF, 0xFF, 0x7F, 1})));

    EXPECT_EQ(picture.Graphic(), nullptr);
    EXPECT_EQ(changes, 1);
}

// ---- Low-colour displays ------------------------------------------------------

class LowColorDisplay : public testing::Test {
protected:
    void SetUp() override { TJPEGImage::SetLowColorDisplay(true); }
    // The switch is static and so shared by all images in the process. Left on, it would make
    // later tests get 8-bit bitmaps.
    void TearDown() override { TJPEGImage::SetLowColorDisplay(false); }
};

TEST_F(LowColorDisplay, DecodesTo236ColoursCloseToTheTrueColours) {
    const Bytes stream = LoadAsset("iPlayUp");
    TJPEGImage image;
    ReadInto(image, stream);
    const TBitmap& quantized = image.Bitmap();
    const TBitmap trueColour = DecodeJpeg(stream);

    ASSERT_EQ(quantized.PixelFormat(), TPixelFormat::pf8bit);
    ASSERT_EQ(quantized.Width(), kPictureSize);
    EXPECT_LE(quantized.Palette().size(), 236u);
    EXPECT_GT(quantized.Palette().size(), 1u);

    const Bytes ours = PixelsAsRgb(quantized);
    const Bytes exact = PixelsAsRgb(trueColour);
    long totalError = 0;
    // Both bytes are promoted to int before the subtraction, so the difference can be negative: 10
    // against 250 gives -240 and adds 240. Over 4800 channel values the limit of 6 allows a total
    // just under 28800.
    for (std::size_t i = 0; i < ours.size(); ++i) totalError += std::abs(ours[i] - exact[i]);
    // Dithering moves single pixels, but on average a channel stays close.
    EXPECT_LT(double(totalError) / double(ours.size()), 6.0);
}

// ---- Progress from inside the library ------------------------------------------

TEST(JpegDecoder, ProgressRisesWhileTheLibraryWorks) {
    std::vector<int> reports;
    jpeg::DecodeOptions options;
    options.ProgressInterval = std::chrono::milliseconds(0);  // every report the library makes
    options.Progress = [&](int percent) { reports.push_back(percent); };
    PlainRows rows;

    ASSERT_EQ(jpeg::Decode(LoadAsset("iPlayDown"), rows.Prepare(), options), jpeg::kNoFailure);

    ASSERT_GE(reports.size(), 2u);
    // Sorted order permits equal neighbours, so the last check asks for a real rise. It also means
    // that bounding the first and last report bounds those between.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_GE(reports.front(), 0);
    EXPECT_LE(reports.back(), 100);
    EXPECT_GT(reports.back(), reports.front());
}

TEST(JpegDecoder, AThrowingProgressCallbackEndsTheDecodeWithItsOwnError) {
    int runningReports = 0;
    jpeg::DecodeOptions options;
    options.ProgressInterval = std::chrono::milliseconds(0);
    options.Progress = [&](int) {
        // Only the first call throws. If the decoder went on and reported again, the counter would
        // pass 1 and the check below would catch it.
        if (++runningReports == 1) throw std::runtime_error("cancelled");
    };
    PlainRows rows;

    EXPECT_THROW((void)jpeg::Decode(LoadAsset("iPlayUp"), rows.Prepare(), options), std::runtime_error);
    EXPECT_EQ(runningReports, 1);
}

}  // namespace
