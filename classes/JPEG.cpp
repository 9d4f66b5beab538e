#include "classes/JPEG.h"

#include "classes/Errors.h"

namespace {

constexpr std::size_t kCountSize = 4;

std::uint32_t ReadLittleEndian32(std::span<const std::uint8_t> bytes) {
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

std::unique_ptr<TGraphic> NewJPEGImage() { return std::make_unique<TJPEGImage>(); }

// Sizes the bitmap for what the decoder will write and hands it its rows.
jpeg::RowBuffer PrepareBitmap(TBitmap& bitmap, const jpeg::OutputFormat& format) {
    bitmap.SetPixelFormat(format.Quantized ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
    bitmap.SetSize(format.Width, format.Height);
    if (format.Quantized) {
        std::vector<TPaletteEntry> palette;
        palette.reserve(format.Palette.size());
        for (const jpeg::Colour& c : format.Palette) palette.push_back({c.Red, c.Green, c.Blue});
        // Not marked as changed for the window to realise, as it would be on a
        // palette display: no window on this platform realises palettes.
        bitmap.SetPalette(std::move(palette));
    }
    return {bitmap.ScanLine(0), std::size_t(bitmap.BytesPerRow())};
}

}  // namespace

TBitmap DecodeJpeg(std::span<const std::uint8_t> stream, const jpeg::DecodeOptions& options) {
    TBitmap bitmap;
    const int failure = jpeg::Decode(
        stream, [&](const jpeg::OutputFormat& format) { return PrepareBitmap(bitmap, format); },
        options);
    // Raised here, in our own frames, with the library long done.
    if (failure != jpeg::kNoFailure) throw EJPEG(failure);
    return bitmap;
}

int TJPEGImage::Width() { return bitmap_ ? bitmap_->Width() : width_; }

int TJPEGImage::Height() { return bitmap_ ? bitmap_->Height() : height_; }

bool TJPEGImage::Empty() { return stream_.empty(); }

void TJPEGImage::ReadData(std::span<const std::uint8_t>& data) {
    if (data.size() < kCountSize) throw EReadError("Stream read error");
    const std::uint32_t count = ReadLittleEndian32(data);
    if (data.size() - kCountSize < count) throw EReadError("Stream read error");
    const std::span<const std::uint8_t> stream = data.subspan(kCountSize, count);

    // Headers first, from the caller's bytes: a stream that fails them is
    // neither copied nor half taken.
    jpeg::Headers headers;
    if (!stream.empty()) headers = jpeg::ReadHeaders(stream);
    if (headers.FailureCode != jpeg::kNoFailure) throw EJPEG(headers.FailureCode);

    stream_.assign(stream.begin(), stream.end());
    width_ = headers.Size.Width;
    height_ = headers.Size.Height;
    bitmap_.reset();
    data = data.subspan(kCountSize + count);
    Changed();
}

TBitmap& TJPEGImage::Bitmap() {
    if (bitmap_) return *bitmap_;
    // Attached before decoding, so a decode that fails is never tried again.
    // An empty stream is decoded too: the library itself reports it.
    bitmap_ = std::make_unique<TBitmap>();
    ++decodeCount_;
    Progress(psStarting, 0);
    jpeg::DecodeOptions options;
    options.Quantize = LowColorDisplay();
    options.Progress = [this](int percentDone) { Progress(psRunning, percentDone); };
    // Moved in whole only when the decode succeeded: rows decoded before a
    // failure are never shown, so what a picture that fails shows does not
    // depend on where in the stream it failed.
    *bitmap_ = DecodeJpeg(stream_, options);
    Progress(psEnding, 100);
    return *bitmap_;
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& dest) {
    // The bitmap first: the first draw is the one that decodes.
    const TBitmap& bitmap = Bitmap();
    if (!bitmap.Empty()) canvas.StretchDraw(dest, bitmap);
}

void TJPEGImage::Register() {
    TPicture::RegisterFileFormat("jpeg", "JPEG Image File", "TJPEGImage", NewJPEGImage);
    TPicture::RegisterFileFormat("jpg", "JPEG Image File", "TJPEGImage", NewJPEGImage);
}
