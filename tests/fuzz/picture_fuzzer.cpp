// A picture record as the window description holds it, read into a 40 x 40
// picture control, then painted twice. Stops when a picture decodes twice,
// when the second paint raises, when a decoded picture's size is not the one
// its headers gave, or when a picture whose decode failed has a size, draws
// or counts as opaque.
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
    bool failed = false;
    try {
        image.Paint(canvas);
    } catch (const EJPEG&) {
        failed = true;
    }
    if (!jpeg) return 0;
    const Size expected = failed ? Size{0, 0} : headers;
    Require(SizeOf(*jpeg) == expected);

    const int drawsBefore = canvas.draws;
    image.Paint(canvas);  // the bitmap is there now: nothing may raise
    Require(SizeOf(*jpeg) == expected);
    Require(jpeg->DecodeCount() == 1);  // an empty stream too: the library refuses it
    // Whatever rows came before the failure, none of them shows.
    if (failed) Require(canvas.draws == drawsBefore && !image.Opaque());
    image.Opaque();
    return 0;
}
