// The sort and the goodness-of-fit pass of `fit` on one thread and on several, side by side.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "engine/randomvariate.h"
#include "stats/goodness.h"

namespace {

constexpr std::size_t kSamples = 4000000;

const std::vector<double>& normalSamples() {
    static const std::vector<double> samples = [] {
        RandomVariate generator(1, 2147483647, 48271, 0);
        std::vector<double> values(kSamples);
        for (double& value : values) {
            value = generator.normal(0, 0);
        }
        return values;
    }();
    return samples;
}

void BM_Sort(benchmark::State& state) {
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<double> values = normalSamples();
        state.ResumeTiming();
        sortOnThreads(values, threads);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSamples));
}
BENCHMARK(BM_Sort)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GoodnessOfFit(benchmark::State& state) {
    std::vector<double> sorted = normalSamples();
    std::sort(sorted.begin(), sorted.end());
    const TargetDistribution normal = TargetDistribution::normal(0, 1);
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(goodnessOfFit(sorted, normal, 100, nullptr, threads));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSamples));
}
BENCHMARK(BM_GoodnessOfFit)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The draws themselves, which stay on one thread: the engine's stream is sequential.
void BM_NormalDraws(benchmark::State& state) {
    RandomVariate generator(1, 2147483647, 48271, 0);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kSamples; ++i) {
            benchmark::DoNotOptimize(generator.normal(0, 0));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSamples));
}
BENCHMARK(BM_NormalDraws)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
