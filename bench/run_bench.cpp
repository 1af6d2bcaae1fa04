// Whole sample runs into a real file, as the dialog writes them and through the block
// writer, beside the floor that line-by-line writing sets: one write and one flush per line
// of the same length, and nothing else.
//
// Peak memory is the process's, so measure it one size at a time, for example
//   run_bench --benchmark_filter='Run/Uniform/10000$'
// and read the peak_rss_kb counter.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <streambuf>
#include <string>

#include <benchmark/benchmark.h>

#include "canvas/plotcanvas.h"
#include "engine/randomvariate.h"
#include "output/blockrun.h"
#include "output/blockwriter.h"
#include "run/samplerun.h"

namespace {

const std::string& outputPath() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / "pellucine_run_bench.txt").string();
    return path;
}

void configure(SampleRun& run, RunKind kind) {
    if (kind == Normal) {
        run.minValue = 1;
        run.maxValue = 2;
    } else {
        run.minValue = 0;
        run.maxValue = 1;
    }
}

double peakRssKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss);
}

// Counts what a run writes, to size the floor's line, without keeping it.
class CountingBuffer : public std::streambuf {
  public:
    std::int64_t bytes = 0;

  protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        bytes += n;
        return n;
    }
    int_type overflow(int_type c) override {
        ++bytes;
        return c;
    }
};

std::int64_t averageLineLength(RunKind kind, std::int32_t count) {
    CountingBuffer buffer;
    std::ostream out(&buffer);
    RandomVariate generator;
    SampleRun run(out, count);
    run.setGenerator(&generator);
    configure(run, kind);
    run.generate(count, kind);
    return (buffer.bytes + count / 2) / (static_cast<std::int64_t>(count) + 1);
}

void runBench(benchmark::State& state, RunKind kind) {
    const auto count = static_cast<std::int32_t>(state.range(0));
    PlotCanvas canvas(600, 400);
    g_canvas = &canvas;
    RandomVariate generator;
    for (auto _ : state) {
        canvas.clear(kBlack);
        canvas.drawAxes(kRed, kAxisStep);
        std::ofstream file(outputPath());
        SampleRun run(file, count);
        run.setGenerator(&generator);
        configure(run, kind);
        run.generate(count, kind);
        file.close();
        if (run.writeFailed || run.stop != RunStop::Completed) {
            state.SkipWithError("the run did not complete");
            break;
        }
    }
    g_canvas = nullptr;
    state.SetItemsProcessed(state.iterations() * (count + 1));
    state.counters["peak_rss_kb"] = peakRssKilobytes();
}

// The same run, its lines formatted into 1 MiB blocks on the calling thread.
void blockBench(benchmark::State& state, RunKind kind) {
    const auto count = static_cast<std::int32_t>(state.range(0));
    PlotCanvas canvas(600, 400);
    g_canvas = &canvas;
    RandomVariate generator;
    for (auto _ : state) {
        canvas.clear(kBlack);
        canvas.drawAxes(kRed, kAxisStep);
        const int descriptor = ::open(outputPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::atomic<std::int64_t> progress{0};
        bool failed = false;
        {
            BlockWriter writer(descriptor);
            std::ostream unused(nullptr);
            SampleRun run(unused, count);
            run.setGenerator(&generator);
            configure(run, kind);
            WriterSink sink(writer, generator, progress, nullptr);
            run.setSink(&sink);
            run.generate(count, kind);
            failed = !writer.flush() || run.stop != RunStop::Completed;
        }
        ::close(descriptor);
        if (failed) {
            state.SkipWithError("the run did not complete");
            break;
        }
    }
    g_canvas = nullptr;
    state.SetItemsProcessed(state.iterations() * (count + 1));
}

void floorBench(benchmark::State& state) {
    const auto count = static_cast<std::int32_t>(state.range(0));
    std::string line(static_cast<std::size_t>(state.range(1)) - 1, '0');
    line += '\n';
    for (auto _ : state) {
        std::ofstream file(outputPath());
        for (std::int64_t i = 0; i <= count; ++i) {
            file.write(line.data(), static_cast<std::streamsize>(line.size()));
            file.flush();
        }
    }
    state.SetItemsProcessed(state.iterations() * (count + 1));
    state.counters["line_bytes"] = static_cast<double>(line.size());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    constexpr std::int32_t kCounts[] = {10000, 1000000};
    const struct {
        const char* name;
        RunKind kind;
    } kinds[] = {{"Uniform", Uniform}, {"Normal", Normal}};
    for (const auto& k : kinds) {
        const std::int64_t length = averageLineLength(k.kind, 10000);
        for (std::int32_t count : kCounts) {
            benchmark::RegisterBenchmark((std::string("Run/") + k.name).c_str(), runBench, k.kind)
                ->Arg(count)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string("Blocks/") + k.name).c_str(), blockBench,
                                         k.kind)
                ->Arg(count)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string("Floor/") + k.name).c_str(), floorBench)
                ->Args({count, length})
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(outputPath().c_str());
    return 0;
}
