#include "classes/Graphics.h"

#include <algorithm>
#include <cstddef>

#include "classes/Errors.h"

// ---- TBitmap ----------------------------------------------------------------

namespace {

int BitsPerPixel(TPixelFormat format) { return format == TPixelFormat::pf8bit ? 8 : 24; }

// Rows are padded to a whole number of 32-bit words.
int PaddedRowBytes(int width, TPixelFormat format) {
    return (width * BitsPerPixel(format) + 31) / 32 * 4;
}

}  // namespace

void TBitmap::SetPixelFormat(TPixelFormat format) {
    if (format == format_) return;
    format_ = format;
    Allocate();
}

void TBitmap::SetSize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    Allocate();
}

void TBitmap::Allocate() {
    bytesPerRow_ = PaddedRowBytes(width_, format_);
    // assign keeps the capacity it already has.
    pixels_.assign(std::size_t(bytesPerRow_) * std::size_t(height_), 0);
}

TPaletteEntry TBitmap::Pixel(int x, int y) const {
    const std::uint8_t* row = ScanLine(y);
    if (format_ == TPixelFormat::pf24bit) {
        const std::uint8_t* bgr = row + std::size_t(x) * 3;
        return {bgr[2], bgr[1], bgr[0]};
    }
    const std::size_t index = row[x];
    // An index the palette does not cover shows as black.
    return index < palette_.size() ? palette_[index] : TPaletteEntry{};
}

// ---- TPicture ---------------------------------------------------------------

namespace {

struct FileFormat {
    std::string extension;
    std::string description;
    std::string className;
    TPicture::GraphicFactory factory;
};

std::vector<FileFormat>& FileFormats() {
    static std::vector<FileFormat> formats;
    return formats;
}

[[noreturn]] void RaiseStreamReadError() { throw EReadError("Stream read error"); }

}  // namespace

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  const std::string& className, GraphicFactory factory) {
    std::vector<FileFormat>& formats = FileFormats();
    // Registering an extension again replaces it, so registration may run twice.
    for (FileFormat& format : formats) {
        if (format.extension == extension) {
            format = {extension, description, className, factory};
            return;
        }
    }
    formats.push_back({extension, description, className, factory});
}

TPicture::GraphicFactory TPicture::FindClass(const std::string& className) {
    for (const FileFormat& format : FileFormats())
        if (format.className == className) return format.factory;
    return nullptr;
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) {
    graphic_ = std::move(graphic);
    if (graphic_) {
        graphic_->OnChange = [this](TObject*) {
            if (OnChange) OnChange(this);
        };
        // Progress reaches the picture's listener with the graphic as sender.
        graphic_->OnProgress = [this](TObject* sender, TProgressStage stage, int percentDone) {
            if (OnProgress) OnProgress(sender, stage, percentDone);
        };
    }
    if (OnChange) OnChange(this);
}

void TPicture::ReadData(std::span<const std::uint8_t> record) {
    if (record.empty()) RaiseStreamReadError();
    const std::size_t nameLength = record[0];
    if (record.size() - 1 < nameLength) RaiseStreamReadError();
    const std::string className(reinterpret_cast<const char*>(record.data() + 1), nameLength);
    std::span<const std::uint8_t> rest = record.subspan(1 + nameLength);

    // The graphic is read before it is attached: its own change notice during
    // the read stays silent, the picture announces the result once, and a
    // failed read leaves the picture as it was.
    std::unique_ptr<TGraphic> graphic;
    if (const GraphicFactory factory = FindClass(className)) {
        graphic = factory();
        graphic->ReadData(rest);
    }
    SetGraphic(std::move(graphic));
}
