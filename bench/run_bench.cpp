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

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <streambuf>
#include <string>

#include <benchmark/benchmark.h>

#include "canvas/plotcanvas.h"
#include "engine/randomvariate.h"
#include "run/blockrun.h"
#include "output/blockwriter.h"
#include "run/samplerun.h"

using namespace pellucine;

namespace {

const std::string& outputPath() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / "pellucine_run_bench.txt").string();
    return path;
}

// The dialog's defaults for each kind: Min, Max and the kind's own field (Mean, Mode or
// Shape); Normal reads mean 1 and deviation 2.
void configure(SampleRun& run, RunKind kind) {
    const struct {
        RunKind kind;
        double minValue;
        double maxValue;
        double auxValue;
    } kSettings[] = {
        {Uniform, 0, 2, 0}, {Exponential, 0, 1, 1}, {Triangular, 0, 1, 0.5},
        {Weibull, 0, 1, 2}, {Normal, 1, 2, 0},
    };
    for (const auto& setting : kSettings) {
        if (setting.kind == kind) {
            run.minValue = setting.minValue;
            run.maxValue = setting.maxValue;
            run.auxValue = setting.auxValue;
        }
    }
}

double peakRssKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss);
}

// Counts what a run writes, to size the floor's lines, without keeping it.
class CountingBuffer : public std::streambuf {
  public:
    std::int64_t bytes = 0;
    std::int64_t lines = 0;

  protected:
    std::streamsize xsputn(const char* text, std::streamsize n) override {
        bytes += n;
        lines += std::count(text, text + n, '\n');
        return n;
    }
    int_type overflow(int_type c) override {
        ++bytes;
        lines += c == '\n' ? 1 : 0;
        return c;
    }
};

// The lines a run of the kind writes for count and their average length, rounded.
struct LineShape {
    std::int64_t lines;
    std::int64_t length;
};

LineShape runLines(RunKind kind, std::int32_t count) {
    CountingBuffer buffer;
    std::ostream out(&buffer);
    RandomVariate generator;
    SampleRun run(out, count);
    run.setGenerator(&generator);
    configure(run, kind);
    run.generate(count, kind);
    const std::int64_t lines = std::max<std::int64_t>(buffer.lines, 1);
    return {buffer.lines, (buffer.bytes + lines / 2) / lines};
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

// Lines of the run's count and average length, each written and flushed alone.
void floorBench(benchmark::State& state) {
    const std::int64_t lines = state.range(0);
    std::string line(static_cast<std::size_t>(state.range(1)) - 1, '0');
    line += '\n';
    for (auto _ : state) {
        std::ofstream file(outputPath());
        for (std::int64_t i = 0; i < lines; ++i) {
            file.write(line.data(), static_cast<std::streamsize>(line.size()));
            file.flush();
        }
    }
    state.SetItemsProcessed(state.iterations() * lines);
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
    } kinds[] = {{"Uniform", Uniform},
                 {"Exponential", Exponential},
                 {"Triangular", Triangular},
                 {"Weibull", Weibull},
                 {"Normal", Normal}};
    for (const auto& k : kinds) {
        for (std::int32_t count : kCounts) {
            const LineShape shape = runLines(k.kind, count);
            benchmark::RegisterBenchmark((std::string("Run/") + k.name).c_str(), runBench, k.kind)
                ->Arg(count)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string("Blocks/") + k.name).c_str(), blockBench,
                                         k.kind)
                ->Arg(count)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string("Floor/") + k.name).c_str(), floorBench)
                ->Args({shape.lines, shape.length})
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(outputPath().c_str());
    return 0;
}
