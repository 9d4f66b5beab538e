// Picture streams whose headers read but whose decode fails, each at its own
// step of the decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Points the first scan component at a Huffman table that does not exist:
// the decode fails at its start, before the bitmap gets its size.
inline std::vector<std::uint8_t> WithMissingHuffmanTable(std::vector<std::uint8_t> stream) {
    for (std::size_t i = 0; i + 6 < stream.size(); ++i)
        if (stream[i] == 0xFF && stream[i + 1] == 0xDA) {
            stream[i + 6] = 0x22;  // after the length, the count and the first id
            break;
        }
    return stream;
}

// Repeats the scan header in front of the end-of-image marker: every row is
// decoded before the library refuses it at the finish (JERR_EOI_EXPECTED).
inline std::vector<std::uint8_t> WithSecondScanHeader(std::vector<std::uint8_t> stream) {
    for (std::size_t i = 0; i + 4 < stream.size(); ++i)
        if (stream[i] == 0xFF && stream[i + 1] == 0xDA) {
            const std::size_t length = std::size_t(stream[i + 2]) << 8 | stream[i + 3];
            const std::vector<std::uint8_t> header(stream.begin() + std::ptrdiff_t(i),
                                                   stream.begin() + std::ptrdiff_t(i + 2 + length));
            stream.insert(stream.end() - 2, header.begin(), header.end());
            break;
        }
    return stream;
}
