// The real window description with one picture changed, loaded into a
// fresh form, for tests of broken pictures.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "BrokenStreams.h"
#include "FakePlatform.h"
#include "Unit1/Unit1.h"
#include "classes/JPEG.h"
#include "classes/Reader.h"
#include "classes/Resources.h"

// The stored description with one control's picture record replaced.
inline std::string DescriptionWithRecord(const std::string& control, const std::string& hexRecord) {
    // Each search starts from the result of the one before, so the braces found are the first ones
    // after this control's Picture.Data. The control must have a picture of its own, or the search
    // would run on into a later control's. Both old braces are replaced along with what they
    // enclose.
    auto stored = FindResource("TFORM1");
    std::string text(stored.begin(), stored.end());
    std::size_t at = text.find("control " + control + ":");
    std::size_t open = text.find('{', text.find("Picture.Data", at));
    std::size_t close = text.find('}', open);
    return text.replace(open, close - open + 1, "{" + hexRecord + "}");
}

// Two digits for each byte, the high half first: 10 becomes "0A".
inline std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (auto b : bytes) hex += {digits[b >> 4], digits[b & 15]};
    return hex;
}

// The leading 10 is the length of the class name after it. The stream's size follows in four
// bytes, lowest first: 300 gives 2C 01 00 00.
inline std::vector<std::uint8_t> JpegRecord(std::vector<std::uint8_t> stream) {
    std::vector<std::uint8_t> record{10, 'T', 'J', 'P', 'E', 'G', 'I', 'm', 'a', 'g', 'e'};
    for (int s = 0; s < 32; s += 8) record.push_back(std::uint8_t(stream.size() >> s));
    record.insert(record.end(), stream.begin(), stream.end());
    return record;
}

// A file that can't be opened gives an empty vector, not an error.
inline std::vector<std::uint8_t> ReadAsset(const std::string& name) {
    std::ifstream in(std::string(KNOPKA_ASSETS_DIR) + "/" + name + ".jpg", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The marker itself goes too; a stream without one comes back whole.
inline std::vector<std::uint8_t> CutBeforeFirstScan(std::vector<std::uint8_t> stream) {
    for (std::size_t i = 0; i + 1 < stream.size(); ++i)
        if (stream[i] == 0xFF && stream[i + 1] == 0xDA) {
            stream.resize(i);
            break;
        }
    return stream;
}

// A view, not a copy: the text must outlive it.
inline std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// `platform` is declared before `app`, which is constructed with it.
struct LoadFixture {
    FakePlatform platform;
    TApplication app{platform, "/usr/bin/svoya-knopka"};
    TForm1 form;
    LoadFixture() { TJPEGImage::Register(); }
    void Load(const std::string& text) { ReadWindowDescription(form, TForm1::Published(), Bytes(text)); }
};
