// Draws the nine button pictures and the main icon from code, so that the
// artwork can be reviewed and regenerated like any other source file.
//
// Usage: make_pictures <assets directory> <icons directory>
// Writes i<Button><Look>.jpg for Play, Pause and Stop in the looks Up, Down
// and Disable and mainicon.ico into the first, and the icon theme's
// <size>.png, 16 to 256 pixels, into the second. The output is the same, byte
// for byte, on every run.

#include <cstdio>  // jpeglib.h uses FILE and size_t without declaring them

#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- colours

struct Colour {
    double r = 0, g = 0, b = 0;
};

constexpr Colour Hex(std::uint32_t rgb) {
    return {double(rgb >> 16 & 0xFF), double(rgb >> 8 & 0xFF), double(rgb & 0xFF)};
}

constexpr Colour Grey(double level) { return {level, level, level}; }

Colour Mix(Colour from, Colour to, double t) {
    return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
            from.b + (to.b - from.b) * t};
}

Colour Scaled(Colour c, double factor) { return {c.r * factor, c.g * factor, c.b * factor}; }

std::uint8_t ToByte(double channel) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(channel, 0.0, 255.0)));
}

// ------------------------------------------------------- picture geometry

constexpr int kPictureSize = 40;
constexpr int kLastPixel = kPictureSize - 1;

using Canvas = std::array<std::array<Colour, kPictureSize>, kPictureSize>;  // [y][x]

// Inclusive pixel bounds.
struct Box {
    int left, top, right, bottom;
};

// Where a pixel lies along the diagonal of a box: 0 at its top-left corner,
// 1 at its bottom-right, one half at the other two corners.
double DiagonalPosition(double x, double y, Box box) {
    const double span = (box.right - box.left) + (box.bottom - box.top);
    return std::clamp(((x - box.left) + (y - box.top)) / span, 0.0, 1.0);
}

constexpr Box kWholePicture{0, 0, kLastPixel, kLastPixel};

// The mesh repeats every 4 x 4 pixels; 1 marks the lighter tone.
constexpr std::array<std::array<int, 4>, 4> kMeshTile{{
    {0, 1, 0, 1},
    {1, 0, 0, 0},
    {0, 1, 0, 1},
    {0, 0, 1, 0},
}};

bool IsLighterMeshPixel(int x, int y) { return kMeshTile[y % 4][x % 4] == 1; }

struct SpotCentre {
    double x, y;
};

struct Symbol {
    std::string button;
    bool (*covers)(int x, int y);
    Box extent;
    std::vector<SpotCentre> spots;
};

bool Inside(Box box, int x, int y) {
    return box.left <= x && x <= box.right && box.top <= y && y <= box.bottom;
}

// The arrow's head: its back edge spans x 26-27 from y 10 to 31, its tip is (38, 20).
int ArrowHeadTop(int x) { return x <= 27 ? 10 : 10 + int(std::lround((x - 27) * 10.0 / 11.0)); }
int ArrowHeadBottom(int x) { return x <= 27 ? 31 : 31 - (x - 27); }

bool CoveredByPlay(int x, int y) {
    const bool shaft = Inside({3, 15, 26, 25}, x, y);
    const bool head = 26 <= x && x <= 38 && ArrowHeadTop(x) <= y && y <= ArrowHeadBottom(x);
    return shaft || head;
}

bool CoveredByPause(int x, int y) {
    return Inside({10, 7, 17, 31}, x, y) || Inside({22, 7, 29, 31}, x, y);
}

bool CoveredByStop(int x, int y) { return Inside({7, 7, 32, 32}, x, y); }

const std::array<Symbol, 3> kSymbols{{
    {"Play", CoveredByPlay, {3, 10, 38, 31},
     {{9.5, 22.5}, {17.5, 22.5}, {25.5, 22.5}, {33.5, 22.5}}},
    {"Pause", CoveredByPause, {10, 7, 29, 31},
     {{15.5, 11}, {15.5, 19}, {15.5, 27}, {26.5, 11}, {26.5, 19}, {26.5, 27}}},
    {"Stop", CoveredByStop, {7, 7, 32, 32},
     {{11.5, 10.5}, {19.5, 10.5}, {27.5, 10.5},
      {11.5, 18.5}, {19.5, 18.5}, {27.5, 18.5},
      {11.5, 26.5}, {19.5, 26.5}, {27.5, 26.5}}},
}};

// ----------------------------------------------------------------- looks

struct Palette {
    Colour frameTopLeft, frameBottomRight;
    Colour meshLighterFrom, meshLighterTo;  // picture's top-left corner to bottom-right
    Colour meshDarkerFrom, meshDarkerTo;
    Colour outlineTop, outlineLeft, outlineBottom, outlineRight;
    Colour fillFrom, fillTo;    // symbol's top-left corner to bottom-right
    double spotFrom, spotTo;    // a spot's brightness as a share of the fill's beneath it
};

struct Look {
    std::string name;
    Palette palette;
    bool grey;  // stored with constant chroma, so that it decodes to exact greys
};

const Palette kUpPalette{
    Hex(0xF04450), Hex(0xA8080C),
    Hex(0xA0A0A0), Hex(0x444444),
    Hex(0x606060), Hex(0x0A0A0A),
    Hex(0xF64444), Hex(0xD06870), Hex(0xA80408), Hex(0x741A1E),
    Hex(0xC8C8C8), Hex(0x303030),
    0.67, 0.25,
};

// Lit from the bottom-right, so every gradient runs the other way.
const Palette kDownPalette{
    Hex(0xB84046), Hex(0xF0707A),
    Hex(0x6C6C6C), Hex(0xB4B4B4),
    Hex(0x464646), Hex(0x8A8A8A),
    Hex(0xBE4044), Hex(0x985A5E), Hex(0xF66F75), Hex(0xD28E91),
    Hex(0x606060), Hex(0xD0D0D0),
    0.60, 0.80,
};

// The up look with every red replaced by a grey of about its brightness.
const Palette kDisabledPalette = [] {
    Palette p = kUpPalette;
    p.frameTopLeft = Hex(0x6A6A6A);
    p.frameBottomRight = Hex(0x262626);
    p.outlineTop = Hex(0x6A6A6A);
    p.outlineLeft = Hex(0x7D7D7D);
    p.outlineBottom = Hex(0x242424);
    p.outlineRight = Hex(0x2C2C2C);
    return p;
}();

const std::array<Look, 3> kLooks{{
    {"Up", kUpPalette, false},
    {"Down", kDownPalette, false},
    {"Disable", kDisabledPalette, true},
}};

// ---------------------------------------------------------------- drawing

void PaintMesh(Canvas& canvas, const Palette& palette) {
    for (int y = 1; y < kLastPixel; ++y)
        for (int x = 1; x < kLastPixel; ++x) {
            const double t = DiagonalPosition(x, y, kWholePicture);
            canvas[y][x] = IsLighterMeshPixel(x, y)
                               ? Mix(palette.meshLighterFrom, palette.meshLighterTo, t)
                               : Mix(palette.meshDarkerFrom, palette.meshDarkerTo, t);
        }
}

// The top row and left column belong to the lit side, the corners at the
// top-right and bottom-left to the shaded side.
void PaintFrame(Canvas& canvas, const Palette& palette) {
    for (int y = 0; y < kPictureSize; ++y)
        for (int x = 0; x < kPictureSize; ++x) {
            const bool onFrame = x == 0 || y == 0 || x == kLastPixel || y == kLastPixel;
            if (!onFrame) continue;
            const bool lit = (y == 0 && x < kLastPixel) || (x == 0 && y < kLastPixel);
            canvas[y][x] = lit ? palette.frameTopLeft : palette.frameBottomRight;
        }
}

enum class Edge { None, Top, Bottom, Left, Right };

// Which side of the outline a pixel is on, if any; horizontal edges win at
// corners so that they stay on single rows.
Edge OutlineEdge(const Symbol& symbol, int x, int y) {
    if (!symbol.covers(x, y)) return Edge::None;
    if (!symbol.covers(x, y - 1)) return Edge::Top;
    if (!symbol.covers(x, y + 1)) return Edge::Bottom;
    if (!symbol.covers(x - 1, y)) return Edge::Left;
    if (!symbol.covers(x + 1, y)) return Edge::Right;
    return Edge::None;
}

Colour EdgeColour(Edge edge, const Palette& palette) {
    switch (edge) {
    case Edge::Top: return palette.outlineTop;
    case Edge::Bottom: return palette.outlineBottom;
    case Edge::Left: return palette.outlineLeft;
    case Edge::Right: return palette.outlineRight;
    case Edge::None: break;
    }
    return {};
}

// A soft disc about 4 pixels across: full inside, fading over one pixel.
double SpotCoverage(const Symbol& symbol, int x, int y) {
    constexpr double kRadius = 2.0;
    double coverage = 0;
    for (const SpotCentre& spot : symbol.spots) {
        const double distance = std::hypot(x - spot.x, y - spot.y);
        coverage = std::max(coverage, std::clamp(kRadius + 0.5 - distance, 0.0, 1.0));
    }
    return coverage;
}

Colour FillColour(const Symbol& symbol, const Palette& palette, int x, int y) {
    const double t = DiagonalPosition(x, y, symbol.extent);
    const Colour fill = Mix(palette.fillFrom, palette.fillTo, t);
    const Colour spot = Scaled(fill, palette.spotFrom + (palette.spotTo - palette.spotFrom) * t);
    return Mix(fill, spot, SpotCoverage(symbol, x, y));
}

// Vertical edges bleed into the next column inwards, which keeps them soft.
Colour SoftenedByVerticalEdge(const Symbol& symbol, const Palette& palette, int x, int y,
                              Colour fill) {
    constexpr double kBleed = 0.35;
    if (OutlineEdge(symbol, x - 1, y) == Edge::Left)
        return Mix(fill, palette.outlineLeft, kBleed);
    if (OutlineEdge(symbol, x + 1, y) == Edge::Right)
        return Mix(fill, palette.outlineRight, kBleed);
    return fill;
}

void PaintSymbol(Canvas& canvas, const Symbol& symbol, const Palette& palette) {
    for (int y = 1; y < kLastPixel; ++y)
        for (int x = 1; x < kLastPixel; ++x) {
            if (!symbol.covers(x, y)) continue;
            const Edge edge = OutlineEdge(symbol, x, y);
            canvas[y][x] = edge != Edge::None
                               ? EdgeColour(edge, palette)
                               : SoftenedByVerticalEdge(symbol, palette, x, y,
                                                        FillColour(symbol, palette, x, y));
        }
}

Canvas DrawPicture(const Symbol& symbol, const Palette& palette) {
    Canvas canvas{};
    PaintMesh(canvas, palette);
    PaintFrame(canvas, palette);
    PaintSymbol(canvas, symbol, palette);
    return canvas;
}

// ---------------------------------------------------------------- JPEG

// The example tables of the JPEG standard (Annex K), in natural order.
constexpr std::array<unsigned, 64> kExampleLuminanceTable{
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<unsigned, 64> kExampleChrominanceTable{
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Four fifths of the example table (so the DC steps are 13 and 14), with the
// high frequencies capped: the fine mesh and the red edges would otherwise
// smear into coloured noise. Every picture carries these same two tables.
constexpr unsigned kQuantisationPercent = 80;
constexpr unsigned kLuminanceCap = 24;
constexpr unsigned kChrominanceCap = 30;

std::array<unsigned, 64> PictureQuantisationTable(const std::array<unsigned, 64>& example,
                                                  unsigned cap) {
    std::array<unsigned, 64> table{};
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = std::clamp((example[i] * kQuantisationPercent + 50) / 100, 1u, cap);
    return table;
}

// Rows of three samples: R, G, B, or for a grey picture Y, Cb, Cr.
std::vector<std::uint8_t> Samples(const Canvas& canvas, bool grey) {
    std::vector<std::uint8_t> samples;
    samples.reserve(std::size_t(kPictureSize) * kPictureSize * 3);
    for (const auto& row : canvas)
        for (const Colour& pixel : row) {
            if (grey) {
                const double luma = 0.299 * pixel.r + 0.587 * pixel.g + 0.114 * pixel.b;
                samples.insert(samples.end(), {ToByte(luma), 128, 128});
            } else {
                samples.insert(samples.end(), {ToByte(pixel.r), ToByte(pixel.g), ToByte(pixel.b)});
            }
        }
    return samples;
}

// Baseline JFIF with one interleaved scan, which the library's defaults give;
// only the sampling, the tables and the header fields are chosen here.
void SetStreamLayout(jpeg_compress_struct& cinfo) {
    jpeg_set_defaults(&cinfo);
    // Full-resolution chroma keeps the thin red lines from bleeding.
    for (int c = 0; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    const auto luminance = PictureQuantisationTable(kExampleLuminanceTable, kLuminanceCap);
    const auto chrominance = PictureQuantisationTable(kExampleChrominanceTable, kChrominanceCap);
    jpeg_add_quant_table(&cinfo, 0, luminance.data(), 100, TRUE);
    jpeg_add_quant_table(&cinfo, 1, chrominance.data(), 100, TRUE);
    cinfo.optimize_coding = TRUE;
    cinfo.restart_interval = 0;
    cinfo.write_JFIF_header = TRUE;
    cinfo.JFIF_major_version = 1;
    cinfo.JFIF_minor_version = 1;
    cinfo.density_unit = 1;  // dots per inch
    cinfo.X_density = 72;
    cinfo.Y_density = 72;
    cinfo.write_Adobe_marker = FALSE;
}

// A failure here is a broken build machine, so libjpeg's own handler, which
// prints the message and exits, is the right answer.
std::vector<std::uint8_t> EncodeJpeg(const Canvas& canvas, bool grey) {
    std::vector<std::uint8_t> samples = Samples(canvas, grey);

    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);

    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);

    cinfo.image_width = kPictureSize;
    cinfo.image_height = kPictureSize;
    cinfo.input_components = 3;
    cinfo.in_color_space = grey ? JCS_YCbCr : JCS_RGB;
    SetStreamLayout(cinfo);

    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = samples.data() + std::size_t(cinfo.next_scanline) * kPictureSize * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);

    std::vector<std::uint8_t> stream(buffer, buffer + size);
    std::free(buffer);
    return stream;
}

// ---------------------------------------------------------------- icon

// The artwork is laid out on a 32-pixel grid, the main icon's own size: a
// dark disc with a red rim, lit from the top-left, carrying the red arrowhead
// of the Play button. The theme icons are the same artwork sampled at their
// sizes.
constexpr int kIconSize = 32;
constexpr double kIconCentre = kIconSize / 2.0, kIconRadius = 15.5, kIconRimWidth = 1.6;
constexpr Box kIconDiscBox{1, 1, kIconSize - 2, kIconSize - 2};
constexpr int kIconSamplesPerAxis = 4;

struct IconImage {
    int size = 0;
    std::vector<Colour> colour;     // rows top to bottom; meaningful where coverage > 0
    std::vector<double> coverage;   // share of the pixel inside the disc
};

// The arrowhead, pointing right.
bool InsideIconArrowhead(double px, double py) {
    constexpr double ax = 11.5, ay = 8, bx = 11.5, by = 24, cx = 24.5, cy = 16;
    auto side = [](double qx, double qy, double rx, double ry, double sx, double sy) {
        return (rx - qx) * (sy - qy) - (ry - qy) * (sx - qx);
    };
    const double d1 = side(ax, ay, bx, by, px, py);
    const double d2 = side(bx, by, cx, cy, px, py);
    const double d3 = side(cx, cy, ax, ay, px, py);
    return (d1 <= 0 && d2 <= 0 && d3 <= 0) || (d1 >= 0 && d2 >= 0 && d3 >= 0);
}

double IconDistanceFromCentre(double px, double py) {
    return std::hypot(px - kIconCentre, py - kIconCentre);
}

// The disc's body or its rim, by the distance from the centre; t is the light.
Colour IconDiscColour(double distance, double t) {
    if (distance > kIconRadius - kIconRimWidth) return Mix(Hex(0xF04450), Hex(0xA8080C), t);
    return Mix(Grey(0x58), Grey(0x10), t);
}

Colour IconArrowheadColour(double t) { return Mix(Hex(0xF64444), Hex(0xA80408), t); }

// Share of pixel (x, y) of the grid inside the arrowhead, from 4 x 4 samples.
double IconArrowheadCoverage(int x, int y) {
    int inside = 0;
    for (int sy = 0; sy < kIconSamplesPerAxis; ++sy)
        for (int sx = 0; sx < kIconSamplesPerAxis; ++sx)
            inside += InsideIconArrowhead(x + (sx + 0.5) / kIconSamplesPerAxis,
                                          y + (sy + 0.5) / kIconSamplesPerAxis);
    return double(inside) / (kIconSamplesPerAxis * kIconSamplesPerAxis);
}

// The main icon has a 1-bit mask, so a pixel is in the disc or out of it, by
// its middle; only the arrowhead's edge is smoothed, over the disc's colour.
IconImage DrawMainIcon() {
    IconImage icon{kIconSize, std::vector<Colour>(std::size_t(kIconSize) * kIconSize),
                   std::vector<double>(std::size_t(kIconSize) * kIconSize)};
    for (int y = 0; y < kIconSize; ++y)
        for (int x = 0; x < kIconSize; ++x) {
            const double distance = IconDistanceFromCentre(x + 0.5, y + 0.5);
            if (distance > kIconRadius) continue;
            const double t = DiagonalPosition(x, y, kIconDiscBox);
            const std::size_t index = std::size_t(y) * kIconSize + x;
            icon.coverage[index] = 1;
            icon.colour[index] = Mix(IconDiscColour(distance, t), IconArrowheadColour(t),
                                     IconArrowheadCoverage(x, y));
        }
    return icon;
}

struct IconSample {
    bool insideDisc;
    Colour colour;
};

// One point of the artwork, in grid units from the top-left corner.
IconSample IconArtworkAt(double px, double py) {
    const double distance = IconDistanceFromCentre(px, py);
    if (distance > kIconRadius) return {false, {}};
    // DiagonalPosition counts pixels by their top-left corners, not their middles.
    const double t = DiagonalPosition(px - 0.5, py - 0.5, kIconDiscBox);
    if (InsideIconArrowhead(px, py)) return {true, IconArrowheadColour(t)};
    return {true, IconDiscColour(distance, t)};
}

// A theme icon has an alpha channel, so both the disc's edge and the
// arrowhead's are smoothed: each pixel averages a grid of samples, its
// coverage the share inside the disc, its colour the mean of those samples.
IconImage DrawThemeIcon(int size) {
    const double gridPerPixel = double(kIconSize) / size;
    IconImage icon{size, std::vector<Colour>(std::size_t(size) * size),
                   std::vector<double>(std::size_t(size) * size)};
    constexpr int kSamples = kIconSamplesPerAxis * kIconSamplesPerAxis;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            Colour sum;
            int inside = 0;
            for (int sy = 0; sy < kIconSamplesPerAxis; ++sy)
                for (int sx = 0; sx < kIconSamplesPerAxis; ++sx) {
                    const IconSample sample = IconArtworkAt(
                        (x + (sx + 0.5) / kIconSamplesPerAxis) * gridPerPixel,
                        (y + (sy + 0.5) / kIconSamplesPerAxis) * gridPerPixel);
                    if (!sample.insideDisc) continue;
                    sum = {sum.r + sample.colour.r, sum.g + sample.colour.g,
                           sum.b + sample.colour.b};
                    ++inside;
                }
            const std::size_t index = std::size_t(y) * size + x;
            icon.coverage[index] = double(inside) / kSamples;
            if (inside > 0) icon.colour[index] = Scaled(sum, 1.0 / inside);
        }
    return icon;
}

void PutLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

// One BMP image in an .ico: colour rows bottom-up as B, G, R and a zero alpha
// byte, then the 1-bit AND mask, also bottom-up, each row padded to 32 bits.
std::vector<std::uint8_t> EncodeIco(const IconImage& icon) {
    constexpr std::uint32_t kDirectorySize = 6 + 16;
    constexpr std::uint32_t kHeaderSize = 40;
    constexpr std::uint32_t kColourSize = kIconSize * kIconSize * 4;
    constexpr std::uint32_t kMaskRowSize = (kIconSize + 31) / 32 * 4;
    constexpr std::uint32_t kMaskSize = kMaskRowSize * kIconSize;
    constexpr std::uint32_t kImageSize = kHeaderSize + kColourSize + kMaskSize;

    std::vector<std::uint8_t> out;
    PutLittleEndian(out, 0, 2);  // reserved
    PutLittleEndian(out, 1, 2);  // an icon, not a cursor
    PutLittleEndian(out, 1, 2);  // one image
    out.push_back(kIconSize);
    out.push_back(kIconSize);
    out.push_back(0);            // no palette
    out.push_back(0);            // reserved
    PutLittleEndian(out, 1, 2);  // planes
    PutLittleEndian(out, 32, 2); // bits per pixel
    PutLittleEndian(out, kImageSize, 4);
    PutLittleEndian(out, kDirectorySize, 4);

    PutLittleEndian(out, kHeaderSize, 4);
    PutLittleEndian(out, kIconSize, 4);
    PutLittleEndian(out, kIconSize * 2, 4);  // colour rows and mask rows
    PutLittleEndian(out, 1, 2);
    PutLittleEndian(out, 32, 2);
    PutLittleEndian(out, 0, 4);  // uncompressed
    PutLittleEndian(out, kColourSize + kMaskSize, 4);
    PutLittleEndian(out, 0, 4);  // no resolution
    PutLittleEndian(out, 0, 4);
    PutLittleEndian(out, 0, 4);  // no palette
    PutLittleEndian(out, 0, 4);

    for (int y = kIconSize - 1; y >= 0; --y)
        for (int x = 0; x < kIconSize; ++x) {
            const std::size_t index = std::size_t(y) * kIconSize + x;
            const Colour c = icon.coverage[index] > 0 ? icon.colour[index] : Colour{};
            out.insert(out.end(), {ToByte(c.b), ToByte(c.g), ToByte(c.r), std::uint8_t(0)});
        }
    for (int y = kIconSize - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(kMaskRowSize, 0);
        for (int x = 0; x < kIconSize; ++x)
            if (icon.coverage[std::size_t(y) * kIconSize + x] == 0)  // wholly out of the disc
                row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// ---------------------------------------------------------------- PNG

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

void PutPngChunk(std::vector<std::uint8_t>& out, const char (&type)[5],
                 std::span<const std::uint8_t> data) {
    PutBigEndian(out, std::uint32_t(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const std::uint32_t crc = std::uint32_t(
        crc32(0, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt)));
    PutBigEndian(out, crc);
}

// 8-bit RGBA, every row unfiltered, compressed at zlib's level 9; no chunk
// carries a time, so the same artwork gives the same bytes.
std::vector<std::uint8_t> EncodePng(const IconImage& icon) {
    std::vector<std::uint8_t> raw;
    raw.reserve(std::size_t(icon.size) * (icon.size * 4 + 1));
    for (int y = 0; y < icon.size; ++y) {
        raw.push_back(0);  // filter type None
        for (int x = 0; x < icon.size; ++x) {
            const std::size_t index = std::size_t(y) * icon.size + x;
            const Colour c = icon.coverage[index] > 0 ? icon.colour[index] : Colour{};
            raw.insert(raw.end(), {ToByte(c.r), ToByte(c.g), ToByte(c.b),
                                   ToByte(icon.coverage[index] * 255)});
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) !=
        Z_OK) {
        std::cerr << "make_pictures: zlib failed\n";
        std::exit(EXIT_FAILURE);
    }
    packed.resize(packedSize);

    std::vector<std::uint8_t> header;
    PutBigEndian(header, std::uint32_t(icon.size));
    PutBigEndian(header, std::uint32_t(icon.size));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // depth, RGBA, deflate, filter set, no interlace

    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutPngChunk(out, "IHDR", header);
    PutPngChunk(out, "IDAT", packed);
    PutPngChunk(out, "IEND", {});
    return out;
}

// ---------------------------------------------------------------- output

// The sizes of the icon theme's fixed-size folders that desktops look in.
constexpr std::array kThemeIconSizes{16, 22, 24, 32, 48, 64, 128, 256};

void WriteFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file) {
        std::cerr << "make_pictures: cannot write " << path << '\n';
        std::exit(EXIT_FAILURE);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_pictures <assets directory> <icons directory>\n";
        return EXIT_FAILURE;
    }
    const std::filesystem::path assets = argv[1];
    const std::filesystem::path icons = argv[2];
    std::filesystem::create_directories(assets);
    std::filesystem::create_directories(icons);

    for (const Symbol& symbol : kSymbols)
        for (const Look& look : kLooks) {
            const auto stream = EncodeJpeg(DrawPicture(symbol, look.palette), look.grey);
            const std::string name = "i" + symbol.button + look.name + ".jpg";
            WriteFile(assets / name, stream);
            std::cout << name << ' ' << stream.size() << '\n';
        }
    WriteFile(assets / "mainicon.ico", EncodeIco(DrawMainIcon()));
    for (int size : kThemeIconSizes)
        WriteFile(icons / (std::to_string(size) + ".png"), EncodePng(DrawThemeIcon(size)));
    return EXIT_SUCCESS;
}
