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
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/progress.h"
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
    bool help = false;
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
    OptionSpec specs[std::size(kOptions)];
    for (std::size_t i = 0; i < std::size(kOptions); ++i) {
        specs[i] = {kOptions[i].name, true};
    }
    ParsedOptions parsed;
    if (!readOptions(argc, args, specs, parsed, reason)) {
        return false;
    }
    options.help = parsed.help;
    if (parsed.help) {
        return true;
    }
    const std::vector<std::optional<std::string>>& values = parsed.values;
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

int runUsageError(std::ostream& err, const std::string& reason) {
    return usageError(err, "run", reason);
}

}  // namespace

int runCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err) {
    RunOptions options;
    std::string reason;
    if (!parseOptions(argc, args, options, reason)) {
        return runUsageError(err, reason);
    }
    if (options.help) {
        out << runUsage();
        return kExitOk;
    }
    const int selection = distributionSelection(*options.distribution);
    if (!isDistribution(selection)) {
        return runUsageError(err, "unknown distribution '" + shown(*options.distribution) + "'");
    }
    int width = kPlotAreaWidth;
    int height = kPlotAreaHeight;
    if (options.size && !parseSize(*options.size, width, height)) {
        return runUsageError(err, "--size takes WxH, each from 1 to " +
                                      std::to_string(kMaxPictureSide) + ", not '" +
                                      shown(*options.size) + "'");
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
        return failure(err, check.message);
    }

    LineCounter counter(file);
    std::ostream stream(&counter);
    RunOutcome outcome;
    {
        const ProgressBar progress(counter.lines, expectedLines(check.setup), true);
        outcome = performRun(check.setup, generator, stream);
    }
    const bool closed = opened && file.close() != nullptr;
    outcome.writeFailed = outcome.writeFailed || counter.failed || !closed;

    int code = 0;
    if (const std::string message = outcomeMessage(outcome, fileName); !message.empty()) {
        code = failure(err, message);
    }
    if (options.png) {
        std::string error;
        if (!writePng(canvas, *options.png, error)) {
            code = failure(err, error);
        }
    }
    return code;
}
