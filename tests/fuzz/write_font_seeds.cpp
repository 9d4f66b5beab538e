// Writes the font-table reader's seeds: of each installed face given, a small
// sfnt file of only the tables the reader looks at, with their real bytes,
// and the broken files its unit tests hold it to.
//   write_font_seeds OUT_DIR FONT_FILE...   (makes OUT_DIR/font_tables)
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/fontconfig/SfntBuilder.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The tables that decide a face's text height, or send it to FreeType.
const char* const kTablesRead[] = {"head", "OS/2", "hhea", "EBLC", "CBLC", "bdat", "sbix"};

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), {}};
}

void Write(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::uint32_t Field32(const Bytes& file, std::size_t at) {
    return std::uint32_t(file.at(at)) << 24 | std::uint32_t(file.at(at + 1)) << 16 |
           std::uint32_t(file.at(at + 2)) << 8 | file.at(at + 3);
}

// The face's tables that the reader looks at, in a file of their own.
Bytes TablesOnly(const Bytes& font) {
    std::vector<sfnt_builder::Table> kept;
    const std::size_t count = std::size_t(font.at(4)) << 8 | font.at(5);
    for (std::size_t record = 12; record < 12 + 16 * count; record += 16) {
        const std::string tag(font.begin() + long(record), font.begin() + long(record) + 4);
        for (const char* wanted : kTablesRead) {
            if (tag != wanted) continue;
            const std::size_t offset = Field32(font, record + 8), length = Field32(font, record + 12);
            if (offset + length > font.size()) throw std::out_of_range("table " + tag + " past the end");
            kept.push_back({tag, Bytes(font.begin() + long(offset), font.begin() + long(offset + length))});
        }
    }
    return sfnt_builder::File(kept, Field32(font, 0));
}

void WriteBrokenFiles(const fs::path& folder) {
    using namespace sfnt_builder;
    const Bytes plain = File({{"head", Head(2048)}, {"OS/2", Os2(0, 1556, -492, 1901, 483)},
                              {"hhea", Hhea(1901, -483)}});
    const std::uint32_t end = std::uint32_t(plain.size());
    Bytes cut = plain;
    cut.resize(plain.size() - 20);
    Write(folder / "broken-tall-face.ttf", TallFace());
    Write(folder / "broken-last-table-cut-short.ttf", cut);
    Write(folder / "broken-head-past-the-end.ttf", Repointed(plain, "head", end, 54));
    Write(folder / "broken-os2-running-past-the-end.ttf", Repointed(plain, "OS/2", end - 40, 78));
    Write(folder / "broken-no-units-per-em.ttf", File({{"head", Head(0)}, {"hhea", Hhea(1901, -483)}}));
    Write(folder / "broken-65535-units-per-em.ttf", File({{"head", Head(0xFFFF)}, {"OS/2", Os2(0, 0, 0, 1, 1)}}));
    Write(folder / "broken-head-cut-short.ttf", File({{"head", Head(2048, 20)}}));
    Write(folder / "typographic-values.ttf",
          File({{"head", Head(1000)}, {"OS/2", Os2(kUseTypoMetrics, 800, -200, 1000, 300)}}));
    Write(folder / "embedded-bitmaps.ttf",
          File({{"head", Head(2048)}, {"EBLC", Bytes(8)}, {"OS/2", Os2(0, 0, 0, 1901, 483)}}));
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::cerr << "usage: write_font_seeds OUT_DIR FONT_FILE...\n";
        return 2;
    }
    try {
        const fs::path folder = fs::path(argv[1]) / "font_tables";
        fs::create_directories(folder);
        for (int i = 2; i < argc; ++i) {
            // A face it cannot cut is a seed the fewer, not a failed build.
            try {
                Write(folder / fs::path(argv[i]).filename(), TablesOnly(ReadFile(argv[i])));
            } catch (const std::out_of_range&) {
                std::cerr << "write_font_seeds: " << argv[i] << " is cut short; left out\n";
            }
        }
        WriteBrokenFiles(folder);
    } catch (const std::exception& e) {
        std::cerr << "write_font_seeds: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
