// Whole runs of 10^7 Uniform lines into a page-cached file on the same file
// system as the write limit, at 1 to 16 threads and at the default, while 0, 8 or 15
// other threads of this process spin, beside that limit: the run's own bytes written
// again one 1 MiB write(2) at a time, as dd bs=1M writes them, under the same load.
// Rounds are interleaved so that a change in the machine's other work spreads over every
// count; compare the medians, for example
//   threads_bench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//   --benchmark_report_aggregates_only=true
// Names read threads_bench/THREADS/LOAD, THREADS 0 for the default.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/uniformrun.h"
#include "system/resources.h"

using namespace pellucine;

namespace {

constexpr std::int64_t kLines = 10000000;
constexpr std::size_t kWriteBytes = std::size_t{1} << 20;

const std::string& outputPath() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / "pellucine_threads_bench.txt").string();
    return path;
}

int runOnce(int threads) {
    return runUniformLines(outputPath(), kLines, threads);
}

// Threads that spin for as long as it lives, the competing work.
class BusyLoad {
  public:
    explicit BusyLoad(int threads) {
        for (int i = 0; i < threads; ++i) {
            spinners.emplace_back([this] {
                std::uint64_t n = 0;
                while (!done.load(std::memory_order_relaxed)) {
                    benchmark::DoNotOptimize(++n);
                }
            });
        }
    }
    ~BusyLoad() {
        done.store(true);
        for (std::thread& spinner : spinners) {
            spinner.join();
        }
    }
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

  private:
    std::atomic<bool> done{false};
    std::vector<std::thread> spinners;
};

void wholeRun(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const BusyLoad load(static_cast<int>(state.range(1)));
    double freeSeen = 0;
    for (auto _ : state) {
        freeSeen += freeCores();
        if (runOnce(threads) != 0) {
            state.SkipWithError("the run failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    // What the default saw, on average: it takes these, or kThreadsToKeepWriting if more.
    state.counters["free_cores"] = freeSeen / static_cast<double>(state.iterations());
}

const std::string& runBytes() {
    static const std::string bytes = [] {
        runOnce(1);
        std::ifstream in(outputPath(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

void writeLimit(benchmark::State& state) {
    const std::string& bytes = runBytes();
    const BusyLoad load(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        const int descriptor = ::open(outputPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (std::size_t offset = 0; offset < bytes.size(); offset += kWriteBytes) {
            const std::size_t size = std::min(kWriteBytes, bytes.size() - offset);
            if (::write(descriptor, bytes.data() + offset, size) != static_cast<ssize_t>(size)) {
                state.SkipWithError("the write failed");
                break;
            }
        }
        ::close(descriptor);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    for (const int load : {0, 8, 15}) {
        for (const int threads : {0, 1, 2, 3, 4, 6, 8, 10, 12, 14, 16}) {
            benchmark::RegisterBenchmark("threads_bench", wholeRun)
                ->Args({threads, load})
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        benchmark::RegisterBenchmark("write_limit", writeLimit)
            ->Args({0, load})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(outputPath().c_str());
    return 0;
}
