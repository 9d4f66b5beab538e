// How long the nine button pictures take to decode, one by one and all
// together, the way the program decodes them: the whole stream into a fresh
// 24-bit bitmap with the default options.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EmptyScans.h"
#include "classes/Errors.h"
#include "classes/Graphics.h"
#include "classes/JPEG.h"
#include "jpeg/JpegDecoder.h"

namespace {

const char* const kPictures[] = {"iStopDown",    "iPauseDown",    "iPlayDown",
                                "iPlayUp",      "iPauseUp",      "iStopUp",
                                "iPlayDisable", "iPauseDisable", "iStopDisable"};

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(2);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void DecodeOne(benchmark::State& state, const std::vector<std::uint8_t>* stream) {
    const jpeg::DecodeOptions options;
    for (auto _ : state) {
        TBitmap bitmap = DecodeJpeg(*stream, options);
        benchmark::DoNotOptimize(bitmap.ScanLine(0));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(stream->size()));
}

// Quantize: the 236-colour path, taken only on displays of 8 bits per pixel or fewer.
void DecodeAll(benchmark::State& state, const std::vector<std::vector<std::uint8_t>>* streams,
               bool quantize) {
    jpeg::DecodeOptions options;
    options.Quantize = quantize;
    for (auto _ : state) {
        for (const auto& stream : *streams) {
            TBitmap bitmap = DecodeJpeg(stream, options);
            benchmark::DoNotOptimize(bitmap.ScanLine(0));
        }
        benchmark::ClobberMemory();
    }
}

// The costliest streams the decoder's limits let through, and what refusing
// one beyond them costs: progressive streams of empty scans, each scan a
// full pass over every block.
struct LimitStream {
    const char* name;
    int width, height, scans;
};
const LimitStream kLimitStreams[] = {
    {"limits/1024x1024_100_scans", 1024, 1024, jpeg::kMaxScans},
    {"limits/128x8192_100_scans", 128, 8192, jpeg::kMaxScans},
    {"limits/1024x1024_1000_scans_refused", 1024, 1024, 1000},
    {"limits/8192x8192_1000_scans_refused", 8192, 8192, 1000},
};

std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Decodes once, or fails as the limits make it fail.
void DecodeOrRefuse(const std::vector<std::uint8_t>& stream, const jpeg::DecodeOptions& options) {
    TBitmap bitmap;
    try {
        bitmap = DecodeJpeg(stream, options);
    } catch (const EJPEG&) {
    }
    benchmark::DoNotOptimize(bitmap.Empty());
}

// The most heap the decode holds at once, bitmap included, sampled at every
// progress call of the library (once per row of blocks), outside the timing.
double PeakHeapMiB(const std::vector<std::uint8_t>& stream) {
    const std::size_t before = HeapInUse();
    std::size_t peak = before;
    jpeg::DecodeOptions options;
    options.ProgressInterval = std::chrono::milliseconds(0);
    options.Progress = [&](int) { peak = std::max(peak, HeapInUse()); };
    DecodeOrRefuse(stream, options);
    return double(peak - before) / (1024.0 * 1024.0);
}

void DecodeAtTheLimits(benchmark::State& state, const LimitStream* limit) {
    const auto stream = ProgressiveOfEmptyScans(limit->width, limit->height, limit->scans);
    const jpeg::DecodeOptions options;
    for (auto _ : state) DecodeOrRefuse(stream, options);
    state.counters["peak_MiB"] = PeakHeapMiB(stream);
}

}  // namespace

int main(int argc, char** argv) {
    static std::vector<std::vector<std::uint8_t>> streams;
    for (const char* name : kPictures)
        streams.push_back(ReadFile(std::string(KNOPKA_ASSETS_DIR) + "/" + name + ".jpg"));
    for (std::size_t i = 0; i < streams.size(); ++i)
        benchmark::RegisterBenchmark((std::string("Decode/") + kPictures[i]).c_str(), DecodeOne,
                                     &streams[i])
            ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Decode/all_nine", DecodeAll, &streams, false)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Decode/all_nine_quantized", DecodeAll, &streams, true)
        ->Unit(benchmark::kMicrosecond);
    for (const LimitStream& limit : kLimitStreams)
        benchmark::RegisterBenchmark((std::string("Decode/") + limit.name).c_str(), DecodeAtTheLimits,
                                     &limit)
            ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
