// Whole runs of 3 * 10^6 Uniform samples into a real file, on one thread and
// on several, beside what sets their scale: the buffered program a user would write
// instead (minstd, a uniform draw, to_chars, a 1 MiB buffer) and the raw write of the
// very bytes the run writes. Compare the times side by side, for example
//   wholerun_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/uniformrun.h"

using namespace pellucine;

namespace {

constexpr std::int64_t kSamples = 3000000;
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

const std::string& outputPath() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / "pellucine_wholerun_bench.txt").string();
    return path;
}

int runOnce(int threads) {
    return runUniformLines(outputPath(), kSamples, threads);
}

void wholeRun(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (runOnce(threads) != 0) {
            state.SkipWithError("the run failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
}

// Writes out the bytes that remain in the buffer, one write(2).
void drain(int descriptor, std::vector<char>& buffer, std::size_t& used) {
    std::size_t done = 0;
    while (done < used) {
        const ssize_t n = ::write(descriptor, buffer.data() + done, used - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    used = 0;
}

// The same lines' shape, "sample,<TAB>unit value", from the standard library's parts.
void bufferedPeer(benchmark::State& state) {
    std::vector<char> buffer(kBufferBytes);
    for (auto _ : state) {
        const int descriptor = ::open(outputPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::minstd_rand engine(7);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        std::size_t used = 0;
        for (std::int64_t i = 0; i < kSamples; ++i) {
            if (buffer.size() - used < 64) {
                drain(descriptor, buffer, used);
            }
            const double unit = uniform(engine);
            char* p = buffer.data() + used;
            char* end = buffer.data() + buffer.size();
            p = std::to_chars(p, end, unit * 2, std::chars_format::general, 6).ptr;
            *p++ = ',';
            *p++ = '\t';
            p = std::to_chars(p, end, unit, std::chars_format::general, 6).ptr;
            *p++ = '\n';
            used = static_cast<std::size_t>(p - buffer.data());
        }
        drain(descriptor, buffer, used);
        ::close(descriptor);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

// The run's own file, written again in 1 MiB blocks: the floor of any run of it.
void rawWrite(benchmark::State& state) {
    runOnce(1);
    std::ifstream in(outputPath(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto _ : state) {
        const int descriptor = ::open(outputPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (std::size_t offset = 0; offset < bytes.size(); offset += kBufferBytes) {
            const std::size_t size = std::min(kBufferBytes, bytes.size() - offset);
            if (::write(descriptor, bytes.data() + offset, size) != static_cast<ssize_t>(size)) {
                state.SkipWithError("the write failed");
                break;
            }
        }
        ::close(descriptor);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

}  // namespace

BENCHMARK(wholeRun)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(bufferedPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(rawWrite)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(outputPath().c_str());
    return 0;
}
