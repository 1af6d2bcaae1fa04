#include <benchmark/benchmark.h>

#include "engine/randomvariate.h"

namespace {

void BM_Next(benchmark::State& state) {
    RandomVariate generator(1, 2147483647, 48271, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(generator.next());
    }
}
BENCHMARK(BM_Next);

}  // namespace

BENCHMARK_MAIN();
