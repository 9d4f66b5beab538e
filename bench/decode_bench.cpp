// How long the nine button pictures take to decode, one by one and all
// together, the way the program decodes them: the whole stream into a fresh
// 24-bit bitmap with the default options.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "classes/Graphics.h"
#include "jpeg/JpegDecoder.h"

namespace {

const char* const Pictures[] = {"iStopDown",    "iPauseDown",    "iPlayDown",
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
        TBitmap bitmap;
        jpeg::Decode(*stream, bitmap, options);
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
            TBitmap bitmap;
            jpeg::Decode(stream, bitmap, options);
            benchmark::DoNotOptimize(bitmap.ScanLine(0));
        }
        benchmark::ClobberMemory();
    }
}

}  // namespace

int main(int argc, char** argv) {
    static std::vector<std::vector<std::uint8_t>> streams;
    for (const char* name : Pictures)
        streams.push_back(ReadFile(std::string(KNOPKA_ASSETS_DIR) + "/" + name + ".jpg"));
    for (std::size_t i = 0; i < streams.size(); ++i)
        benchmark::RegisterBenchmark((std::string("Decode/") + Pictures[i]).c_str(), DecodeOne,
                                     &streams[i])
            ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Decode/all_nine", DecodeAll, &streams, false)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Decode/all_nine_quantized", DecodeAll, &streams, true)
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
