#include "cli/fit.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "chart/chart.h"
#include "chart/fitcharts.h"
#include "cli/generatoroptions.h"
#include "cli/messages.h"
#include "cli/progress.h"
#include "cli/samplingoptions.h"
#include "cli/strictnumber.h"
#include "input/readall.h"
#include "input/valuereader.h"
#include "output/atomicfile.h"
#include "output/interrupt.h"
#include "report/exactjson.h"
#include "report/fitreport.h"
#include "stats/estimate.h"
#include "stats/fit.h"
#include "stats/plotdata.h"
#include "system/resources.h"

using namespace pellucine;

namespace {

const std::string kUsage =
    "usage: pellucine-cli fit --distribution NAME [parameters] [--count N]\n"
    "           [--zo X] [--m X] [--a X] [--c X] [--arithmetic integer|dialog]\n"
    "           [--generator KIND [--coefficients A,...] [--seeds X,...]]\n"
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
    generatorHelp(kSoundGenerator) + familyHelp() +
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
constexpr std::uint64_t kMostHistogramBins = 10000;
constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 500;
constexpr std::uint64_t kMostPictureSide = 8192;
constexpr int kExitRejected = 3;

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

// The samples in the order they came, NaN ones too, and where the input's extremes were.
struct Samples {
    std::vector<double> values;
    FitOrigin origin;
};

int readInput(const FitOptions& options, Samples& samples, std::ostream& err) {
    ValueReader reader;
    std::string reason;
    if (!reader.open(*options.input, options.format, options.column, reason)) {
        return failure(err, reason);
    }
    std::atomic<std::int64_t> done{0};
    ValuesRead read;
    {
        const ProgressBar progress(done, static_cast<std::int64_t>(reader.size().value_or(0)),
                                   !options.quiet && reader.size());
        read = readAllValues(reader, tightestRoom(memoryRooms()), {nullptr, &done});
    }
    if (!read.failure.empty()) {
        return failure(err, read.failure);
    }
    if (read.values.empty()) {
        return failure(err, reader.label() + " holds no values: nothing to test");
    }
    samples.values = std::move(read.values);
    samples.origin.least = read.least;
    samples.origin.greatest = read.greatest;
    samples.origin.byLine = reader.placesByLine();
    return kExitOk;
}

int takeDraws(SamplingSetup& setup, const FitOptions& options, Samples& samples,
              std::ostream& err) {
    if (setup.count == 0) {
        return failure(err, "--count 0 draws no samples: nothing to test");
    }
    const std::string refused =
        reserveValues(samples.values, setup.count, tightestRoom(memoryRooms()));
    if (!refused.empty()) {
        return failure(err, "--count " + std::to_string(setup.count) + " " + refused);
    }
    const ReportMute mute;
    std::atomic<std::int64_t> done{0};
    const ProgressBar progress(done, static_cast<std::int64_t>(setup.count), !options.quiet);
    drawSamples(setup, samples.values, {nullptr, &done});
    return kExitOk;
}

// The request from the options and the shared sampling setup.
FitRequest fitRequest(const SamplingSetup& setup, const FitOptions& options) {
    FitRequest request;
    request.kind = setup.kind;
    request.parameters = setup.orderedValues();
    const std::vector<SamplingParameter> order = kindParameters(setup.kind);
    for (std::size_t i = 0; i < order.size(); ++i) {
        request.given[i] = setup.given[static_cast<std::size_t>(order[i])];
    }
    request.estimation = !options.estimate        ? Estimation::None
                         : options.estimateBounds ? Estimation::FreeAndBounds
                                                  : Estimation::Free;
    request.bins = options.bins;
    request.alpha = options.alpha;
    request.resamples = options.bootstrap;
    request.seed = options.bootstrapSeed;
    request.largestTail = largestTail(setup.generator);
    return request;
}

// The report on out; with --check a reader that went away does not change the status.
int finishReport(std::ostream& out, const FitOptions& options, const FitReport& report) {
    const int status =
        options.check && report.verdict.grade == "rejected" ? kExitRejected : kExitOk;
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
    SamplingSetup setup;
    std::vector<std::string> notes;
    if (const int code = readSamplingSetup(parsed, "fit", setup, notes, err, options.estimate);
        code != kExitOk) {
        return code;
    }
    if (!options.quiet && !options.input) {
        printNotes(notes, err);
        warnIfRepeats(setup.generator, setup.unitsAtLeast(), err);
    }
    const FitRequest request = fitRequest(setup, options);
    // Given values are checked now where nothing is estimated; else once the estimates are in.
    const ParameterChoice choice = parameterChoice(request);
    const bool estimating =
        std::any_of(choice.begin(), choice.begin() + parameterCount(request.kind),
                    [](const std::optional<double>& c) { return !c; });
    if (const std::string unsound = checkSamplingSetup(setup); !estimating && !unsound.empty()) {
        return failure(err, unsound);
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
    const int code =
        options.input ? readInput(options, samples, err) : takeDraws(setup, options, samples, err);
    if (code != kExitOk) {
        return code;
    }
    FitOrigin& origin = samples.origin;
    origin.input = options.input;
    origin.inputLabel =
        options.input ? (*options.input == "-" ? "standard input" : shown(*options.input)) : "";
    origin.format = options.format;
    origin.column = options.column;
    origin.generator = setup.generator;
    FitReport report;
    {
        const std::uint64_t count = samples.values.size();
        const InterruptScope interruptible;
        std::atomic<std::int64_t> done{0};
        const ProgressBar progress(done, fitWork(request, count), !options.quiet);
        report = fitSamples(request, std::move(samples.values), {&interruptFlag(), &done});
    }
    if (!report.failure.empty()) {
        return failure(err, report.failure);
    }
    if (report.stopped && !report.bootstrap) {
        // Stopped before the bootstrap: there is nothing to report yet.
        return kExitInterrupted;
    }
    if (!options.quiet) {
        err << fitBootstrapText(report);
    }
    if (options.json) {
        out << dumpExact(fitJson(report, origin), 2) << "\n";
    } else {
        out << fitText(report, origin);
    }
    if (options.picture) {
        const FitPlots plots{options.plots, options.look, fitPictureTitle(report, origin),
                             fitPictureCorner(report)};
        std::string summary;
        const std::vector<Chart> charts = fitCharts(report, plots, summary);
        // Each plot keeps the default size unless --size says otherwise for the whole picture.
        const std::pair<int, int> size = options.sizeGiven
                                             ? std::pair{options.width, options.height}
                                             : fitPictureSize(charts.size());
        if (!writeCharts(charts, chartFormatFor(*options.picture), size.first, size.second,
                         picture.stream(), reason) ||
            !picture.commit(reason)) {
            return failure(err, reason);
        }
        if (!options.json) {
            out << "picture: " << shown(*options.picture) << ", " << size.first << " x "
                << size.second << " pixels: " << summary << "\n";
        }
    }
    const int status = finishReport(out, options, report);
    if (report.verdict.grade == "untested") {
        // A report in which no test has a value is no pass, with --check or without.
        return failure(err, "no test has a value: the samples cannot be judged");
    }
    // The report of the resamples done is out; the run still ends as an interrupted one.
    return report.stopped ? kExitInterrupted : status;
}
