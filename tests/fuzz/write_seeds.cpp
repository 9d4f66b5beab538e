// Writes the seeds that follow the sources: the window description exactly as
// the program embeds it, and the picture record of each of the nine pictures.
//   write_seeds ASSETS_DIR OUT_DIR   (makes OUT_DIR/description, OUT_DIR/picture)
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "classes/Resources.h"

namespace fs = std::filesystem;

namespace {

// Each name is used twice: as the stem of the .jpg read from ASSETS_DIR and as the stem of the
// .record written.
const char* const kPictures[] = {"iStopDown", "iPauseDown",   "iPlayDown",     "iPlayUp",
                                "iPauseUp",  "iStopUp",      "iPlayDisable",  "iPauseDisable",
                                "iStopDisable"};

template <class Bytes>
void Write(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // One check covers both the open and the write: a stream that failed to open ignores the write
    // and stays failed.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Lays the record out as a length byte, the class name, the stream's size in four bytes and the
// stream itself, so 1 + 10 + 4 = 15 bytes come before the stream.
std::vector<std::uint8_t> PictureRecord(const fs::path& jpeg) {
    std::ifstream in(jpeg, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + jpeg.string());
    std::vector<std::uint8_t> stream{std::istreambuf_iterator<char>(in), {}};
    const std::string className = "TJPEGImage";
    std::vector<std::uint8_t> record{std::uint8_t(className.size())};
    record.insert(record.end(), className.begin(), className.end());
    // Lowest byte first, whatever the host's byte order: a stream of 1000 bytes (0x3E8) gives E8
    // 03 00 00.
    for (int shift = 0; shift < 32; shift += 8) record.push_back(std::uint8_t(stream.size() >> shift));
    record.insert(record.end(), stream.begin(), stream.end());
    return record;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::cerr << "usage: write_seeds ASSETS_DIR OUT_DIR\n";
        return 2;
    }
    try {
        const fs::path assets = argv[1], out = argv[2];
        // Made first, since opening an output file creates no directories; ones that already exist
        // are no error.
        fs::create_directories(out / "description");
        fs::create_directories(out / "picture");
        Write(out / "description" / "Unit1.form", FindResource("TFORM1"));
        for (const char* name : kPictures)
            Write(out / "picture" / (std::string(name) + ".record"),
                  PictureRecord(assets / (std::string(name) + ".jpg")));
    } catch (const std::exception& e) {
        std::cerr << "write_seeds: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
