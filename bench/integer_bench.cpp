// Cost of the integer generator's advance, unit values and top bits for each kind of
// arithmetic, set against the dialog's generator where both are exact.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/integerlcg.h"
#include "engine/randomvariate.h"

using namespace pellucine;

namespace {

struct Generator {
    const char* name;
    const char* m;
    const char* a;
    const char* c;
};

// One generator per kind: Small, PowerOfTwo (64 and 128 bits), Word, Wide.
const Generator kGenerators[] = {
    {"minstd", "2147483647", "48271", "0"},
    {"pow2_64", "18446744073709551616", "6364136223846793005", "1442695040888963407"},
    {"pow2_128", "340282366920938463463374607431768211456",
     "47026247687942121848144207491837523525", "1"},
    {"word", "18446744073709551557", "13891176665706064842", "0"},
    {"wide", "170141183460469231731687303715884105727", "1232255315341", "0"},
};

IntegerLcg make(std::int64_t index) {
    const Generator& g = kGenerators[index];
    return IntegerLcg(WideInt(g.m), WideInt(g.a), WideInt(g.c), 1);
}

void BM_IntegerNext(benchmark::State& state) {
    IntegerLcg generator = make(state.range(0));
    state.SetLabel(kGenerators[state.range(0)].name);
    for (auto _ : state) {
        benchmark::DoNotOptimize(generator.next());
    }
}
BENCHMARK(BM_IntegerNext)->DenseRange(0, 4);

void BM_IntegerUniforms(benchmark::State& state) {
    IntegerLcg generator = make(state.range(0));
    state.SetLabel(kGenerators[state.range(0)].name);
    std::vector<double> block(4096);
    for (auto _ : state) {
        generator.nextUniforms(block.data(), block.size());
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block.size()));
}
BENCHMARK(BM_IntegerUniforms)->DenseRange(0, 4);

void BM_IntegerTopBits(benchmark::State& state) {
    IntegerLcg generator = make(state.range(0));
    state.SetLabel(kGenerators[state.range(0)].name);
    std::vector<std::uint64_t> block(4096);
    for (auto _ : state) {
        generator.nextTopBits(block.data(), block.size(), 32);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block.size()));
}
BENCHMARK(BM_IntegerTopBits)->DenseRange(0, 4);

// The dialog's generator on the same minimal standard constants.
void BM_DialogUniforms(benchmark::State& state) {
    RandomVariate generator(1, 2147483647, 48271, 0);
    std::vector<double> block(4096);
    for (auto _ : state) {
        for (double& u : block) {
            u = generator.nextUniform();
        }
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block.size()));
}
BENCHMARK(BM_DialogUniforms);

void BM_IntegerSkip(benchmark::State& state) {
    IntegerLcg generator = make(state.range(0));
    state.SetLabel(kGenerators[state.range(0)].name);
    for (auto _ : state) {
        generator.skip(std::uint64_t{1} << 62);
        benchmark::DoNotOptimize(generator.state());
    }
}
BENCHMARK(BM_IntegerSkip)->DenseRange(0, 4);

}  // namespace

BENCHMARK_MAIN();
