// Bitmaps, graphics, pictures and the drawing surface they are drawn on.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "classes/Types.h"

enum class TPixelFormat { pf24bit, pf8bit };

struct TPaletteEntry {
    std::uint8_t Red = 0, Green = 0, Blue = 0;
    friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};

// Rows top to bottom, each padded to four bytes. A 24-bit pixel is blue,
// green, red; an 8-bit pixel is an index into the palette.
class TBitmap {
public:
    TPixelFormat PixelFormat() const { return format_; }
    void SetPixelFormat(TPixelFormat format);
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    void SetSize(int width, int height);
    int BytesPerRow() const { return bytesPerRow_; }
    std::uint8_t* ScanLine(int row) { return pixels_.data() + std::size_t(row) * bytesPerRow_; }
    const std::uint8_t* ScanLine(int row) const {
        return pixels_.data() + std::size_t(row) * bytesPerRow_;
    }
    // The colour of one pixel, whatever the format.
    TPaletteEntry Pixel(int x, int y) const;

    const std::vector<TPaletteEntry>& Palette() const { return palette_; }
    // No palette-modified flag: nothing on this platform realises a palette,
    // as Qt paints only at 15 bits per pixel or more.
    void SetPalette(std::vector<TPaletteEntry> palette) { palette_ = std::move(palette); }

private:
    void Allocate();

    TPixelFormat format_ = TPixelFormat::pf24bit;
    int width_ = 0, height_ = 0, bytesPerRow_ = 0;
    std::vector<std::uint8_t> pixels_;
    std::vector<TPaletteEntry> palette_;
};

// What the window's paint hands to each control: a surface with a clip.
class TCanvas {
public:
    virtual ~TCanvas() = default;
    virtual void SetClipRect(const TRect& clip) = 0;
    virtual void FillRect(const TRect& rect, TColor color) = 0;
    // Copies the bitmap into dest; at the bitmap's own size an exact pixel copy.
    virtual void StretchDraw(const TRect& dest, const TBitmap& bitmap) = 0;
};

class TGraphic : public TObject {
public:
    virtual int Width() = 0;
    virtual int Height() = 0;
    virtual bool Empty() = 0;
    virtual bool Transparent() const { return false; }
    virtual void SetTransparent(bool) {}
    virtual void Draw(TCanvas& canvas, const TRect& dest) = 0;
    // Reads the bytes that follow the class name in a picture record.
    virtual void ReadData(std::span<const std::uint8_t>& data) = 0;

    TProgressEvent OnProgress;
    TNotifyEvent OnChange;

protected:
    void Changed() { if (OnChange) OnChange(this); }
    void Progress(TProgressStage stage, int percentDone) {
        if (OnProgress) OnProgress(this, stage, percentDone);
    }
};

// Holds at most one graphic, chosen by the class name of a picture record.
class TPicture : public TObject {
public:
    TGraphic* Graphic() const { return graphic_.get(); }
    void SetGraphic(std::unique_ptr<TGraphic> graphic);
    // Reads a picture record; an unregistered class leaves the picture empty
    // and skips the rest of the record.
    void ReadData(std::span<const std::uint8_t> record);

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

    using GraphicFactory = std::unique_ptr<TGraphic> (*)();
    // Registers a picture class under its class name and file extension.
    static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                   const std::string& className, GraphicFactory factory);
    static GraphicFactory FindClass(const std::string& className);

private:
    std::unique_ptr<TGraphic> graphic_;
};
