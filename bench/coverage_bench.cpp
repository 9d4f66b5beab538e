// How long the invalid area's coverage test takes as the marked rectangles
// grow: n strips one pixel wide side by side, the shape that made the old
// test cubic, asked whether they cover their whole row. Covered, so the
// sweep has to go all the way.
#include <benchmark/benchmark.h>

#include <vector>

#include "classes/RectCoverage.h"

namespace {

void StripsCoverTheirRow(benchmark::State& state) {
    const int n = int(state.range(0));
    std::vector<TRect> strips;
    for (int x = 0; x < n; ++x) strips.push_back({x, 0, x + 1, 40});
    const TRect row{0, 0, n, 40};
    for (auto _ : state) {
        bool covered = CoversRect(strips, row);
        benchmark::DoNotOptimize(covered);
        if (!covered) state.SkipWithError("the strips should cover their row");
    }
    state.SetComplexityN(n);
}

BENCHMARK(StripsCoverTheirRow)->Name("Coverage/strips")->Arg(10)->Arg(100)->Arg(1000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
