// Small sfnt font files built byte by byte, for the font-table reader's
// tests and fuzz seeds: the tables it reads, each with only the fields it
// reads set, and a directory whose entries can be pointed anywhere.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sfnt_builder {

inline void Put16(std::vector<std::uint8_t>& bytes, std::size_t at, int value) {
    bytes[at] = std::uint8_t((value >> 8) & 0xFF);
    bytes[at + 1] = std::uint8_t(value & 0xFF);
}

inline void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    Put16(bytes, at, int(value >> 16));
    Put16(bytes, at + 2, int(value & 0xFFFF));
}

// 'head' with its units per em; 54 bytes unless `size` cuts it short.
inline std::vector<std::uint8_t> Head(int unitsPerEm, std::size_t size = 54) {
    std::vector<std::uint8_t> table(std::max<std::size_t>(size, 54));
    Put32(table, 0, 0x00010000);
    Put16(table, 18, unitsPerEm);
    table.resize(size);
    return table;
}

inline std::vector<std::uint8_t> Os2(int selection, int typoAscent, int typoDescent, int winAscent,
                                     int winDescent, std::size_t size = 78) {
    std::vector<std::uint8_t> table(std::max<std::size_t>(size, 78));
    Put16(table, 62, selection);
    Put16(table, 68, typoAscent);
    Put16(table, 70, typoDescent);
    Put16(table, 74, winAscent);
    Put16(table, 76, winDescent);
    table.resize(size);
    return table;
}

inline std::vector<std::uint8_t> Hhea(int ascender, int descender) {
    std::vector<std::uint8_t> table(36);
    Put16(table, 4, ascender);
    Put16(table, 6, descender);
    return table;
}

constexpr int kUseTypoMetrics = 0x80;

struct Table {
    std::string Tag;  // four characters
    std::vector<std::uint8_t> Bytes;
};

// The tables one after another behind the directory, unpadded, in the order
// given; `version` is the file's first four bytes.
inline std::vector<std::uint8_t> File(const std::vector<Table>& tables,
                                      std::uint32_t version = 0x00010000) {
    std::vector<std::uint8_t> file(12 + 16 * tables.size());
    Put32(file, 0, version);
    Put16(file, 4, int(tables.size()));
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const std::size_t record = 12 + 16 * i;
        for (std::size_t c = 0; c < 4; ++c) file[record + c] = std::uint8_t(tables[i].Tag.at(c));
        Put32(file, record + 8, std::uint32_t(file.size()));
        Put32(file, record + 12, std::uint32_t(tables[i].Bytes.size()));
        file.insert(file.end(), tables[i].Bytes.begin(), tables[i].Bytes.end());
    }
    return file;
}

// The file with the directory entry of `tag` pointed elsewhere.
inline std::vector<std::uint8_t> Repointed(std::vector<std::uint8_t> file, const std::string& tag,
                                           std::uint32_t offset, std::uint32_t length) {
    for (std::size_t record = 12; record + 16 <= file.size(); record += 16)
        if (std::equal(tag.begin(), tag.end(), file.begin() + long(record))) {
            Put32(file, record + 8, offset);
            Put32(file, record + 12, length);
            return file;
        }
    throw std::invalid_argument("no table " + tag);
}

// A face of 16 units per em whose Windows ascent and descent are both 65535
// units: 4096 em high. Qt's rules make its "0" 90110 pixels high at 11 px.
// Its 'hhea' gives 11 at 11 px, should anything fall back to it.
inline std::vector<std::uint8_t> TallFace() {
    return File({{"head", Head(16)}, {"OS/2", Os2(0, 0, 0, 0xFFFF, 0xFFFF)}, {"hhea", Hhea(12, -4)}});
}

}  // namespace sfnt_builder
