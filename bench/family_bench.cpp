// The stream's rate for the generator families against the default LCG (M 2^31 - 1, A
// 48271), written to /dev/null through run/streamrun as `stream` writes them, and the
// medium battery on MRG32k3a, which CI runs only at the small level.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "battery/schedule.h"
#include "battery/sources.h"
#include "engine/familygenerator.h"
#include "run/streamrun.h"

using namespace pellucine;

namespace {

const char* const kNames[] = {"lcg", "mrg32k3a", "mrg31k3p", "wichmann-hill", "lecuyer88"};

AnyGenerator generatorOf(std::int64_t index) {
    if (index == 0) {
        return AnyGenerator();
    }
    return AnyGenerator(FamilyGenerator(*presetDefinition(kNames[index])));
}

void BM_StreamU32(benchmark::State& state) {
    StreamRequest request;
    request.generator = generatorOf(state.range(0));
    request.count = std::uint64_t{1} << 24;
    request.notes = false;
    request.open = [](std::string&) { return ::open("/dev/null", O_WRONLY); };
    state.SetLabel(kNames[state.range(0)]);
    for (auto _ : state) {
        const StreamReport report = streamValues(request, RunControl{});
        benchmark::DoNotOptimize(report.written);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(*request.count));
}
BENCHMARK(BM_StreamU32)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_MediumBatteryOnMrg32k3a(benchmark::State& state) {
    for (auto _ : state) {
        BatterySource source =
            generatorBatterySource(AnyGenerator(FamilyGenerator(*presetDefinition("mrg32k3a"))));
        BatteryOptions options;
        options.maxValues = kLevels[1].values;  // medium
        const BatteryReport report = runBattery(*source.values, options);
        int failed = 0;
        for (const TestReport& outcome : report.tests) {
            failed += outcome.firstFailure ? 1 : 0;
        }
        state.counters["failed"] = failed;
        benchmark::DoNotOptimize(report.valuesRead);
    }
}
BENCHMARK(BM_MediumBatteryOnMrg32k3a)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
