// A picture record as the window description holds it, read into a 40 x 40
// picture control, then painted twice. Stops when a picture decodes twice,
// when the second paint raises, or when its size is not the one its headers
// gave (a failed decode may leave it empty).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "FuzzCanvas.h"
#include "classes/Controls.h"
#include "classes/JPEG.h"
#include "classes/Resources.h"
#include "classes/Errors.h"

namespace {

struct Size {
    int width, height;
    friend bool operator==(const Size&, const Size&) = default;
};

Size SizeOf(TGraphic& graphic) { return {graphic.Width(), graphic.Height()}; }

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

// The class library asks for its resources by name; here there are none.
std::span<const TResource> EmbeddedResources() { return {}; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TJPEGImage::Register();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TImage image;
    image.SetBounds(8, 8, 40, 40);
    image.Proportional = true;
    try {
        image.Picture.ReadData({data, size});
    } catch (const Exception&) {
        Require(image.Picture.Graphic() == nullptr);
        return 0;
    }
    auto* jpeg = dynamic_cast<TJPEGImage*>(image.Picture.Graphic());
    const Size headers = jpeg ? SizeOf(*jpeg) : Size{0, 0};
    image.Opaque();

    FuzzCanvas canvas;
    bool decoded = true;
    try {
        image.Paint(canvas);
    } catch (const EJPEG&) {
        decoded = false;
    }
    if (!jpeg) return 0;
    const Size afterFirst = SizeOf(*jpeg);
    Require(afterFirst == headers || (!decoded && afterFirst == Size{0, 0}));

    image.Paint(canvas);  // the bitmap is there now: nothing may raise
    Require(SizeOf(*jpeg) == afterFirst);
    Require(jpeg->DecodeCount() == 1);  // an empty stream too: the library refuses it
    image.Opaque();
    return 0;
}
