// Cost of the engine's advance and draws, set against std::minstd_rand driving the
// matching standard distribution.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "engine/randomvariate.h"

using namespace pellucine;

namespace {

RandomVariate minstd() {
    return RandomVariate(1, 2147483647, 48271, 0);
}

void BM_Next(benchmark::State& state) {
    RandomVariate generator = minstd();
    for (auto _ : state) {
        benchmark::DoNotOptimize(generator.next());
    }
}
BENCHMARK(BM_Next);

// The same advance where the generator lives in memory, as it does behind a pointer.
void BM_NextInMemory(benchmark::State& state) {
    RandomVariate generator = minstd();
    RandomVariate* reached = &generator;
    benchmark::DoNotOptimize(reached);
    for (auto _ : state) {
        benchmark::DoNotOptimize(reached->next());
    }
}
BENCHMARK(BM_NextInMemory);

// The double arithmetic that the exact advance replaces.
void BM_NextByDefinition(benchmark::State& state) {
    RandomVariate generator = minstd();
    for (auto _ : state) {
        benchmark::DoNotOptimize(generator.nextByDefinition());
    }
}
BENCHMARK(BM_NextByDefinition);

void BM_SkipAhead(benchmark::State& state) {
    RandomVariate generator = minstd();
    const auto n = static_cast<std::uint64_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(generator.skipAhead(n));
    }
}
BENCHMARK(BM_SkipAhead)->Arg(1000000)->Arg(std::int64_t{1} << 62);

void BM_StdMinstd(benchmark::State& state) {
    std::minstd_rand generator;
    for (auto _ : state) {
        benchmark::DoNotOptimize(generator());
    }
}
BENCHMARK(BM_StdMinstd);

template <typename Draw>
void drawLoop(benchmark::State& state, Draw draw) {
    RandomVariate generator = minstd();
    for (auto _ : state) {
        benchmark::DoNotOptimize(draw(generator));
    }
}

template <typename Distribution>
void stdLoop(benchmark::State& state, Distribution distribution) {
    std::minstd_rand generator;
    for (auto _ : state) {
        benchmark::DoNotOptimize(distribution(generator));
    }
}

void BM_Uniform(benchmark::State& state) {
    drawLoop(state, [](RandomVariate& g) { return g.uniform(2, 5); });
}
BENCHMARK(BM_Uniform);

void BM_StdUniform(benchmark::State& state) {
    stdLoop(state, std::uniform_real_distribution<double>(2, 5));
}
BENCHMARK(BM_StdUniform);

void BM_Exponential(benchmark::State& state) {
    drawLoop(state, [](RandomVariate& g) { return g.exponential(0, 2); });
}
BENCHMARK(BM_Exponential);

void BM_StdExponential(benchmark::State& state) {
    stdLoop(state, std::exponential_distribution<double>(0.5));
}
BENCHMARK(BM_StdExponential);

void BM_ExponentialCdf(benchmark::State& state) {
    drawLoop(state, [](RandomVariate& g) { return g.exponentialCdf(0, 2); });
}
BENCHMARK(BM_ExponentialCdf);

void BM_Triangular(benchmark::State& state) {
    drawLoop(state, [](RandomVariate& g) { return g.triangular(1, 4, 2); });
}
BENCHMARK(BM_Triangular);

void BM_StdTriangular(benchmark::State& state) {
    const double bounds[] = {1, 2, 4};
    const double weights[] = {0, 1, 0};
    stdLoop(state, std::piecewise_linear_distribution<double>(std::begin(bounds), std::end(bounds),
                                                              weights));
}
BENCHMARK(BM_StdTriangular);

void BM_Weibull(benchmark::State& state) {
    drawLoop(state, [](RandomVariate& g) { return g.weibull(1, 2, 1.5); });
}
BENCHMARK(BM_Weibull);

void BM_StdWeibull(benchmark::State& state) {
    stdLoop(state, std::weibull_distribution<double>(1.5, 2));
}
BENCHMARK(BM_StdWeibull);

void BM_WeibullCdf(benchmark::State& state) {
    drawLoop(state, [](RandomVariate& g) { return g.weibullCdf(0, 2, 1.5); });
}
BENCHMARK(BM_WeibullCdf);

void BM_Normal(benchmark::State& state) {
    drawLoop(state, [](RandomVariate& g) { return g.normal(0, 1); });
}
BENCHMARK(BM_Normal);

void BM_StdNormal(benchmark::State& state) {
    stdLoop(state, std::normal_distribution<double>());
}
BENCHMARK(BM_StdNormal);

// The default constants, whose index draws jump ahead.
void BM_ValueAtJump(benchmark::State& state) {
    const RandomVariate generator;
    const auto n = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(generator.valueAt(n));
    }
}
BENCHMARK(BM_ValueAtJump)->Arg(1000000)->Arg(2147483647);

void BM_ValueAtLoop(benchmark::State& state) {
    const RandomVariate generator;
    const auto n = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(generator.valueAtByLoop(n));
    }
}
BENCHMARK(BM_ValueAtLoop)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
