#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "engine/integerlcg.h"
#include "theory/cycles.h"
#include "theory/generatoranalysis.h"
#include "theory/multiplicative.h"
#include "theory/spectral.h"

using namespace pellucine;

namespace {

// The whole spectral answer, t = 2 .. 8, for moduli near 2^53 and random multipliers.
void spectralNearTheExactBound(benchmark::State& state) {
    std::mt19937_64 random(1);
    for (auto _ : state) {
        const std::uint64_t m = (std::uint64_t{1} << 53) - random() % 1000000;
        const std::uint64_t a = random() % m;
        benchmark::DoNotOptimize(spectralTest(m, a, 8));
    }
}
BENCHMARK(spectralNearTheExactBound)->Unit(benchmark::kMillisecond);

// The same at M = 2^128, where the lattices' entries need 128 bits.
void spectralAt2To128(benchmark::State& state) {
    std::mt19937_64 random(3);
    const WideInt m = WideInt(1) << 128;
    for (auto _ : state) {
        const WideInt a = (WideInt(random()) << 64 | random()) % m;
        benchmark::DoNotOptimize(spectralTestWide(m, a, 8));
    }
}
BENCHMARK(spectralAt2To128)->Unit(benchmark::kMicrosecond);

void multiplicativeNearTheExactBound(benchmark::State& state) {
    std::mt19937_64 random(2);
    for (auto _ : state) {
        const std::uint64_t m = (std::uint64_t{1} << 53) - random() % 1000000;
        benchmark::DoNotOptimize(multiplicativeFigures(m, random() % m));
    }
}
BENCHMARK(multiplicativeNearTheExactBound)->Unit(benchmark::kMillisecond);

// The whole analysis behind one `analyze`, in process: below 2^64 and at 2^128.
void wholeAnalysis(benchmark::State& state, const IntegerLcg& lcg) {
    AnalysisRequest request;
    request.generator = AnyGenerator(lcg);
    for (auto _ : state) {
        benchmark::DoNotOptimize(analyzeGenerator(request, RunControl{}));
    }
}
BENCHMARK_CAPTURE(wholeAnalysis, prime31, IntegerLcg(2147483647, 48271, 0, 1))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wholeAnalysis, powerOfTwo128,
                  IntegerLcg(WideInt(1) << 128, WideInt("0x2360ED051FC65DA44385DF649FCCF645"), 1,
                             1))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
