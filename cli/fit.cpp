#include "cli/fit.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/text.h"
#include "chart/fitcharts.h"
#include "chart/chart.h"
#include "report/exactjson.h"
#include "cli/generatoroptions.h"
#include "cli/messages.h"
#include "cli/progress.h"
#include "cli/samplingoptions.h"
#include "cli/strictnumber.h"
#include "input/valuereader.h"
#include "output/atomicfile.h"
#include "output/interrupt.h"
#include "stats/bootstrap.h"
#include "stats/estimate.h"
#include "stats/goodness.h"
#include "stats/histogram.h"
#include "stats/moments.h"
#include "stats/plotdata.h"
#include "system/resources.h"

namespace {

const std::string kUsage =
    "usage: pellucine-cli fit --distribution NAME [parameters] [--count N]\n"
    "           [--zo X] [--m X] [--a X] [--c X] [--arithmetic integer|dialog]\n"
    "           [--input FILE [--column N] [--input-format F]]\n"
    "           [--estimate] [--estimate-bounds] [--bootstrap B]\n"
    "           [--bootstrap-seed S] [--bins K] [--alpha A] [--check] [--json]\n"
    "           [--png FILE] [--plot KINDS] [--size WxH] [--histogram-bins K]\n"
    "           [--range LO,HI] [--log-x] [--log-y] [--quiet]\n"
    "  Compares samples with the distribution: N draws as `sample` makes them\n"
    "  (default 1000), or the values of --input. Mean, variance, skewness and\n"
    "  excess kurtosis beside their exact values; Kolmogorov-Smirnov, chi-square,\n"
    "  Anderson-Darling, Kuiper, Cramer-von Mises and Watson, each with its\n"
    "  p-value and the method that gave it; the lag-1 serial correlation; a\n"
    "  verdict. Parameters by NAME (any case):\n"
    "    uniform      --min (0) --max (1)\n"
    "    exponential  --min (0, the lower bound) --mean (1)\n"
    "    triangular   --min (0) --max (1) --mode (required unless estimated)\n"
    "    weibull      --min (0, the location) --scale (1)\n"
    "                 --shape (required unless estimated)\n"
    "    normal       --mean (0) --sd (1)\n" +
    generatorHelp(kSoundGenerator) +
    "  --input FILE      the values of FILE ('-' standard input) instead of\n"
    "                    draws; --count and the generator's options do not apply\n"
    "  --column N        the field of each text line, split by commas or blanks\n"
    "                    (default: a line holds one number)\n"
    "  --input-format F  text (default: one number a line, '#' comments), double\n"
    "                    or f32 (raw little-endian), u32 or u64 (read as x/2^32\n"
    "                    and x/2^64, rounded toward zero)\n"
    "  --estimate        fit the parameters not given: maximum likelihood for\n"
    "                    the normal mean and sd, the exponential mean, the\n"
    "                    Weibull scale and shape and the triangular mode; bounds\n"
    "                    and locations keep their defaults\n"
    "  --estimate-bounds as --estimate, and also the bounds and locations not\n"
    "                    given, from the extreme samples widened by their spacing\n"
    "  --bootstrap B     p-values from B parametric resamples, each refitted, on\n"
    "                    every core (default 1000 with estimation, else 0: the\n"
    "                    classical p-values); Ctrl-C ends them, the report rests\n"
    "                    on those done and the exit status is 130\n"
    "  --bootstrap-seed S  the resamples' seed (default 1); the same seed gives\n"
    "                    the same p-values on any number of cores\n"
    "  --bins K          chi-square bins, 2 to 1000000 (default n/5, at most 100,\n"
    "                    so that each expects 5 samples; a note where it cannot)\n"
    "  --alpha A         each test's level, above 0 and below 1 (default 0.01);\n"
    "                    with T tests judged together, samples that do follow the\n"
    "                    distribution are rejected by one with a chance up to T*A\n"
    "  --check           the verdict as the exit status: 0 consistent, 3 rejected\n"
    "                    (no samples, or no test with a value, is 1 with or without it)\n"
    "  --json            one JSON object instead of the table\n"
    "  --png FILE        the plots (.svg for SVG) in a grid in one picture\n"
    "  --plot KINDS      histogram, qq, pp, ecdf, comma-separated (default\n"
    "                    histogram)\n"
    "  --size WxH        the picture, 1 to 8192 a side (default 800x500 a plot)\n"
    "  --histogram-bins K  the histogram's bins, 1 to 10000 (default by the\n"
    "                    Freedman-Diaconis rule)\n"
    "  --range LO,HI     the histogram's x range (default: the bulk of both)\n"
    "  --log-x, --log-y  the histogram over log10 x (x > 0), or log10 densities\n"
    "  --quiet           nothing on standard error but errors: no progress bar,\n"
    "                    no cost of the bootstrap, no generator notes\n"
    "  p-values without estimation: Kolmogorov-Smirnov exact (the matrix method)\n"
    "  while n D <= 100, twice the exact one-sided tail where n D^2 >= 3, the\n"
    "  Pelz-Good series between (only from n 3334): 7 significant digits at every\n"
    "  n. Anderson-Darling, Cramer-von Mises, Kuiper and Watson exact for the\n"
    "  fewest samples (1 or 2; Kuiper and Watson 3), then a table of simulated\n"
    "  quantiles (within 1% of p >= 0.001, 2e-4 absolute): to n 100 for\n"
    "  Anderson-Darling and Cramer-von Mises, then Marsaglia's correction and\n"
    "  Csorgo and Faraway's expansion; for Kuiper and Watson carried onto their\n"
    "  limits at every n.\n"
    "  A sample outside the support makes every EDF p-value 0 (impossible).\n"
    "  Samples are kept, 8 bytes each. Exit codes: 0 done (consistent, with\n"
    "  --check), 1 values that cannot give a sound run, unreadable input, too\n"
    "  little memory or a failed write, 2 a usage error, 3 rejected (with\n"
    "  --check), 130 interrupted.\n";

enum OwnOption : std::size_t {
    kBins = kSamplingOptionCount,
    kJson,
    kPng,
    kSize,
    kQuiet,
    kInput,
    kColumn,
    kInputFormat,
    kEstimate,
    kEstimateBounds,
    kBootstrap,
    kBootstrapSeed,
    kAlpha,
    kCheck,
    kPlot,
    kHistogramBins,
    kRange,
    kLogX,
    kLogY,
};

constexpr std::uint64_t kMostBins = 1000000;
constexpr std::uint64_t kMostColumn = 1000000;
constexpr std::uint64_t kMostResamples = 100000000;
constexpr std::uint64_t kDefaultResamples = 1000;
constexpr std::uint64_t kMostHistogramBins = 10000;
constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 500;
constexpr std::uint64_t kMostPictureSide = 8192;
constexpr std::uint64_t kBlockSamples = 65536;
constexpr int kExitRejected = 3;

// The chi-square rule: at least this many expected per bin, at most kMostRuleBins bins.
constexpr std::uint64_t kLeastExpected = 5;
constexpr std::uint64_t kMostRuleBins = 100;

struct FitOptions {
    std::optional<int> bins;
    bool json = false;
    std::optional<std::string> picture;
    int width = kDefaultWidth;
    int height = kDefaultHeight;
    bool sizeGiven = false;
    bool quiet = false;
    std::optional<std::string> input;
    int column = 1;
    InputFormat format = InputFormat::Text;
    bool estimate = false;
    bool estimateBounds = false;
    std::optional<std::uint64_t> bootstrap;
    std::uint64_t bootstrapSeed = 1;
    double alpha = kRejectionLevel;
    bool check = false;
    std::vector<PlotKind> plots{PlotKind::Histogram};
    HistogramLook look;
};

std::string mebibytes(std::uint64_t bytes) {
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

// A whole-number option from least to most; the reason names the range the option takes.
bool readCountOption(const std::optional<std::string>& text, const char* option,
                     std::uint64_t least, std::uint64_t most, std::uint64_t& value,
                     std::string& reason) {
    if (!text) {
        return true;
    }
    const std::optional<std::uint64_t> read = readStrictCount(*text, most, reason);
    if (!read || *read < least) {
        reason = std::string("option '--") + option + "': '" + shown(*text) +
                 "' is not a whole number from " + std::to_string(least) + " to " +
                 std::to_string(most);
        return false;
    }
    value = *read;
    return true;
}

int readPictureOptions(const std::vector<std::optional<std::string>>& given, FitOptions& options,
                       std::ostream& err) {
    if (given[kPng]) {
        if (given[kPng]->empty()) {
            return usageError(err, "fit", "option '--png': a file name is needed");
        }
        if (*given[kPng] == "-") {
            return usageError(err, "fit",
                              "option '--png': standard output holds the report; give a file name");
        }
        options.picture = *given[kPng];
    }
    if (given[kSize]) {
        const std::string& text = *given[kSize];
        const std::size_t x = text.find_first_of("xX");
        std::string ignored;
        const std::optional<std::uint64_t> width =
            x == std::string::npos ? std::nullopt
                                   : readStrictCount(text.substr(0, x), kMostPictureSide, ignored);
        const std::optional<std::uint64_t> height =
            x == std::string::npos ? std::nullopt
                                   : readStrictCount(text.substr(x + 1), kMostPictureSide, ignored);
        if (!width || !height || *width == 0 || *height == 0) {
            return usageError(err, "fit",
                              "option '--size': '" + shown(text) +
                                  "' is not WxH with whole numbers from 1 to " +
                                  std::to_string(kMostPictureSide));
        }
        options.width = static_cast<int>(*width);
        options.height = static_cast<int>(*height);
        options.sizeGiven = true;
    }
    if (given[kPlot]) {
        options.plots.clear();
        std::string_view rest = *given[kPlot];
        while (true) {
            const std::size_t comma = rest.find(',');
            const std::string_view word = rest.substr(0, comma);
            const std::optional<PlotKind> kind = plotKindNamed(word);
            if (!kind) {
                return usageError(
                    err, "fit",
                    "option '--plot': '" + shown(word) + "' is not one of histogram, qq, pp, ecdf");
            }
            if (std::find(options.plots.begin(), options.plots.end(), *kind) ==
                options.plots.end()) {
                options.plots.push_back(*kind);
            }
            if (comma == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(comma + 1);
        }
    }
    std::string reason;
    std::uint64_t histogramBins = 0;
    if (!readCountOption(given[kHistogramBins], "histogram-bins", 1, kMostHistogramBins,
                         histogramBins, reason)) {
        return usageError(err, "fit", reason);
    }
    if (given[kHistogramBins]) {
        options.look.bins = static_cast<int>(histogramBins);
    }
    if (given[kRange]) {
        const std::string& text = *given[kRange];
        const std::size_t comma = text.find(',');
        std::string why;
        const std::optional<double> low =
            comma == std::string::npos ? std::nullopt : readStrictReal(text.substr(0, comma), why);
        const std::optional<double> high =
            comma == std::string::npos ? std::nullopt : readStrictReal(text.substr(comma + 1), why);
        if (!low || !high || !(*high > *low)) {
            return usageError(err, "fit",
                              "option '--range': '" + shown(text) +
                                  "' is not LO,HI with two numbers, LO below HI");
        }
        options.look.range = std::pair{*low, *high};
    }
    options.look.logX = given[kLogX].has_value();
    options.look.logY = given[kLogY].has_value();
    const bool histogramLook =
        given[kHistogramBins] || given[kRange] || given[kLogX] || given[kLogY];
    if (histogramLook && std::find(options.plots.begin(), options.plots.end(),
                                   PlotKind::Histogram) == options.plots.end()) {
        return usageError(err, "fit",
                          "--histogram-bins, --range, --log-x and --log-y shape the histogram, "
                          "which --plot leaves out");
    }
    if ((given[kPlot] || histogramLook || given[kSize]) && !options.picture) {
        return usageError(err, "fit", "--plot, --size and the histogram's options need --png");
    }
    if (options.look.logX && options.look.range && !(options.look.range->first > 0)) {
        return usageError(err, "fit", "option '--range': --log-x needs LO above 0");
    }
    return kExitOk;
}

int readFitOptions(const ParsedOptions& parsed, FitOptions& options, std::ostream& err) {
    const auto& given = parsed.values;
    std::string reason;
    std::uint64_t bins = 0;
    if (!readCountOption(given[kBins], "bins", 2, kMostBins, bins, reason)) {
        return usageError(err, "fit", reason);
    }
    if (given[kBins]) {
        options.bins = static_cast<int>(bins);
    }
    options.json = given[kJson].has_value();
    options.quiet = given[kQuiet].has_value();
    if (given[kInput]) {
        if (given[kInput]->empty()) {
            return usageError(err, "fit", "option '--input': a file name is needed");
        }
        options.input = *given[kInput];
        if (given[1]) {
            return usageError(err, "fit",
                              "--count does not apply with --input: every value is read");
        }
        for (std::size_t i = 2 + kSamplingParameterCount; i < kSamplingOptionCount; ++i) {
            if (given[i]) {
                return usageError(err, "fit", "the generator's options do not apply with --input");
            }
        }
    } else if (given[kColumn] || given[kInputFormat]) {
        return usageError(err, "fit", "--column and --input-format need --input");
    }
    if (given[kInputFormat]) {
        const std::optional<InputFormat> format = inputFormatNamed(*given[kInputFormat]);
        if (!format) {
            return usageError(err, "fit",
                              "option '--input-format': '" + shown(*given[kInputFormat]) +
                                  "' is not one of text, double, f32, u32, u64");
        }
        options.format = *format;
    }
    std::uint64_t column = 1;
    if (!readCountOption(given[kColumn], "column", 1, kMostColumn, column, reason)) {
        return usageError(err, "fit", reason);
    }
    if (column != 1 && options.format != InputFormat::Text) {
        return usageError(err, "fit", "--column applies to text input only");
    }
    // Without --column a line holds one number only.
    options.column = given[kColumn] ? static_cast<int>(column) : 0;
    options.estimateBounds = given[kEstimateBounds].has_value();
    options.estimate = given[kEstimate].has_value() || options.estimateBounds;
    std::uint64_t resamples = 0;
    if (!readCountOption(given[kBootstrap], "bootstrap", 0, kMostResamples, resamples, reason)) {
        return usageError(err, "fit", reason);
    }
    if (given[kBootstrap]) {
        options.bootstrap = resamples;
    }
    if (!readCountOption(given[kBootstrapSeed], "bootstrap-seed", 0,
                         std::numeric_limits<std::uint64_t>::max(), options.bootstrapSeed,
                         reason)) {
        return usageError(err, "fit", reason);
    }
    if (given[kAlpha]) {
        const std::optional<double> alpha = readStrictReal(*given[kAlpha], reason);
        if (!alpha || !(*alpha > 0 && *alpha < 1)) {
            return usageError(err, "fit",
                              "option '--alpha': '" + shown(*given[kAlpha]) +
                                  "' is not a level above 0 and below 1");
        }
        options.alpha = *alpha;
    }
    options.check = given[kCheck].has_value();
    return readPictureOptions(given, options, err);
}

// One test's line: its name, statistic, p-value and how the p-value was found.
struct TestResult {
    const char* name;  // as the verdict names it
    const char* key;   // in the JSON
    const char* symbol;
    double statistic = 0;
    double pValue = 0;
    std::string method;
};

// Everything the report says.
struct FitResult {
    std::uint64_t count = 0;
    std::uint64_t notNumbers = 0;
    Moments sample;
    Moments expected;
    std::array<double, 3> parameters{};
    std::array<std::optional<double>, 3> standardErrors;
    std::array<const char*, 3> errorMethods{};
    std::vector<TestResult> tests;  // the EdfTest order
    int bins = 0;
    int degrees = 0;
    double serialCorrelation = 0;
    double serialP = 0;
    std::optional<BootstrapResult> bootstrap;
    std::uint64_t resamplesAsked = 0;
    Verdict verdict;
    std::vector<std::string> notes;
    bool interrupted = false;  // the bootstrap ended early by a signal
};

// The threads that sort and test the samples: the processors, at most kMostThreads.
unsigned threads() {
    constexpr unsigned kMostThreads = 8;
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
}

// What the samples are and where they came from.
struct SampleSource {
    SamplingSetup setup;
    ParameterChoice choice;  // in the kind's factory order; none where estimated
    std::vector<SamplingParameter> order;
};

// The chi-square bins: given, or the expected-count rule.
int chiSquareBins(const FitOptions& options, std::uint64_t count, std::vector<std::string>& notes) {
    if (options.bins) {
        return *options.bins;
    }
    const std::uint64_t rule = std::min(kMostRuleBins, count / kLeastExpected);
    if (rule < 2) {
        if (count > 0) {
            notes.push_back("chi-square: " + std::to_string(count) +
                            " samples cannot give 2 bins of 5 expected each; its p-value is rough");
        }
        return 2;
    }
    return static_cast<int>(rule);
}

// Runs the parametric bootstrap of the fit and puts its p-values, and the standard errors
// no formula gives, into result; a note says what was left out or cut short.
void applyBootstrap(const SampleSource& source, const FitOptions& options,
                    const std::array<double, 3>& p, const EdfStatistics& statistics,
                    std::uint64_t n, FitResult& result, std::ostream& err) {
    const SamplingSetup& setup = source.setup;
    BootstrapRequest request;
    request.kind = setup.kind;
    request.choice = source.choice;
    request.fitted = p;
    request.count = n;
    request.bins = result.bins;
    request.observed = statistics;
    request.resamples = result.resamplesAsked;
    request.seed = options.bootstrapSeed;
    request.threads = std::max(1u, std::thread::hardware_concurrency());
    if (!options.quiet) {
        err << "bootstrap: " << request.resamples << " resamples of " << n
            << " samples, each drawn, sorted, refitted and tested, on " << request.threads
            << (request.threads == 1 ? " thread" : " threads") << "\n";
    }
    std::atomic<std::int64_t> done{0};
    {
        const InterruptScope scope;
        const ProgressBar progress(
            done, static_cast<std::int64_t>(request.resamples) * static_cast<std::int64_t>(n),
            !options.quiet);
        result.bootstrap = parametricBootstrap(request, &done, [] { return interruptRequested(); });
    }
    const BootstrapResult& boot = *result.bootstrap;
    if (boot.done + boot.failed < request.resamples) {
        result.interrupted = true;
        result.notes.push_back("bootstrap interrupted: " + std::to_string(boot.done) + " of " +
                               std::to_string(request.resamples) +
                               " resamples done; the p-values rest on them");
    }
    if (boot.failed > 0) {
        result.notes.push_back("bootstrap: " + std::to_string(boot.failed) +
                               " resamples could not be refitted and are left out");
    }
    const EdfStatistics bootP = boot.pValues(statistics);
    for (std::size_t t = 0; t < kEdfTestCount; ++t) {
        // No resample reaches a sample the distribution cannot give.
        if (result.tests[t].method != "impossible") {
            result.tests[t].pValue = bootP[t];
            result.tests[t].method = "bootstrap";
        }
    }
    for (std::size_t i = 0; i < source.order.size(); ++i) {
        if (!source.choice[i] && !result.standardErrors[i] &&
            std::isfinite(boot.standardErrors[i])) {
            result.standardErrors[i] = boot.standardErrors[i];
            result.errorMethods[i] = "bootstrap";
        }
    }
}

// Where the least and greatest values of --input came; none for drawn samples.
struct InputPlaces {
    std::optional<PlacedValue> least;
    std::optional<PlacedValue> greatest;
    bool byLine = true;
};

// The note on the samples outside the target's support: how many, the most extreme on each
// side that has any and, for --input, where it came.
std::string outsideNote(std::uint64_t outside, const std::vector<double>& sorted,
                        const TargetDistribution& target, const InputPlaces& places) {
    const auto named = [&places](double value, const std::optional<PlacedValue>& place) {
        std::string text = readableText(value);
        if (place && place->value == value) {
            text += (places.byLine ? " on line " : " at position ") + std::to_string(place->where);
        }
        return text;
    };
    std::vector<std::string> extremes;
    if (sorted.front() < target.lowest()) {
        extremes.push_back(named(sorted.front(), places.least));
    }
    if (sorted.back() > target.highest()) {
        extremes.push_back(named(sorted.back(), places.greatest));
    }
    const std::string support =
        "[" + readableText(target.lowest()) + ", " + readableText(target.highest()) + "]";
    std::string text =
        outside == 1
            ? "the value " + extremes[0] + " lies outside the support " + support
            : std::to_string(outside) + " values lie outside the support " + support +
                  (extremes.size() == 1 ? ", the farthest " + extremes[0]
                                        : ", the farthest " + extremes[0] + " and " + extremes[1]);
    return text + ": the distribution cannot give " + (outside == 1 ? "it" : "them") +
           ", so the EDF tests reject with p = 0";
}

// Computes the report from the samples, sorted, their moments and lag correlation known.
FitResult judgeSamples(SampleSource& source, const FitOptions& options,
                       const std::vector<double>& sorted, std::uint64_t count,
                       std::uint64_t notNumbers, std::uint64_t infinite,
                       const RunningMoments& moments, const LagCorrelation& lag,
                       const InputPlaces& places, std::ostream& err, bool& failed) {
    FitResult result;
    result.count = count;
    result.notNumbers = notNumbers;
    const SamplingSetup& setup = source.setup;
    std::array<double, 3> p{};
    for (std::size_t i = 0; i < source.order.size(); ++i) {
        p[i] = setup.values[static_cast<std::size_t>(source.order[i])];
    }
    const bool estimating =
        std::any_of(source.choice.begin(),
                    source.choice.begin() + static_cast<std::ptrdiff_t>(source.order.size()),
                    [](const std::optional<double>& c) { return !c; });
    if (estimating) {
        std::string reason;
        const auto estimate = estimateParameters(setup.kind, source.choice, sorted, reason);
        if (!estimate) {
            failed = true;
            failure(err, "cannot estimate the parameters: " + reason);
            return result;
        }
        p = *estimate;
        for (std::size_t i = 0; i < source.order.size(); ++i) {
            source.setup.values[static_cast<std::size_t>(source.order[i])] = p[i];
        }
        if (checkSamplingSetup(source.setup, err) != kExitOk) {
            failed = true;
            return result;
        }
        result.standardErrors = standardErrors(setup.kind, source.choice, p, sorted.size());
        for (std::size_t i = 0; i < 3; ++i) {
            result.errorMethods[i] = result.standardErrors[i] ? "information" : nullptr;
        }
    }
    result.parameters = p;
    const TargetDistribution target = TargetDistribution::of(setup.kind, p);
    result.bins = chiSquareBins(options, sorted.size(), result.notes);
    GoodnessOfFit fit{0, EqualProbabilityBins(result.bins), 0};
    {
        std::atomic<std::int64_t> done{0};
        const ProgressBar progress(done, static_cast<std::int64_t>(sorted.size()), !options.quiet);
        fit = goodnessOfFit(sorted, target, result.bins, &done, threads());
    }
    result.sample = {moments.mean(), moments.variance(), moments.skewness(),
                     moments.excessKurtosis()};
    result.expected = target.moments();
    const std::uint64_t n = sorted.size();
    int estimatedCount = 0;
    for (std::size_t i = 0; i < source.order.size(); ++i) {
        estimatedCount += source.choice[i] ? 0 : 1;
    }
    result.degrees = std::max(1, result.bins - 1 - estimatedCount);
    const EdfStatistics statistics = edfStatistics(fit);
    const EdfPValues edf = edfPValues(fit, n);
    result.tests = {
        {"Kolmogorov-Smirnov", "ks", "D ", statistics[0], edf.ks.pValue,
         std::string(edf.ks.method)},
        {"chi-square", "chiSquare", "X2", statistics[1], chiSquareSf(statistics[1], result.degrees),
         "chi-square law"},
        {"Anderson-Darling", "andersonDarling", "A2", statistics[2], edf.andersonDarling.pValue,
         std::string(edf.andersonDarling.method)},
        {"Kuiper", "kuiper", "V ", statistics[3], edf.kuiper.pValue,
         std::string(edf.kuiper.method)},
        {"Cramer-von Mises", "cramerVonMises", "W2", statistics[4], edf.cramerVonMises.pValue,
         std::string(edf.cramerVonMises.method)},
        {"Watson", "watson", "U2", statistics[5], edf.watson.pValue,
         std::string(edf.watson.method)},
    };
    if (fit.outside > 0) {
        result.notes.push_back(outsideNote(fit.outside, sorted, target, places));
    } else if (infinite > 0) {
        // Values past the range of a double say nothing about the distribution's shape.
        for (TestResult& test : result.tests) {
            test.statistic = std::numeric_limits<double>::quiet_NaN();
            test.pValue = test.statistic;
            test.method = "none";
        }
        result.notes.push_back(std::to_string(infinite) +
                               (infinite == 1 ? " sample is" : " samples are") +
                               " infinite, beyond the range of a double: the tests have no value");
    }
    result.resamplesAsked = options.bootstrap.value_or(estimating ? kDefaultResamples : 0);
    if (result.resamplesAsked > 0 && n > 0 && infinite == 0) {
        applyBootstrap(source, options, p, statistics, n, result, err);
    } else if (estimating) {
        result.notes.push_back(
            "the parameters were estimated: the classical p-values above are too high; "
            "--bootstrap gives sound ones");
    }
    result.serialCorrelation = lag.correlation();
    result.serialP = serialCorrelationPValue(count, result.serialCorrelation);
    std::vector<TestOutcome> outcomes;
    for (const TestResult& test : result.tests) {
        outcomes.push_back({test.name, test.pValue});
    }
    outcomes.push_back({"serial correlation", result.serialP});
    result.verdict = judge(count, notNumbers, outcomes, options.alpha);
    if (notNumbers > 0 && !sorted.empty()) {
        result.notes.push_back(std::to_string(notNumbers) +
                               " samples are not numbers and take no part in the tests");
    }
    return result;
}

nlohmann::json number(double value) {
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

nlohmann::json toJson(const SampleSource& source, const FitOptions& options, const FitResult& r) {
    const SamplingSetup& setup = source.setup;
    nlohmann::json parameters = nlohmann::json::object();
    nlohmann::json estimated = nlohmann::json::object();
    for (std::size_t i = 0; i < source.order.size(); ++i) {
        const std::string name(parameterName(source.order[i]));
        parameters[name] = r.parameters[i];
        if (!source.choice[i]) {
            estimated[name] = {
                {"value", number(r.parameters[i])},
                {"standardError",
                 r.standardErrors[i] ? number(*r.standardErrors[i]) : nlohmann::json(nullptr)},
                {"standardErrorMethod",
                 r.errorMethods[i] ? nlohmann::json(r.errorMethods[i]) : nlohmann::json(nullptr)}};
        }
    }
    auto pair = [](double sample, double expected) {
        return nlohmann::json{{"sample", number(sample)}, {"expected", number(expected)}};
    };
    nlohmann::json json = {
        {"distribution", distributionName(setup.kind)},
        {"count", r.count},
        {"parameters", parameters},
        {"mean", pair(r.sample.mean, r.expected.mean)},
        {"variance", pair(r.sample.variance, r.expected.variance)},
        {"skewness", pair(r.sample.skewness, r.expected.skewness)},
        {"kurtosis", pair(r.sample.excessKurtosis, r.expected.excessKurtosis)},
        {"serialCorrelation", number(r.serialCorrelation)},
        {"serialCorrelationPValue", number(r.serialP)},
        {"alpha", options.alpha},
        {"verdict",
         {{"grade", r.verdict.grade},
          {"rejectedBy", r.verdict.rejectedBy},
          {"text", r.verdict.text}}},
    };
    if (options.input) {
        constexpr const char* kFormatNames[] = {"text", "double", "f32", "u32", "u64"};
        json["input"] = {{"file", *options.input},
                         {"format", kFormatNames[static_cast<int>(options.format)]},
                         {"column", std::max(options.column, 1)}};
        json["generator"] = nullptr;
    } else {
        json["generator"] = generatorJson<nlohmann::json>(setup.generator);
    }
    if (!estimated.empty()) {
        json["estimated"] = estimated;
    }
    for (const TestResult& test : r.tests) {
        json[test.key] = {{"statistic", number(test.statistic)},
                          {"pValue", number(test.pValue)},
                          {"method", test.method}};
    }
    json["chiSquare"]["bins"] = r.bins;
    json["chiSquare"]["degrees"] = r.degrees;
    if (r.bootstrap) {
        json["bootstrap"] = {{"resamples", r.resamplesAsked},
                             {"done", r.bootstrap->done},
                             {"failed", r.bootstrap->failed},
                             {"seed", options.bootstrapSeed}};
    }
    json["notes"] = r.notes;
    return json;
}

std::string shortNumber(double value) {
    if (!std::isfinite(value)) {
        return std::isnan(value) ? "none" : value > 0 ? "inf" : "-inf";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// "weibull(min 0, scale 2 estimated (se 0.1), shape 1.5)"; the estimates shortened and
// without their errors for a title.
std::string describeFitted(const SampleSource& source, const FitResult& r, bool full = true) {
    std::string text(distributionName(source.setup.kind));
    text += "(";
    for (std::size_t i = 0; i < source.order.size(); ++i) {
        text += i == 0 ? "" : ", ";
        const bool estimated = !source.choice[i];
        text += std::string(parameterName(source.order[i])) + " " +
                (estimated && !full ? shortNumber(r.parameters[i]) : readableText(r.parameters[i]));
        if (estimated) {
            text += " estimated";
            if (full && r.standardErrors[i]) {
                text += " (se " + shortNumber(*r.standardErrors[i]) + ")";
            }
        }
    }
    return text + ")";
}

void printTable(std::ostream& out, const SampleSource& source, const FitOptions& options,
                const FitResult& r) {
    out << "distribution        " << describeFitted(source, r) << "\n";
    if (options.input) {
        out << "input               "
            << (*options.input == "-" ? "standard input" : shown(*options.input)) << "\n";
    } else {
        out << "generator           " << source.setup.describeGenerator() << "\n";
    }
    out << "count               " << r.count << "\n\n"
        << "                    sample          expected\n";
    const std::pair<const char*, std::pair<double, double>> rows[] = {
        {"mean", {r.sample.mean, r.expected.mean}},
        {"variance", {r.sample.variance, r.expected.variance}},
        {"skewness", {r.sample.skewness, r.expected.skewness}},
        {"excess kurtosis", {r.sample.excessKurtosis, r.expected.excessKurtosis}},
    };
    for (const auto& [name, values] : rows) {
        out << paddedRight(name, 20) << paddedRight(shortNumber(values.first), 16)
            << shortNumber(values.second) << "\n";
    }
    out << "\n";
    for (const TestResult& test : r.tests) {
        out << paddedRight(test.name, 20) << test.symbol << " = "
            << paddedRight(shortNumber(test.statistic), 14)
            << "p = " << paddedRight(shortNumber(test.pValue), 12) << test.method;
        if (std::string_view(test.key) == "chiSquare") {
            out << " (" << r.bins << " bins, " << r.degrees << " degrees of freedom)";
        }
        out << "\n";
    }
    out << "serial correlation  r1 = " << paddedRight(shortNumber(r.serialCorrelation), 14)
        << "p = " << shortNumber(r.serialP) << "\n\n";
    for (const std::string& note : r.notes) {
        out << "note: " << note << "\n";
    }
    out << "verdict: " << r.verdict.text << "\n";
}

// The samples: read from --input or drawn; NaN ones counted, not kept in sorted.
struct Samples {
    std::vector<double> sorted;
    std::uint64_t count = 0;
    std::uint64_t notNumbers = 0;
    std::uint64_t infinite = 0;
    RunningMoments moments;
    LagCorrelation lag;
    InputPlaces places;
};

void takeSample(Samples& samples, double x) {
    samples.moments.add(x);
    samples.lag.add(x);
    ++samples.count;
    if (std::isnan(x)) {
        ++samples.notNumbers;
    } else {
        samples.infinite += std::isinf(x) ? 1 : 0;
        samples.sorted.push_back(x);
    }
}

// The samples and half as much again while the sorted pieces are merged.
std::uint64_t bytesFor(std::uint64_t count) {
    return count * sizeof(double) * 3 / 2;
}

int readInput(const FitOptions& options, Samples& samples, std::ostream& err) {
    ValueReader reader;
    std::string reason;
    if (!reader.open(*options.input, options.format, options.column, reason)) {
        return failure(err, reason);
    }
    const std::optional<MemoryRoom> available = tightestRoom(memoryRooms());
    std::vector<double> block(kBlockSamples);
    std::atomic<std::int64_t> done{0};
    const ProgressBar progress(done, static_cast<std::int64_t>(reader.size().value_or(0)),
                               !options.quiet && reader.size());
    while (true) {
        const std::optional<std::size_t> got = reader.read(block, reason);
        if (!got) {
            return failure(err, reason);
        }
        if (*got == 0) {
            samples.places = {reader.least(), reader.greatest(), reader.placesByLine()};
            return samples.count == 0
                       ? failure(err, reader.label() + " holds no values: nothing to test")
                       : kExitOk;
        }
        // Checked as the values arrive, since a pipe does not say how many will come; the
        // array grows here, so that its old and new copies are counted too.
        const std::uint64_t needed = samples.sorted.size() + *got;
        std::optional<std::uint64_t> grown;
        if (available && needed > samples.sorted.capacity()) {
            grown = grownCapacity(samples.sorted.capacity(), needed, sizeof(double),
                                  plannedRoom(available->bytes));
            if (!grown) {
                return failure(err, reader.label() + " holds more values than fit in the " +
                                        mebibytes(available->bytes) + " that " + available->what +
                                        " leaves (" + std::to_string(samples.count) +
                                        " read so far)");
            }
        }
        try {
            if (grown) {
                samples.sorted.reserve(static_cast<std::size_t>(*grown));
            }
            for (std::size_t i = 0; i < *got; ++i) {
                takeSample(samples, block[i]);
            }
        } catch (const std::bad_alloc&) {
            return failure(err, reader.label() + " holds more values than this system gives " +
                                    "memory for (" + std::to_string(samples.count) +
                                    " read so far)");
        }
        done.store(static_cast<std::int64_t>(reader.consumed()), std::memory_order_relaxed);
    }
}

int drawSamples(SamplingSetup& setup, const FitOptions& options, Samples& samples,
                std::ostream& err) {
    if (setup.count == 0) {
        return failure(err, "--count 0 draws no samples: nothing to test");
    }
    const std::uint64_t needed = bytesFor(setup.count);
    const std::optional<MemoryRoom> available = tightestRoom(memoryRooms());
    bool reserved = !available || needed <= available->bytes;
    if (reserved) {
        try {
            samples.sorted.reserve(static_cast<std::size_t>(setup.count));
        } catch (const std::bad_alloc&) {
            reserved = false;
        } catch (const std::length_error&) {
            reserved = false;
        }
    }
    if (!reserved) {
        return failure(err, "--count " + std::to_string(setup.count) + " needs " +
                                mebibytes(needed) + " for the sorted samples" +
                                (available ? ", more than the " + mebibytes(available->bytes) +
                                                 " that " + available->what + " leaves"
                                           : ", more than this system gives"));
    }
    const ReportMute mute;
    std::atomic<std::int64_t> done{0};
    const ProgressBar progress(done, static_cast<std::int64_t>(setup.count), !options.quiet);
    for (std::uint64_t drawn = 0; drawn < setup.count;) {
        const std::uint64_t n = std::min(kBlockSamples, setup.count - drawn);
        for (std::uint64_t i = 0; i < n; ++i) {
            takeSample(samples, setup.draw());
        }
        drawn += n;
        done.store(static_cast<std::int64_t>(drawn), std::memory_order_relaxed);
    }
    return kExitOk;
}

// The parameters in the kind's order: given, or none where --estimate fits them.
ParameterChoice parameterChoice(const SamplingSetup& setup, const FitOptions& options,
                                const std::vector<SamplingParameter>& order) {
    ParameterChoice choice;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto index = static_cast<std::size_t>(order[i]);
        const bool bound = isBoundParameter(setup.kind, static_cast<int>(i));
        const bool free =
            options.estimate && !setup.given[index] && (!bound || options.estimateBounds);
        if (!free) {
            choice[i] = setup.values[index];
        }
    }
    return choice;
}

std::string sourceText(const SampleSource& source, const FitOptions& options) {
    if (options.input) {
        return *options.input == "-" ? "standard input" : shown(*options.input);
    }
    return source.setup.describeGenerator();
}

// Writes the plots side by side into the picture.
bool drawPictures(const SampleSource& source, const FitOptions& options, const FitResult& r,
                  const Samples& samples, OutputFile& picture, std::string& reason,
                  std::string& summary, std::pair<int, int>& size) {
    const TargetDistribution target = TargetDistribution::of(source.setup.kind, r.parameters);
    std::vector<std::string> corner{
        r.verdict.grade == "consistent" ? "consistent at " + shortNumber(options.alpha * 100) + "%"
        : r.verdict.grade == "rejected" ? "rejected at " + shortNumber(options.alpha * 100) + "%"
                                        : std::string(r.verdict.grade)};
    for (const TestResult& test : r.tests) {
        corner.push_back(std::string(test.key == std::string_view("ks") ? "KS" : test.name) +
                         " p = " + shortNumber(test.pValue));
    }
    const std::string title = describeFitted(source, r, false) + ", " + std::to_string(r.count) +
                              " samples\n" + sourceText(source, options);
    std::vector<Chart> charts;
    for (const PlotKind kind : options.plots) {
        PlotRequest request{kind, options.look, samples.count, options.alpha};
        charts.push_back(fitChart(request, samples.sorted, target, title, corner, summary));
    }
    // Each plot keeps the default size unless --size says otherwise for the whole picture.
    const auto [columns, rows] = chartGrid(static_cast<int>(charts.size()));
    const int width = options.sizeGiven ? options.width : kDefaultWidth * columns;
    const int height = options.sizeGiven ? options.height : kDefaultHeight * rows;
    size = {width, height};
    return writeCharts(charts, chartFormatFor(*options.picture), width, height, picture.stream(),
                       reason);
}

// The report on out; with --check a reader that went away does not change the status.
int finishReport(std::ostream& out, const FitOptions& options, const FitResult& result) {
    const int status =
        options.check && result.verdict.grade == "rejected" ? kExitRejected : kExitOk;
    if (!options.check) {
        return status;
    }
    out.flush();
    if (!out && errno == EPIPE) {
        // Nothing more reaches the reader; what is left of the report goes nowhere.
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::close(null);
        }
        out.clear();
    }
    return status;
}

}  // namespace

int fitCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err) {
    std::vector<OptionSpec> specs = samplingOptionSpecs();
    specs.insert(specs.end(), {{"bins", true},
                               {"json", false},
                               {"png", true},
                               {"size", true},
                               {"quiet", false},
                               {"input", true},
                               {"column", true},
                               {"input-format", true},
                               {"estimate", false},
                               {"estimate-bounds", false},
                               {"bootstrap", true},
                               {"bootstrap-seed", true},
                               {"alpha", true},
                               {"check", false},
                               {"plot", true},
                               {"histogram-bins", true},
                               {"range", true},
                               {"log-x", false},
                               {"log-y", false}});
    ParsedOptions parsed;
    std::string reason;
    if (!readOptions(argc, args, specs, parsed, reason)) {
        return usageError(err, "fit", reason);
    }
    if (parsed.help) {
        out << kUsage;
        return kExitOk;
    }
    // The options' own texts first, so that every usage error comes before a value refused.
    FitOptions options;
    if (const int code = readFitOptions(parsed, options, err); code != kExitOk) {
        return code;
    }
    if (const std::optional<std::string> clash =
            outputOverInput({{"--input", options.input.value_or("")}},
                            {{"--png", options.picture.value_or("")}, {"standard output", "-"}})) {
        return usageError(err, "fit", shown(*clash));
    }
    SampleSource source;
    if (const int code = readSamplingSetup(parsed, "fit", source.setup, err, options.estimate);
        code != kExitOk) {
        return code;
    }
    if (!options.quiet && !options.input) {
        printNotes(source.setup.notes, err);
        warnIfRepeats(source.setup.generator, source.setup.unitsAtLeast(), err);
    }
    source.order = kindParameters(source.setup.kind);
    source.choice = parameterChoice(source.setup, options, source.order);
    // Given values are checked now where nothing is estimated; else once the estimates are in.
    const bool estimating =
        std::any_of(source.choice.begin(),
                    source.choice.begin() + static_cast<std::ptrdiff_t>(source.order.size()),
                    [](const std::optional<double>& c) { return !c; });
    if (!estimating && checkSamplingSetup(source.setup, err) != kExitOk) {
        return kExitFailure;
    }
    if (options.check) {
        // A reader that goes away must not end the process before the status is set.
        std::signal(SIGPIPE, SIG_IGN);
    }

    // Opened before the work, so that a picture that cannot be written is told at once.
    OutputFile picture(&err);
    if (options.picture && !picture.open(*options.picture, reason)) {
        return failure(err, reason);
    }
    Samples samples;
    const int code = options.input ? readInput(options, samples, err)
                                   : drawSamples(source.setup, options, samples, err);
    if (code != kExitOk) {
        return code;
    }
    {
        std::atomic<std::int64_t> done{0};
        const ProgressBar progress(done, static_cast<std::int64_t>(samples.sorted.size()),
                                   !options.quiet);
        sortOnThreads(samples.sorted, threads(), &done);
    }
    bool failed = false;
    const FitResult result =
        judgeSamples(source, options, samples.sorted, samples.count, samples.notNumbers,
                     samples.infinite, samples.moments, samples.lag, samples.places, err, failed);
    if (failed) {
        return kExitFailure;
    }
    if (options.json) {
        out << dumpExact(toJson(source, options, result), 2) << "\n";
    } else {
        printTable(out, source, options, result);
    }
    if (options.picture) {
        std::string summary;
        std::pair<int, int> size;
        if (!drawPictures(source, options, result, samples, picture, reason, summary, size) ||
            !picture.commit(reason)) {
            return failure(err, reason);
        }
        if (!options.json) {
            out << "picture: " << shown(*options.picture) << ", " << size.first << " x "
                << size.second << " pixels: " << summary << "\n";
        }
    }
    const int status = finishReport(out, options, result);
    if (result.verdict.grade == "untested") {
        // A report in which no test has a value is no pass, with --check or without.
        return failure(err, "no test has a value: the samples cannot be judged");
    }
    // The report of the resamples done is out; the run still ends as an interrupted one.
    return result.interrupted ? kExitInterrupted : status;
}
