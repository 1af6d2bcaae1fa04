#include "cli/runcommand.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "canvas/plotcanvas.h"
#include "cli/options.h"
#include "cli/pngwriter.h"
#include "engine/randomvariate.h"
#include "run/graphcommand.h"

std::string runUsage() {
    return "usage: pellucine-cli run --distribution NAME [--iterations T] [--min T] [--max T]\n"
           "           [--mean T] [--mode T] [--shape T] [--zo T] [--m T] [--a T] [--c T]\n"
           "           [--dir DIR] [--png FILE] [--size WxH]\n"
           "  NAME: Uniform, Exponential, Triangular, Weilbull (or Weibull), Normal; any case.\n"
           "  Each T is the text of the dialog field of that name; an option not given is an\n"
           "  empty field. The run writes the distribution's file (Uniform.txt, ...) into DIR,\n"
           "  by default the current directory. --png writes the plot, " +
           std::to_string(kPlotAreaWidth) + "x" + std::to_string(kPlotAreaHeight) +
           " pixels\n  unless --size says otherwise.\n";
}

namespace {

struct RunOptions {
    std::optional<std::string> distribution;
    GraphFields fields;
    std::optional<std::string> dir;
    std::optional<std::string> png;
    std::optional<std::string> size;
};

struct OptionSlot {
    const char* name;
    std::string GraphFields::*field;              // a dialog field, or
    std::optional<std::string> RunOptions::*own;  // one of the tool's own
};

constexpr OptionSlot kOptions[] = {
    {"distribution", nullptr, &RunOptions::distribution},
    {"iterations", &GraphFields::iterations, nullptr},
    {"min", &GraphFields::minValue, nullptr},
    {"max", &GraphFields::maxValue, nullptr},
    {"mean", &GraphFields::mean, nullptr},
    {"mode", &GraphFields::mode, nullptr},
    {"shape", &GraphFields::shape, nullptr},
    {"zo", &GraphFields::zo, nullptr},
    {"m", &GraphFields::m, nullptr},
    {"a", &GraphFields::a, nullptr},
    {"c", &GraphFields::c, nullptr},
    {"dir", nullptr, &RunOptions::dir},
    {"png", nullptr, &RunOptions::png},
    {"size", nullptr, &RunOptions::size},
};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The list entry that a name stands for, or -1.
int distributionSelection(std::string_view name) {
    for (int i = 0; i < kDistributionCount; ++i) {
        if (equalsIgnoringCase(name, kDistributionNames[i])) {
            return i;
        }
    }
    return equalsIgnoringCase(name, "Weibull") ? 3 : -1;
}

// A whole number from 1 to kMaxPictureSide, digits only.
bool parseSide(std::string_view text, int& side) {
    if (text.empty() || text.size() > 5) {
        return false;
    }
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > kMaxPictureSide) {
        return false;
    }
    side = value;
    return true;
}

bool parseSize(std::string_view text, int& width, int& height) {
    const std::size_t x = text.find_first_of("xX");
    return x != std::string_view::npos && parseSide(text.substr(0, x), width) &&
           parseSide(text.substr(x + 1), height);
}

// Fills options from the words; on a usage error returns false with the reason.
bool parseOptions(int argc, const char* const* args, RunOptions& options, std::string& reason) {
    std::string_view names[std::size(kOptions)];
    for (std::size_t i = 0; i < std::size(kOptions); ++i) {
        names[i] = kOptions[i].name;
    }
    OptionValues values;
    if (!readOptions(argc, args, names, values, reason)) {
        return false;
    }
    for (std::size_t i = 0; i < std::size(kOptions); ++i) {
        if (!values[i]) {
            continue;
        }
        const OptionSlot& option = kOptions[i];
        if (option.field != nullptr) {
            options.fields.*option.field = std::string(fieldText(*values[i]));
        } else {
            options.*option.own = *values[i];
        }
    }
    if (!options.distribution) {
        reason = "--distribution is required";
        return false;
    }
    return true;
}

// Passes every character on to the file unchanged and counts the lines, which the
// progress bar reads from another thread. A failed write is remembered and the stream
// kept good, so that the count, and with it the bar, goes on to the end of the run.
class LineCounter : public std::streambuf {
  public:
    explicit LineCounter(std::streambuf& target) : target(target) {}

    std::atomic<std::int64_t> lines{0};
    bool failed = false;

  protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) {
            return traits_type::not_eof(ch);
        }
        const char c = traits_type::to_char_type(ch);
        if (!failed && traits_type::eq_int_type(target.sputc(c), traits_type::eof())) {
            failed = true;
        }
        if (c == '\n') {
            lines.fetch_add(1, std::memory_order_relaxed);
        }
        return ch;
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (!failed && target.sputn(s, n) != n) {
            failed = true;
        }
        std::int64_t newlines = 0;
        for (std::streamsize i = 0; i < n; ++i) {
            newlines += s[i] == '\n' ? 1 : 0;
        }
        lines.fetch_add(newlines, std::memory_order_relaxed);
        return n;
    }

    int sync() override {
        if (!failed && target.pubsync() != 0) {
            failed = true;
        }
        return 0;
    }

  private:
    std::streambuf& target;
};

// Lines a run writes, for the bar; a Triangular run may write one more.
std::int64_t expectedLines(const RunSetup& setup) {
    const std::int64_t count = setup.count > 0 ? setup.count : 0;
    return setup.kind == Triangular ? 2 * count : count + 1;
}

// A bar on standard error, drawn only once a run has taken about a second.
class ProgressBar {
  public:
    ProgressBar(const std::atomic<std::int64_t>& done, std::int64_t total)
        : done(done), total(total > 0 ? total : 1), worker([this] { show(); }) {}
    ~ProgressBar() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
        }
        wake.notify_one();
        worker.join();
    }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

  private:
    static constexpr int kBarWidth = 40;

    void show() {
        std::unique_lock<std::mutex> lock(mutex);
        if (wake.wait_for(lock, std::chrono::seconds(1), [this] { return finished; })) {
            return;
        }
        do {
            draw();
        } while (!wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return finished; }));
        std::fprintf(stderr, "\r%*s\r", kBarWidth + 8, "");
        std::fflush(stderr);
    }

    void draw() const {
        const std::int64_t lines = std::min(done.load(std::memory_order_relaxed), total);
        const int percent = static_cast<int>(lines * 100 / total);
        const int filled = static_cast<int>(lines * kBarWidth / total);
        char bar[kBarWidth + 1];
        for (int i = 0; i < kBarWidth; ++i) {
            bar[i] = i < filled ? '#' : '-';
        }
        bar[kBarWidth] = '\0';
        std::fprintf(stderr, "\r[%s] %3d%%", bar, percent);
        std::fflush(stderr);
    }

    const std::atomic<std::int64_t>& done;
    const std::int64_t total;
    std::mutex mutex;
    std::condition_variable wake;
    bool finished = false;
    std::thread worker;  // last: starts once the rest is set
};

// Points g_canvas at a canvas for as long as it lives.
class CanvasScope {
  public:
    explicit CanvasScope(PlotCanvas& canvas) : previous(g_canvas) { g_canvas = &canvas; }
    ~CanvasScope() { g_canvas = previous; }
    CanvasScope(const CanvasScope&) = delete;
    CanvasScope& operator=(const CanvasScope&) = delete;

  private:
    PlotCanvas* previous;
};

int usageError(std::ostream& err, const std::string& reason) {
    err << "pellucine-cli run: " << reason << "\n" << runUsage();
    return 2;
}

}  // namespace

int runCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err) {
    if (argc == 1 && (std::string_view(args[0]) == "--help" || std::string_view(args[0]) == "-h")) {
        out << runUsage();
        return 0;
    }
    RunOptions options;
    std::string reason;
    if (!parseOptions(argc, args, options, reason)) {
        return usageError(err, reason);
    }
    const int selection = distributionSelection(*options.distribution);
    if (!isDistribution(selection)) {
        return usageError(err, "unknown distribution '" + *options.distribution + "'");
    }
    int width = kPlotAreaWidth;
    int height = kPlotAreaHeight;
    if (options.size && !parseSize(*options.size, width, height)) {
        return usageError(err, "--size takes WxH, each from 1 to " +
                                   std::to_string(kMaxPictureSide) + ", not '" + *options.size +
                                   "'");
    }

    // The steps of a Graph press, from the generator's start-up state.
    RandomVariate generator(7, 160000000, 5, 3);
    storeConstants(generator, options.fields);
    PlotCanvas canvas(width, height);
    const CanvasScope canvasScope(canvas);
    canvas.clear(kBlack);
    canvas.drawAxes(kRed, kAxisStep);

    const char* fileName = outputFileName(selection);
    const std::filesystem::path path = std::filesystem::path(options.dir.value_or(".")) / fileName;
    std::filebuf file;
    const bool opened =
        file.open(path, std::ios::out | std::ios::trunc | std::ios::binary) != nullptr;

    const FieldCheck check = checkRunFields(selection, options.fields, generator);
    if (!check.message.empty()) {
        err << check.message << "\n";
        return 1;
    }

    LineCounter counter(file);
    std::ostream stream(&counter);
    RunOutcome outcome;
    {
        std::optional<ProgressBar> progress;
        if (isatty(STDERR_FILENO) == 1) {
            progress.emplace(counter.lines, expectedLines(check.setup));
        }
        outcome = performRun(check.setup, generator, stream);
    }
    const bool closed = opened && file.close() != nullptr;
    outcome.writeFailed = outcome.writeFailed || counter.failed || !closed;

    int code = 0;
    if (const std::string message = outcomeMessage(outcome, fileName); !message.empty()) {
        err << message << "\n";
        code = 1;
    }
    if (options.png) {
        std::string error;
        if (!writePng(canvas, *options.png, error)) {
            err << error << "\n";
            code = 1;
        }
    }
    return code;
}
