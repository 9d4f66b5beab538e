// Loaded into the program with LD_PRELOAD for the click runs only: notes,
// with a CLOCK_MONOTONIC time, every JPEG decode and every QPainter the
// program itself opens, every picture it draws and every fill it makes, one
// line each, into the file named by KNOPKA_PAINT_TRACE. Each hook calls the
// library's own function; nothing else changes.
//
//   <ns> decode-begin | decode-end | painter | image <x> <y> | fill <x> <y> <w> <h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

int traceFd = -1;

__attribute__((constructor)) void OpenTrace() {
    if (const char* path = std::getenv("KNOPKA_PAINT_TRACE"))
        traceFd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    ::unsetenv("LD_PRELOAD");  // not into anything the program might start
}

long long Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

template <class... A>
void Note(const char* format, A... args) {
    if (traceFd < 0) return;
    char line[160];
    int n = std::snprintf(line, sizeof line, "%lld ", Now());
    n += std::snprintf(line + n, sizeof line - n, format, args...);
    line[n++] = '\n';
    [[maybe_unused]] auto written = ::write(traceFd, line, std::size_t(n));
}

// Only calls made by the executable count, not Qt's calls into itself.
bool FromProgram(void* returnAddress) {
    Dl_info info;
    if (!dladdr(returnAddress, &info) || !info.dli_fname) return false;
    return std::strstr(info.dli_fname, ".so") == nullptr;
}

template <class F>
F Next(const char* name) {
    void* f = dlsym(RTLD_NEXT, name);
    if (!f) {
        std::fprintf(stderr, "paint_trace: %s not found\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(f);
}

// The first members of QPointF and QRect, which are all the hooks read.
struct PointF { double x, y; };
struct Rect { int x1, y1, x2, y2; };

}  // namespace

// --- libjpeg ---------------------------------------------------------------

extern "C" int jpeg_start_decompress(void* cinfo) {
    static auto real = Next<int (*)(void*)>("jpeg_start_decompress");
    Note("decode-begin");
    return real(cinfo);
}

extern "C" int jpeg_finish_decompress(void* cinfo) {
    static auto real = Next<int (*)(void*)>("jpeg_finish_decompress");
    int result = real(cinfo);
    Note("decode-end");
    return result;
}

// --- QPainter, by their mangled names ----------------------------------------

#define QPAINTER_CTOR "_ZN8QPainterC1EP12QPaintDevice"
#define DRAW_IMAGE "_ZN8QPainter9drawImageERK7QPointFRK6QImage"
#define FILL_RECT "_ZN8QPainter8fillRectERK5QRectRK6QColor"

extern "C" void PainterConstructor(void* self, void* device) __asm__(QPAINTER_CTOR);
extern "C" void PainterDrawImage(void* self, const PointF* p, const void* image) __asm__(DRAW_IMAGE);
extern "C" void PainterFillRect(void* self, const Rect* r, const void* color) __asm__(FILL_RECT);

extern "C" void PainterConstructor(void* self, void* device) {
    static auto real = Next<void (*)(void*, void*)>(QPAINTER_CTOR);
    if (FromProgram(__builtin_return_address(0))) Note("painter");
    real(self, device);
}

extern "C" void PainterDrawImage(void* self, const PointF* p, const void* image) {
    static auto real = Next<void (*)(void*, const PointF*, const void*)>(DRAW_IMAGE);
    if (FromProgram(__builtin_return_address(0))) Note("image %d %d", int(p->x), int(p->y));
    real(self, p, image);
}

extern "C" void PainterFillRect(void* self, const Rect* r, const void* color) {
    static auto real = Next<void (*)(void*, const Rect*, const void*)>(FILL_RECT);
    if (FromProgram(__builtin_return_address(0)))
        Note("fill %d %d %d %d", r->x1, r->y1, r->x2 - r->x1 + 1, r->y2 - r->y1 + 1);
    real(self, r, color);
}
