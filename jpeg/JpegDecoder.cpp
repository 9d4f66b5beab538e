// The only file that talks to libjpeg. Every library call runs inside
// RunLibraryCalls, whose setjmp is where a fatal library error lands; it
// leaves as a failure code once the decompressor is destroyed, so no
// exception ever crosses the library.
#include "jpeg/JpegDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>  // jpeglib.h uses FILE without including <stdio.h>
#include <cstdlib>
#include <exception>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace jpeg {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kQuantizedColorCount = 236;

// libjpeg sees only `pub`; our hooks reach the rest through cinfo->err.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jumpBack;
    int failureCode;
};

// libjpeg sees only `pub`; the hook reaches the rest through cinfo->progress.
struct ProgressMonitor {
    jpeg_progress_mgr pub;
    const DecodeOptions* options;
    Clock::time_point lastReport;
    // A callback's exception waits here while we jump out of the library.
    std::exception_ptr callbackFailure;
};

ErrorManager& ErrorsOf(j_common_ptr cinfo) { return *reinterpret_cast<ErrorManager*>(cinfo->err); }

// Step 1 of libjpeg's own recipe, done our way: a fatal error returns to our
// setjmp instead of ending the process.
[[noreturn]] void JumpBackOnError(j_common_ptr cinfo) {
    ErrorManager& errors = ErrorsOf(cinfo);
    errors.failureCode = errors.pub.msg_code;
    std::longjmp(errors.jumpBack, 1);
}

// Warnings and trace output are not shown anywhere.
void IgnoreOutput(j_common_ptr) {}
void IgnoreMessage(j_common_ptr, int) {}
void FormatNothing(j_common_ptr, char* buffer) { buffer[0] = '\0'; }

void ResetErrors(j_common_ptr cinfo) {
    cinfo->err->num_warnings = 0;
    cinfo->err->msg_code = 0;
}

jpeg_error_mgr* InstallErrorManager(ErrorManager& errors) {
    jpeg_std_error(&errors.pub);  // the message tables and counters
    errors.pub.error_exit = JumpBackOnError;
    errors.pub.output_message = IgnoreOutput;
    errors.pub.emit_message = IgnoreMessage;
    errors.pub.format_message = FormatNothing;
    errors.pub.reset_error_mgr = ResetErrors;
    errors.failureCode = 0;
    return &errors.pub;
}

// Raises a library error of our own through the library's own road.
[[noreturn]] void Fail(j_decompress_ptr cinfo, int code) {
    cinfo->err->msg_code = code;
    cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
    std::abort();  // error_exit never returns
}

int PercentDone(const jpeg_progress_mgr& progress) {
    if (progress.total_passes <= 0 || progress.pass_limit <= 0) return 0;
    const double passDone =
        std::min(1.0, double(progress.pass_counter) / double(progress.pass_limit));
    const double done = (progress.completed_passes + passDone) / progress.total_passes;
    return std::clamp(int(done * 100), 0, 100);
}

// The library calls this between rows of blocks, so a stream with too many
// scans is stopped at the first row of the scan that is one too many.
void ReportProgress(j_common_ptr cinfo) {
    auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->input_scan_number > kMaxScans) Fail(dinfo, JERR_BAD_PROGRESSION);
    ProgressMonitor& monitor = *reinterpret_cast<ProgressMonitor*>(cinfo->progress);
    if (!monitor.options->Progress) return;
    const Clock::time_point now = Clock::now();
    if (now - monitor.lastReport < monitor.options->ProgressInterval) return;
    monitor.lastReport = now;
    try {
        monitor.options->Progress(PercentDone(monitor.pub));
    } catch (...) {
        monitor.callbackFailure = std::current_exception();
    }
    // Out of the catch block first: the exception object must not be live
    // across the jump.
    if (monitor.callbackFailure) std::longjmp(ErrorsOf(cinfo).jumpBack, 1);
}

// One decompressor with our error manager. The struct starts zeroed, so
// destroying it is safe even when creating it failed halfway.
struct Session {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    ProgressMonitor progress{};

    Session() { info.err = InstallErrorManager(errors); }
    ~Session() { Destroy(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Frees everything the library holds; a second call does nothing.
    void Destroy() { jpeg_destroy_decompress(&info); }
};

// The one setjmp, in a frame of its own: `calls` makes the library calls and
// a fatal error or a failed callback lands back here. Nothing with a
// destructor may be alive in `calls` while the library runs.
template <typename Calls>
bool RunLibraryCalls(Session& session, const Calls& calls) {
    if (setjmp(session.errors.jumpBack) != 0) return false;
    calls();
    return true;
}

// Runs the calls, destroys the decompressor, and only then reports what
// failed: a callback's exception as it was, a library error as its code.
template <typename Calls>
int RunToEnd(Session& session, const Calls& calls) {
    const bool completed = RunLibraryCalls(session, calls);
    session.Destroy();
    if (completed) return kNoFailure;
    if (session.progress.callbackFailure) std::rethrow_exception(session.progress.callbackFailure);
    return session.errors.failureCode;
}

// Steps 1 to 3: create the decompressor over the caller's bytes, read the
// headers as far as the first scan, and refuse sizes we will not allocate
// (the library itself accepts up to 65500 x 65500).
void ReadHeadersOf(j_decompress_ptr cinfo, std::span<const std::uint8_t> stream) {
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(cinfo, TRUE);
    if (cinfo->image_width > unsigned(kMaxDimension) || cinfo->image_height > unsigned(kMaxDimension) ||
        static_cast<long long>(cinfo->image_width) * cinfo->image_height > kMaxPixels)
        Fail(cinfo, JERR_IMAGE_TOO_BIG);
}

void SetDecodeParameters(j_decompress_ptr cinfo, bool quantize) {
    cinfo->scale_num = 1;
    cinfo->scale_denom = 1;
    cinfo->dct_method = JDCT_FLOAT;
    cinfo->do_fancy_upsampling = TRUE;
    cinfo->do_block_smoothing = TRUE;
    cinfo->buffered_image = FALSE;
    // The bitmap's own byte order, so rows need no conversion pass.
    cinfo->out_color_space = JCS_EXT_BGR;
    cinfo->quantize_colors = quantize ? TRUE : FALSE;
    if (quantize) {
        cinfo->two_pass_quantize = TRUE;
        cinfo->dither_mode = JDITHER_FS;
        cinfo->desired_number_of_colors = kQuantizedColorCount;
    }
}

// The colormap's rows follow the output's component order: blue, green, red.
std::vector<Colour> PaletteOf(j_decompress_ptr cinfo) {
    const JSAMPLE* blue = cinfo->colormap[0];
    const JSAMPLE* green = cinfo->colormap[1];
    const JSAMPLE* red = cinfo->colormap[2];
    std::vector<Colour> palette(std::size_t(cinfo->actual_number_of_colors));
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = {red[i], green[i], blue[i]};
    return palette;
}

OutputFormat FormatOf(j_decompress_ptr cinfo) {
    OutputFormat format{int(cinfo->output_width), int(cinfo->output_height),
                        bool(cinfo->quantize_colors), {}};
    if (format.Quantized) format.Palette = PaletteOf(cinfo);
    return format;
}

void ReadRowsInto(j_decompress_ptr cinfo, const RowBuffer& rows) {
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = rows.FirstRow + std::size_t(cinfo->output_scanline) * rows.Stride;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
}

void AttachProgressMonitor(Session& session, const DecodeOptions& options) {
    session.progress.pub.progress_monitor = ReportProgress;
    session.progress.options = &options;
    session.progress.lastReport = Clock::now();
    session.info.progress = &session.progress.pub;
}

}  // namespace

Headers ReadHeaders(std::span<const std::uint8_t> stream) {
    Session session;
    Headers headers;
    headers.FailureCode = RunToEnd(session, [&] {
        ReadHeadersOf(&session.info, stream);
        headers.Size = {int(session.info.image_width), int(session.info.image_height)};
    });
    return headers;
}

int Decode(std::span<const std::uint8_t> stream, const PrepareRows& prepare,
           const DecodeOptions& options) {
    Session session;
    return RunToEnd(session, [&] {
        j_decompress_ptr cinfo = &session.info;
        ReadHeadersOf(cinfo, stream);
        // Creating the decompressor cleared the progress pointer. The monitor
        // is there even without a listener: it counts the scans.
        AttachProgressMonitor(session, options);
        SetDecodeParameters(cinfo, options.Quantize);
        jpeg_start_decompress(cinfo);
        // Between library calls, in our own frame: its exception unwinds
        // nothing of the library's.
        const RowBuffer rows = prepare(FormatOf(cinfo));
        ReadRowsInto(cinfo, rows);
        jpeg_finish_decompress(cinfo);
    });
}

}  // namespace jpeg
