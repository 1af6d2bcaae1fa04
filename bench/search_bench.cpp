#include <benchmark/benchmark.h>

#include <cstdint>
#include <sstream>

#include "cli/analyze.h"
#include "theory/search.h"

using namespace pellucine;

namespace {

// The search of the published comparison: M = 1048573, the 478 projections of
// M(24,64,16,12,10), random multipliers with early discard; the rate is candidates a second.
SearchParameters publishedSearch(std::uint64_t count) {
    SearchParameters p;
    p.m = 1048573;
    p.bounds = {24, 64, 16, 12, 10};
    p.best = 10;
    p.source = CandidateSource::Random;
    p.count = count;
    p.seed = kDefaultRandomSeed;
    return p;
}

void searchOnThreads(benchmark::State& state) {
    const SearchParameters p = publishedSearch(100000);
    const SearchRequest request{p, static_cast<unsigned>(state.range(0))};
    for (auto _ : state) {
        benchmark::DoNotOptimize(searchMultipliers(request, RunControl{}));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(p.count));
}
BENCHMARK(searchOnThreads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Every candidate evaluated over all 478 projections: what the early discard saves.
void searchWithoutDiscard(benchmark::State& state) {
    const SearchParameters p = publishedSearch(1000);
    SearchControl control;
    control.threads = 1;
    control.earlyDiscard = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(runSearch(p, control));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(p.count));
}
BENCHMARK(searchWithoutDiscard)->Unit(benchmark::kMillisecond);

// One `analyze --json` of a generator of that modulus, in process.
void analyzeOne(benchmark::State& state) {
    const char* words[] = {"--m", "1048573", "--a", "773657", "--c", "0", "--zo", "1", "--json"};
    for (auto _ : state) {
        std::ostringstream out;
        std::ostringstream err;
        benchmark::DoNotOptimize(analyzeCommand(9, words, out, err));
    }
}
BENCHMARK(analyzeOne)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
