// The battery's rate per core against stream's own rate into a pipe. The battery reads
// every value once and feeds all its tests; the rate per core is taken from the processor
// time of all its threads. The reference figure of a common streaming battery is 13.5 s a GB (2^28
// 32-bit words) on one core, 50 ns a word. BM_OneTest/<name> is each test's own cost a value.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "battery/schedule.h"
#include "battery/tests.h"

using namespace pellucine;

namespace {

using u64 = std::uint64_t;

// splitmix64: values cheap enough that the battery's own cost dominates.
class MixSource : public ValueSource {
  public:
    int wordBits() const override { return 32; }
    std::size_t fill(double* units, std::uint32_t* words, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) {
            u64 z = (state += 0x9e3779b97f4a7c15u);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
            z ^= z >> 31;
            units[i] = static_cast<double>(z >> 11) * 0x1p-53;
            words[i] = static_cast<std::uint32_t>(z >> 32);
        }
        return count;
    }

  private:
    u64 state = 1;
};

// Seconds for the battery over the steps up to values, on threads.
double batterySeconds(ValueSource& source, u64 values, unsigned threads) {
    BatteryOptions options;
    options.maxValues = values;
    options.threads = threads;
    const auto start = std::chrono::steady_clock::now();
    const BatteryReport report = runBattery(source, options);
    benchmark::DoNotOptimize(report.valuesRead);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds for `stream --count values` into a pipe that this process drains.
double streamSeconds(u64 values) {
    const std::string command =
        std::string("'" PELLUCINE_CLI "' stream --quiet --count ") + std::to_string(values);
    const auto start = std::chrono::steady_clock::now();
    std::FILE* pipe = popen(command.c_str(), "r");
    static char buffer[1 << 16];
    while (pipe != nullptr && std::fread(buffer, 1, sizeof buffer, pipe) != 0) {
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Interleaved rounds: the battery (all tests) on range(0) threads over 2^range(1) values
// and stream into a pipe, the same count of values each. The tests of sorted samples and of
// bits stop reading after their first 2^24 values a step, so larger runs cost less a value.
void BM_BatteryAgainstStream(benchmark::State& state) {
    const auto threads = static_cast<unsigned>(state.range(0));
    const u64 values = u64{1} << state.range(1);
    double battery = 0;
    double cpu = 0;  // the process's processor time in the battery, all threads
    double stream = 0;
    for (auto _ : state) {
        MixSource source;
        const std::clock_t start = std::clock();
        battery += batterySeconds(source, values, threads);
        cpu += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        stream += streamSeconds(values);
    }
    const auto rounds = static_cast<double>(state.iterations());
    const auto count = static_cast<double>(values);
    state.counters["battery_ns_per_value"] = battery / rounds / count * 1e9;
    state.counters["cpu_ns_per_value"] = cpu / rounds / count * 1e9;
    state.counters["cpu_s_per_GB"] = cpu / rounds / count * static_cast<double>(u64{1} << 28);
    state.counters["stream_ns_per_value"] = stream / rounds / static_cast<double>(values) * 1e9;
    state.counters["battery_over_stream"] = battery / stream;
}
BENCHMARK(BM_BatteryAgainstStream)
    ->Args({1, 26})
    ->Args({4, 26})
    ->Args({8, 26})
    ->Args({15, 26})
    ->Args({1, 29})
    ->Args({8, 29})
    ->Iterations(2)
    ->Unit(benchmark::kSecond);

// The generator's own share: the values of M 2^31 - 1 with their exact top bits.
void BM_GeneratorSource(benchmark::State& state) {
    GeneratorSource source(IntegerLcg(WideInt(2147483647), WideInt(48271), WideInt(0), WideInt(1)),
                           std::nullopt);
    std::vector<double> units(1 << 15);
    std::vector<std::uint32_t> words(1 << 15);
    for (auto _ : state) {
        source.fill(units.data(), words.data(), units.size());
        benchmark::DoNotOptimize(words.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(units.size()));
}
BENCHMARK(BM_GeneratorSource);

// One test's own cost a value: a test set up for a step of 2^25 values (the largest of
// --level small; the bit tests read 2^24 of them) reads a fixed block
// of 2^20 splitmix64 values 32 times over, in the battery's blocks of 2^15, and finishes.
void BM_OneTest(benchmark::State& state, const TestKind* kind) {
    constexpr std::size_t kFixed = std::size_t{1} << 20;
    constexpr std::size_t kBlock = std::size_t{1} << 15;
    constexpr u64 kValues = u64{1} << 25;
    static const auto block = [] {
        std::pair<std::vector<double>, std::vector<std::uint32_t>> b{
            std::vector<double>(kFixed), std::vector<std::uint32_t>(kFixed)};
        MixSource source;
        source.fill(b.first.data(), b.second.data(), kFixed);
        return b;
    }();
    for (auto _ : state) {
        const auto test = kind->make(kValues, 32);
        for (u64 read = 0; read < kValues; read += kBlock) {
            const std::size_t at = static_cast<std::size_t>(read % kFixed);
            test->consume(block.first.data() + at, block.second.data() + at, kBlock);
        }
        benchmark::DoNotOptimize(test->finish());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kValues));
    state.counters["per_value"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(kValues),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
    for (const TestKind& kind : testKinds()) {
        benchmark::RegisterBenchmark(("BM_OneTest/" + std::string(kind.name)).c_str(), BM_OneTest,
                                     &kind)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
