#include "classes/JPEG.h"

#include "classes/SysUtils.h"
#include "jpeg/JpegDecoder.h"

namespace {

constexpr std::size_t CountSize = 4;

std::uint32_t ReadLittleEndian32(std::span<const std::uint8_t> bytes) {
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

std::unique_ptr<TGraphic> NewJPEGImage() { return std::make_unique<TJPEGImage>(); }

}  // namespace

int TJPEGImage::Width() { return bitmap_ ? bitmap_->Width() : width_; }

int TJPEGImage::Height() { return bitmap_ ? bitmap_->Height() : height_; }

bool TJPEGImage::Empty() { return stream_.empty(); }

void TJPEGImage::ReadData(std::span<const std::uint8_t>& data) {
    if (data.size() < CountSize) throw EReadError("Stream read error");
    const std::uint32_t count = ReadLittleEndian32(data);
    if (data.size() - CountSize < count) throw EReadError("Stream read error");
    const std::span<const std::uint8_t> stream = data.subspan(CountSize, count);

    // Headers first, from the caller's bytes: a stream that fails them is
    // neither copied nor half taken.
    jpeg::ImageSize size;
    if (!stream.empty()) size = jpeg::ReadHeaders(stream);

    stream_.assign(stream.begin(), stream.end());
    width_ = size.Width;
    height_ = size.Height;
    bitmap_.reset();
    data = data.subspan(CountSize + count);
    Changed();
}

TBitmap& TJPEGImage::Bitmap() {
    if (bitmap_) return *bitmap_;
    // Attached before decoding, so a decode that fails is never tried again.
    // An empty stream is decoded too: the library itself reports it.
    bitmap_ = std::make_unique<TBitmap>();
    ++decodeCount_;
    jpeg::DecodeOptions options;
    options.Quantize = LowColorDisplay();
    options.Progress = [this](TProgressStage stage, int percentDone) { Progress(stage, percentDone); };
    jpeg::Decode(stream_, *bitmap_, options);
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
