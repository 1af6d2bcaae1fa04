#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "theory/cycles.h"
#include "theory/multiplicative.h"
#include "theory/spectral.h"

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

void multiplicativeNearTheExactBound(benchmark::State& state) {
    std::mt19937_64 random(2);
    for (auto _ : state) {
        const std::uint64_t m = (std::uint64_t{1} << 53) - random() % 1000000;
        benchmark::DoNotOptimize(multiplicativeFigures(m, random() % m));
    }
}
BENCHMARK(multiplicativeNearTheExactBound)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
