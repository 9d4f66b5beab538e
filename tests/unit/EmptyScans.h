// A progressive JPEG stream of as many scans as asked, each of them empty:
// the cheapest way to make the decoder walk every block of a picture once
// per scan, as a hostile stream would. The decoder reads the missing entropy
// data as zeros and only warns, so every scan costs it a full pass.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

inline std::vector<std::uint8_t> ProgressiveOfEmptyScans(int width, int height, int scans) {
    std::vector<std::uint8_t> s{0xFF, 0xD8};
    const auto segment = [&](std::uint8_t marker, std::initializer_list<std::uint8_t> body) {
        const std::size_t length = body.size() + 2;
        s.insert(s.end(), {0xFF, marker, std::uint8_t(length >> 8), std::uint8_t(length)});
        s.insert(s.end(), body);
    };
    std::vector<std::uint8_t> quantization(65, 1);
    quantization[0] = 0x00;  // 8-bit entries, table 0
    s.insert(s.end(), {0xFF, 0xDB, 0x00, 67});
    s.insert(s.end(), quantization.begin(), quantization.end());
    // Three components, 1 x 1 sampling, all with table 0.
    segment(0xC2, {8, std::uint8_t(height >> 8), std::uint8_t(height), std::uint8_t(width >> 8),
                   std::uint8_t(width), 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0});
    // A DC table of one code, one bit long, for the value 0.
    segment(0xC4, {0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // DC scans of all three components with no data after them.
    for (int scan = 0; scan < scans; ++scan) segment(0xDA, {3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 0, 0});
    s.insert(s.end(), {0xFF, 0xD9});
    return s;
}
