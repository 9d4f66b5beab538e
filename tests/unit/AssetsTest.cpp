// The nine button pictures in assets/ keep the one stream layout the
// program's pictures are made with: baseline JFIF, 40 x 40, no chroma
// subsampling, shared quantisation tables, per-picture Huffman tables.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The second byte of each marker; the 0xFF before it is checked by the walk and not kept.
constexpr std::uint8_t kSOI = 0xD8, kEOI = 0xD9, kAPP0 = 0xE0, kDQT = 0xDB, kSOF0 = 0xC0,
                       kDHT = 0xC4, kSOS = 0xDA;

const std::array<const char*, 9> kPictureNames{
    "iPlayUp",  "iPlayDown",  "iPlayDisable", "iPauseUp",    "iPauseDown",
    "iPauseDisable", "iStopUp", "iStopDown", "iStopDisable"};

Bytes ReadAsset(const std::string& fileName) {
    std::ifstream file(std::string(KNOPKA_ASSETS_DIR) + "/" + fileName, std::ios::binary);
    if (!file) throw std::runtime_error("cannot open " + fileName);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// One marker and the bytes its length field covers, the length itself left out.
// Markers without a length (SOI, EOI, RSTn) have no payload.
struct Segment {
    std::uint8_t marker;
    Bytes payload;
};

struct Stream {
    std::vector<Segment> segments;
    std::size_t endOfImageEnd = 0;  // offset just past the EOI marker
};

// Walks the markers of a JPEG stream, stepping over the entropy-coded data
// after each scan header, where FF 00 is a stuffed byte and FF D0-D7 a restart.
class MarkerWalker {
public:
    explicit MarkerWalker(const Bytes& data) : data_(data) {}

    // Expects at_ on the FF of a marker at each turn; Payload and SkipEntropyCodedData both leave
    // it just past what they consumed. The loop ends only at EOI or by a throw, as a stream cut
    // short makes Byte fail.
    Stream Walk() {
        Stream stream;
        while (true) {
            if (Byte(at_) != 0xFF) throw std::runtime_error("no marker where one is due");
            const std::uint8_t marker = Byte(at_ + 1);
            at_ += 2;
            if (marker == kSOI || marker == kEOI) {
                stream.segments.push_back({marker, {}});
                // Nothing after EOI is looked at here; WalkAsset compares endOfImageEnd with the
                // file's size to find trailing bytes.
                if (marker == kEOI) break;
                continue;
            }
            stream.segments.push_back({marker, Payload()});
            if (marker == kSOS) SkipEntropyCodedData(stream);
        }
        stream.endOfImageEnd = at_;
        return stream;
    }

private:
    void RequireUpTo(std::size_t at) const {
        if (at >= data_.size()) throw std::runtime_error("stream ends inside a segment");
    }
    std::uint8_t Byte(std::size_t at) const {
        RequireUpTo(at);
        return data_[at];
    }

    // Called with at_ on the two-byte length, high byte first, which counts itself: 00 43 is 67,
    // so 65 payload bytes are copied and at_ moves on by 67.
    Bytes Payload() {
        const std::size_t length = std::size_t(Byte(at_)) << 8 | Byte(at_ + 1);
        // A length of 0 or 1 would put the end of the copied range before its start.
        if (length < 2) throw std::runtime_error("segment length below 2");
        RequireUpTo(at_ + length - 1);
        Bytes payload(data_.begin() + std::ptrdiff_t(at_ + 2),
                      data_.begin() + std::ptrdiff_t(at_ + length));
        at_ += length;
        return payload;
    }

    // Leaves at_ on the FF of the marker that ends the scan, for Walk to read. For example, 12 FF
    // 00 FF D0 34 FF D9 skips three bytes, records D0, skips 34 and stops at FF D9.
    void SkipEntropyCodedData(Stream& stream) {
        while (true) {
            if (Byte(at_) != 0xFF) { ++at_; continue; }
            const std::uint8_t next = Byte(at_ + 1);
            if (next == 0x00) { at_ += 2; continue; }
            if (next < 0xD0 || next > 0xD7) return;  // a real marker follows the scan
            // Kept as a segment so that a picture with restart markers fails the test of the
            // segment order.
            stream.segments.push_back({next, {}});
            at_ += 2;
        }
    }

    // A reference, so the bytes must outlive the walker; WalkAsset holds them in a local.
    const Bytes& data_;
    std::size_t at_ = 0;
};

Stream WalkAsset(const std::string& pictureName) {
    const Bytes data = ReadAsset(pictureName + ".jpg");
    Stream stream = MarkerWalker(data).Walk();
    if (stream.endOfImageEnd != data.size()) throw std::runtime_error("bytes after EOI");
    return stream;
}

// The pointers lead into stream.segments: the stream must outlive them and stay unchanged, so
// callers pass a named one, not a temporary.
std::vector<const Segment*> SegmentsWith(const Stream& stream, std::uint8_t marker) {
    std::vector<const Segment*> found;
    for (const Segment& s : stream.segments)
        if (s.marker == marker) found.push_back(&s);
    return found;
}

// The 16 code-length counts of the example Huffman tables of the JPEG
// standard, which a picture with its own optimised tables does not use.
const std::array<Bytes, 4> kExampleCodeLengthCounts{{
    {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D},
    {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
}};

class PictureAsset : public testing::TestWithParam<const char*> {
protected:
    // Walked afresh for each test and picture; a malformed file throws here and fails the test
    // before its body runs.
    void SetUp() override { stream_ = WalkAsset(GetParam()); }
    Stream stream_;
};

TEST_P(PictureAsset, HasExactlyTheBaselineJfifSegmentsInOrder) {
    std::vector<std::uint8_t> markers;
    markers.reserve(stream_.segments.size());
    for (const Segment& s : stream_.segments) markers.push_back(s.marker);
    const std::vector<std::uint8_t> expected{kSOI, kAPP0, kDQT, kDQT, kSOF0, kDHT,
                                             kDHT, kDHT, kDHT, kSOS, kEOI};
    EXPECT_EQ(markers, expected);
}

TEST_P(PictureAsset, JfifHeaderIsVersion101At72DpiWithoutThumbnail) {
    const Bytes expected{'J', 'F', 'I', 'F', 0, 1, 1, 1, 0, 72, 0, 72, 0, 0};
    const auto app0 = SegmentsWith(stream_, kAPP0);
    ASSERT_EQ(app0.size(), 1u);
    EXPECT_EQ(app0[0]->payload, expected);
}

// Sampling 0x11 in all three components gives each one sample per pixel; the luma component takes
// quantisation table 0 and the two chroma components share table 1.
TEST_P(PictureAsset, FrameIs40x40EightBitWithFullResolutionChroma) {
    // Precision, height, width, then (id, sampling, quantisation table) per component.
    const Bytes expected{8, 0, 40, 0, 40, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1};
    const auto frames = SegmentsWith(stream_, kSOF0);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->payload, expected);
}

TEST_P(PictureAsset, HuffmanTablesAreItsOwnAndComeAsDc0Ac0Dc1Ac1) {
    const auto tables = SegmentsWith(stream_, kDHT);
    ASSERT_EQ(tables.size(), 4u);
    // The high four bits are the class (0 for DC, 1 for AC), the low four the table's id. The
    // order matches kExampleCodeLengthCounts, which the loop indexes with the same i.
    const std::array<std::uint8_t, 4> classAndId{0x00, 0x10, 0x01, 0x11};
    for (std::size_t i = 0; i < tables.size(); ++i) {
        SCOPED_TRACE("table " + std::to_string(i));
        const Bytes& payload = tables[i]->payload;
        ASSERT_GE(payload.size(), 17u);
        EXPECT_EQ(payload[0], classAndId[i]);
        const Bytes counts(payload.begin() + 1, payload.begin() + 17);
        std::size_t symbols = 0;
        for (std::uint8_t c : counts) symbols += c;
        // 17 is the class byte and the 16 counts, and the counts add up to the number of symbols
        // that follow. Counts summing to 12 need 29 bytes; a second table in the segment would
        // make it longer.
        EXPECT_EQ(payload.size(), 17 + symbols) << "one table per segment";
        EXPECT_NE(counts, kExampleCodeLengthCounts[i]);
    }
}

TEST_P(PictureAsset, OneSequentialScanInterleavesAllThreeComponents) {
    // Components with (DC, AC) table pairs, then Ss = 0, Se = 63, Ah = Al = 0.
    const Bytes expected{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
    const auto scans = SegmentsWith(stream_, kSOS);
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0]->payload, expected);
}

INSTANTIATE_TEST_SUITE_P(AllNine, PictureAsset, testing::ValuesIn(kPictureNames),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, and the picture names keep to that.
                             return std::string(info.param);
                         });

// The values are checked on the first picture only; the loop over all names then holds the others
// to the same bytes.
TEST(PictureAssets, ShareTwoQuantisationTablesWithDc13And14AndNoStepAbove54) {
    const Stream first = WalkAsset(kPictureNames[0]);
    const auto firstTables = SegmentsWith(first, kDQT);
    ASSERT_EQ(firstTables.size(), 2u);

    const std::array<std::uint8_t, 2> expectedDc{13, 14};
    for (std::size_t id = 0; id < 2; ++id) {
        SCOPED_TRACE("table " + std::to_string(id));
        const Bytes& table = firstTables[id]->payload;
        ASSERT_EQ(table.size(), 65u) << "one 8-bit table per segment";
        EXPECT_EQ(table[0], id) << "8-bit precision, table id";
        EXPECT_EQ(table[1], expectedDc[id]) << "zigzag entry 0 is the DC step";
        // Starts at 1 to pass over the id byte, so the DC step is held to 54 too; k - 1 is the
        // zigzag index.
        for (std::size_t k = 1; k < table.size(); ++k) EXPECT_LE(table[k], 54) << "entry " << k - 1;
    }

    for (const char* name : kPictureNames) {
        SCOPED_TRACE(name);
        const Stream stream = WalkAsset(name);
        const auto tables = SegmentsWith(stream, kDQT);
        ASSERT_EQ(tables.size(), 2u);
        EXPECT_EQ(tables[0]->payload, firstTables[0]->payload);
        EXPECT_EQ(tables[1]->payload, firstTables[1]->payload);
    }
}

}  // namespace
