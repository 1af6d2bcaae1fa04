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
#include "cli/options.h"
#include "cli/pngwriter.h"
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
    "usage: pellucine-cli fit --distribution NAME[,NAME...] [parameters] [--count N]\n"
    "           [--zo X] [--m X] [--a X] [--c X] [--arithmetic integer|dialog]\n"
    "           [--generator KIND [--coefficients A,...] [--seeds X,...]]\n"
    "           [--input FILE [--column N|NAME] [--header|--no-header]\n"
    "           [--delimiter D] [--input-format F]]\n"
    "           [--estimate] [--estimate-bounds] [--bootstrap B]\n"
    "           [--bootstrap-seed S] [--bins K] [--alpha A] [--check] [--json]\n"
    "           [--png FILE] [--plot KINDS] [--size N|WxH] [--histogram-bins K]\n"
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
    "    normal       --mean (0) --sd (1)\n"
    "    lognormal    --min (0, the shift) --meanlog (0) --sdlog (1)\n"
    "    gamma        --min (0, the shift) --scale (1) --shape (required unless\n"
    "                 estimated)\n"
    "    beta         --min (0) --max (1) --shape1 --shape2 (required unless\n"
    "                 estimated)\n"
    "    logistic     --location (0) --scale (1)\n"
    "    gumbel       --location (0) --scale (1), of the largest value\n"
    "    pareto       --scale (1, the lower bound) --shape (required unless\n"
    "                 estimated)\n"
    "    cauchy       --location (0) --scale (1)\n"
    "    laplace      --location (0) --scale (1)\n"
    "    rayleigh     --min (0, the shift) --scale (1)\n"
    "    t            --location (0) --scale (1) --df (required unless estimated);\n"
    "                 also 'student'\n"
    "  The first five are the engine's draws; the others the quantile of one unit\n"
    "  value each, the generator's next.\n"
    "  Parameters neither given nor estimated take their defaults, and the report\n"
    "  says so. Each fit tells its log-likelihood, AIC and BIC.\n"
    "  --distribution A,B,...  fits each to the values of --input (--estimate is\n"
    "                    implied, parameters do not apply) and ranks them by AIC in\n"
    "                    one table: log-likelihood, AIC, BIC, the parameters\n"
    "                    estimated, each test's p-value and verdict; --png draws\n"
    "                    and --check judges the first\n" +
    generatorHelp(kSoundGenerator) + familyHelp() +
    "  --input FILE      the values of FILE ('-' standard input) instead of\n"
    "                    draws; --count and the generator's options do not apply\n"
    "  --column N|NAME   the field of each text line: by its place from 1, or by\n"
    "                    its name in the header line (default: a line holds one\n"
    "                    number)\n"
    "  --header          the first line names the columns; without it, a first\n"
    "                    line of names over lines of numbers is found and said\n"
    "  --no-header       the first line holds values like the others\n"
    "  --delimiter D     comma, tab, semicolon, whitespace or one character\n"
    "                    (default: what the first line of several fields shows,\n"
    "                    said); fields in double quotes keep delimiters and \"\"\n"
    "                    (CSV)\n"
    "  --input-format F  text (default: one number a line, '#' comments, missing\n"
    "                    values (empty, NA, N/A, NaN, null, None, '.', '?')\n"
    "                    skipped and counted), double or f32 (raw little-\n"
    "                    endian), u32 or u64 (read as x/2^32 and x/2^64,\n"
    "                    rounded toward zero)\n"
    "  --estimate        fit the parameters not given by maximum likelihood, with\n"
    "                    standard errors from the observed information: every\n"
    "                    location, scale, shape, sd and mode, the t's df; bounds,\n"
    "                    shifts and the Weibull location keep their defaults (a\n"
    "                    triangular without bounds takes them from the samples)\n"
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
    "  --size N|WxH      the picture (N a square), 1 to 8192 a side (default 800x500\n"
    "                    a plot)\n"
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
    "  A sample outside the support makes every EDF p-value 0 (impossible),\n"
    "  the only p = 0 said; a bootstrap p-value at its floor 1/(B+1) reads as\n"
    "  p < that bound (rounded up), one below 1e-300 as p < 1e-300.\n"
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
    kHeader,
    kNoHeader,
    kDelimiter,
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
    TextLayout layout;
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
        if (const std::optional<std::string> problem = pictureOutputProblem(*given[kPng], true)) {
            return usageError(err, "fit", "option '--png': " + *problem);
        }
        options.picture = *given[kPng];
    }
    if (given[kSize]) {
        std::string reason;
        const std::optional<PictureSize> size =
            readPictureSize(*given[kSize], 1, kMostPictureSide, reason);
        if (!size) {
            return usageError(err, "fit", "option '--size': " + reason);
        }
        options.width = size->width;
        options.height = size->height;
        options.sizeGiven = true;
    }
    if (given[kPlot]) {
        options.plots.clear();
        for (const std::string& word : splitList(*given[kPlot])) {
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

// --column (a place or a name), --header, --no-header and --delimiter, after --input-format.
int readTextLayout(const std::vector<std::optional<std::string>>& given, FitOptions& options,
                   std::ostream& err) {
    TextLayout& layout = options.layout;
    // Without --column a line holds one number only.
    layout.column = 0;
    if (given[kColumn]) {
        const std::string& text = *given[kColumn];
        if (text.empty()) {
            return usageError(err, "fit", "option '--column': a place from 1 or a name is needed");
        }
        if (text.find_first_not_of("0123456789") == std::string::npos) {
            std::uint64_t column = 1;
            std::string reason;
            if (!readCountOption(given[kColumn], "column", 1, kMostColumn, column, reason)) {
                return usageError(err, "fit", reason);
            }
            layout.column = static_cast<int>(column);
        } else {
            layout.columnName = text;
        }
    }
    if (given[kHeader] && given[kNoHeader]) {
        return usageError(err, "fit", "--header and --no-header cannot both hold");
    }
    layout.header = given[kHeader]     ? HeaderLine::Present
                    : given[kNoHeader] ? HeaderLine::Absent
                                       : HeaderLine::Detect;
    if (!layout.columnName.empty() && given[kNoHeader]) {
        return usageError(err, "fit",
                          "option '--column': a name needs the header line that --no-header "
                          "leaves out");
    }
    if (given[kDelimiter]) {
        layout.delimiter = delimiterNamed(*given[kDelimiter]);
        if (!layout.delimiter) {
            return usageError(err, "fit",
                              "option '--delimiter': '" + shown(*given[kDelimiter]) +
                                  "' is not comma, tab, semicolon, whitespace or one character "
                                  "other than a digit, letter, sign, point, quote or '#'");
        }
    }
    const bool textOnly = layout.column > 1 || !layout.columnName.empty() || given[kHeader] ||
                          given[kNoHeader] || given[kDelimiter];
    if (textOnly && options.format != InputFormat::Text) {
        return usageError(err, "fit",
                          "--column, --header, --no-header and --delimiter apply to text "
                          "input only");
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
    } else if (given[kColumn] || given[kInputFormat] || given[kHeader] || given[kNoHeader] ||
               given[kDelimiter]) {
        return usageError(err, "fit",
                          "--column, --header, --no-header, --delimiter and --input-format need "
                          "--input");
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
    if (const int code = readTextLayout(given, options, err); code != kExitOk) {
        return code;
    }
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
    if (!reader.open(*options.input, options.format, options.layout, reason)) {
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
    if (reader.placesByLine()) {
        samples.origin.text = reader.findings();
        if (!options.quiet) {
            printNotes(textNotes(reader.findings()), err);
        }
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

// The picture of a report, opened beforehand; its line on out unless the report is JSON.
int writePicture(const FitOptions& options, const FitReport& report, const FitOrigin& origin,
                 OutputFile& picture, std::ostream& out, std::ostream& err) {
    prepareFontCache();
    const FitPlots plots{options.plots, options.look, fitPictureTitle(report, origin),
                         fitPictureCorner(report)};
    std::string summary;
    std::string reason;
    const std::vector<Chart> charts = fitCharts(report, plots, summary);
    // Each plot keeps the default size unless --size says otherwise for the whole picture.
    const std::pair<int, int> size = options.sizeGiven ? std::pair{options.width, options.height}
                                                       : fitPictureSize(charts.size());
    if (!writeCharts(charts, chartFormatFor(*options.picture), size.first, size.second,
                     picture.stream(), reason) ||
        !picture.commit(reason)) {
        return failure(err, pictureWriteFailure(*options.picture, reason));
    }
    if (!options.json) {
        out << "picture: " << shown(*options.picture) << ", " << size.first << " x " << size.second
            << " pixels: " << summary << "\n";
    }
    return kExitOk;
}

// fit --distribution a,b,c: each family fitted to the values of --input, ranked by AIC.
int fitSeveral(const ParsedOptions& parsed, FitOptions options, std::ostream& out,
               std::ostream& err) {
    std::vector<std::string> names;
    for (const std::string& name : splitList(*parsed.values[0])) {
        const std::optional<DistributionKind> kind = distributionKindNamed(name);
        if (!kind) {
            return usageError(err, "fit",
                              "option '--distribution': '" + shown(name) + "' is not one of " +
                                  distributionNameList());
        }
        if (std::find(names.begin(), names.end(), distributionName(*kind)) == names.end()) {
            names.emplace_back(distributionName(*kind));
        }
    }
    for (std::size_t i = 2; i < 2 + kSamplingParameterCount; ++i) {
        if (parsed.values[i]) {
            return usageError(err, "fit",
                              "parameters do not apply with several distributions: each is "
                              "estimated");
        }
    }
    if (!options.input) {
        return usageError(err, "fit",
                          "several distributions are compared on the values of --input");
    }
    options.estimate = true;
    std::vector<FitRequest> requests;
    for (const std::string& name : names) {
        ParsedOptions one = parsed;
        one.values[0] = name;
        SamplingSetup setup;
        std::vector<std::string> notes;
        if (const int code = readSamplingSetup(one, "fit", setup, notes, err, true);
            code != kExitOk) {
            return code;
        }
        requests.push_back(fitRequest(setup, options));
    }
    OutputFile picture(&err);
    std::string reason;
    if (options.picture && !picture.open(*options.picture, reason)) {
        return failure(err, reason);
    }
    Samples samples;
    if (const int code = readInput(options, samples, err); code != kExitOk) {
        return code;
    }
    FitOrigin& origin = samples.origin;
    origin.input = options.input;
    origin.inputLabel = *options.input == "-" ? "standard input" : shown(*options.input);
    origin.format = options.format;
    origin.column = origin.text ? origin.text->column : options.layout.column;
    FitRanking ranking;
    {
        std::int64_t work = 0;
        for (const FitRequest& request : requests) {
            work += fitWork(request, samples.values.size());
        }
        const InterruptScope interruptible;
        std::atomic<std::int64_t> done{0};
        const ProgressBar progress(done, work, !options.quiet);
        ranking = fitCandidates(requests, samples.values, {&interruptFlag(), &done});
    }
    const FitReport* best = nullptr;
    for (const std::size_t i : ranking.order) {
        const FitReport& r = ranking.candidates[i];
        if (best == nullptr && r.failure.empty() && !r.tests.empty()) {
            best = &r;
        }
        if (!options.quiet) {
            err << fitBootstrapText(r);
        }
    }
    if (best == nullptr) {
        return ranking.stopped ? kExitInterrupted
                               : failure(err, "none of the distributions could be fitted");
    }
    if (options.json) {
        out << dumpExact(fitRankingJson(ranking, origin), 2) << "\n";
    } else {
        out << fitRankingText(ranking, origin);
    }
    if (options.picture) {
        if (const int code = writePicture(options, *best, origin, picture, out, err);
            code != kExitOk) {
            return code;
        }
    }
    // --check judges the first in the ranking.
    const int status = finishReport(out, options, *best);
    return ranking.stopped ? kExitInterrupted : status;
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
                               {"header", false},
                               {"no-header", false},
                               {"delimiter", true},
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
    if (parsed.values[0] && parsed.values[0]->find(',') != std::string::npos) {
        return fitSeveral(parsed, options, out, err);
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
        return failure(err, pictureWriteFailure(*options.picture, reason));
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
    origin.column = origin.text ? origin.text->column : options.layout.column;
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
        if (const int code = writePicture(options, report, origin, picture, out, err);
            code != kExitOk) {
            return code;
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
