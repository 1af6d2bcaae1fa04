// The sort and the goodness-of-fit pass of `fit` on one thread and on several, side by side.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/randomvariate.h"
#include "stats/bootstrap.h"
#include "stats/goodness.h"

using namespace pellucine;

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

// One Kolmogorov-Smirnov p-value by each of its methods: the matrix (n D = 100, the
// largest it takes), twice the one-sided tail, and the Pelz-Good series.
void BM_KsPValue(benchmark::State& state) {
    const auto n = static_cast<std::uint64_t>(state.range(0));
    const double d = static_cast<double>(state.range(1)) / 1000 / std::sqrt(double(n));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ksPValue(n, d));
    }
    state.SetLabel(std::string(ksMethodName(ksMethod(n, d))));
}
BENCHMARK(BM_KsPValue)
    ->Args({10000, 1000})
    ->Args({10000, 2000})
    ->Args({100000, 1000})
    ->Args({1000000000, 1000})
    ->Unit(benchmark::kMillisecond);

// 200 resamples of 2000 normal samples, refitted, on one thread and on several.
void BM_Bootstrap(benchmark::State& state) {
    std::vector<double> sorted(normalSamples().begin(), normalSamples().begin() + 2000);
    std::sort(sorted.begin(), sorted.end());
    BootstrapRequest request;
    request.kind = DistributionKind::Normal;
    std::string reason;
    request.fitted = *estimateParameters(request.kind, request.choice, sorted, reason);
    request.count = sorted.size();
    request.bins = 100;
    request.observed = edfStatistics(
        goodnessOfFit(sorted, TargetDistribution::of(request.kind, request.fitted), 100));
    request.resamples = 200;
    request.threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(parametricBootstrap(request, nullptr, nullptr).done);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 200 * 2000));
}
BENCHMARK(BM_Bootstrap)->Arg(1)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();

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
