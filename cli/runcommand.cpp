#include "cli/runcommand.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "report/text.h"
#include "canvas/plotcanvas.h"
#include "cli/generatoroptions.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/pngwriter.h"
#include "cli/progress.h"
#include "cli/strictnumber.h"
#include "engine/randomvariate.h"
#include "run/blockrun.h"
#include "output/blockwriter.h"
#include "output/descriptors.h"
#include "output/interrupt.h"
#include "output/outputpath.h"
#include "run/graphcommand.h"
#include "system/resources.h"

namespace fs = std::filesystem;

std::string runUsage() {
    return "usage: pellucine-cli run --distribution NAME [options]\n"
           "\n"
           "The dialog's run without a window: the samples of one distribution into its file\n"
           "and, with --png, the plot as a picture. A field option takes the text of the\n"
           "dialog's field of that name and reads it by the dialog's rules: its first 31\n"
           "characters, the longest number at their start (1e6 reads as 1, 5abc as 5, each\n"
           "with a warning). An option not given is an empty field, which holds its default.\n"
           "\n"
           "Options, with defaults in brackets:\n"
           "  --distribution NAME  Uniform, Exponential, Triangular, Weibull (or the list's\n"
           "                       spelling Weilbull) or Normal, in any case; required\n"
           "  --iterations N       the count of samples [1000]\n"
           "  --min X              lower bound, or location [0]\n"
           "  --max X              upper bound, or the Weibull's scale [2 for Uniform, else 1]\n"
           "  --mean X             the Exponential's mean, above 0; required there\n"
           "  --mode X             the Triangular's mode, between Min and Max; required there\n"
           "  --shape K            the Weibull's shape, a whole number of at least 1; required\n"
           "                       there\n"
           "  --zo X, --m X, --a X, --c X\n"
           "                       the generator's seed, modulus, multiplier and increment\n"
           "                       [7, 160000000, 5, 3]; a seed given restarts the stream\n"
           "  --dir DIR            the folder of the data file [the current folder]\n"
           "  --output FILE        the data file itself, in place of --dir; - is standard\n"
           "                       output [DIR/Uniform.txt, Exponential.txt, Triangular.txt,\n"
           "                       Weibull.txt or Normal.txt]\n"
           "  --png FILE           also the plot as a PNG picture; - is standard output; it\n"
           "                       replaces FILE whole (other hard links keep the earlier\n"
           "                       picture), a link is followed, a device written in place\n"
           "  --size WxH           the picture's size, each side 1 to " +
           std::to_string(kMaxPictureSide) + " [" + std::to_string(kPlotAreaWidth) + "x" +
           std::to_string(kPlotAreaHeight) +
           "]\n"
           "  --threads N          threads that draw and format the samples [the free cores,\n"
           "                       at least 8, at most the cores, " +
           std::to_string(kMaxDefaultThreads) +
           " and one per 32768\n"
           "                       lines]; the file and the picture are the same for every N\n"
           "  --flush-each-line    hand each line to the file as soon as it is drawn, as the\n"
           "                       dialog does, on one thread [lines go in blocks of 1 MiB\n"
           "                       and are in the file within about 0.1 s]\n"
           "  --quiet              no progress bar and no warnings\n"
           "  -h, --help           this help\n"
           "\n"
           "The fields each distribution reads:\n"
           "  Uniform      Iterations, Min, Max\n"
           "  Exponential  Iterations, Min, Mean\n"
           "  Triangular   Iterations, Min, Max, Mode\n"
           "  Weibull      Iterations, Min, Max, Shape\n"
           "  Normal       Iterations\n"
           "\n"
           "The data file has N + 1 lines for N iterations (1 line for N <= 0; Triangular\n"
           "below), each the two numbers \"first,<TAB>second\", where U is the generator's\n"
           "unit value Zi/M of the sample:\n"
           "  Uniform      the sample, U\n"
           "  Exponential  U, the distribution function 1 - exp(-(U - Min)/Mean)\n"
           "  Triangular   the sample, U; in two blocks: N lines (N + 1 where the square of\n"
           "               sqrt(N) rounds above N) with the mode Mode/2, then N lines with\n"
           "               the mode; no lines for N <= 0\n"
           "  Weibull      U, the distribution function 1 - exp(-((U - Min)/Max)^Shape),\n"
           "               0 where U <= Min\n"
           "  Normal       the sample, the uniform value that accepted it\n"
           "\n"
           "The data file is opened last, once every check has passed, and locked: a second\n"
           "run into it is refused. It is written in place: a link is followed (not one of\n"
           "another user in a shared sticky folder), a FIFO or a device is written as it is,\n"
           "a socket is refused.\n"
           "\n"
           "Exit codes: 0 done, or the reader of standard output went away; 1 fields\n"
           "refused, no normal sample, not enough room, memory or file-size limit, a data\n"
           "file in use, or a failed write (the file then keeps its whole lines); 2 usage\n"
           "error; 130 interrupted by Ctrl-C, SIGTERM, SIGHUP or SIGQUIT (the block in hand\n"
           "is written, the file holds whole lines only, and no picture is written).\n";
}

namespace {

enum Option : std::size_t {
    kDistribution,
    kIterations,
    kMin,
    kMax,
    kMean,
    kMode,
    kShape,
    kZo,
    kM,
    kA,
    kC,
    kDir,
    kOutput,
    kPng,
    kSize,
    kThreads,
    kFlushEachLine,
    kQuiet,
    kOptionCount,
};

struct OptionInfo {
    OptionSpec spec;
    std::string GraphFields::*field;  // the dialog field it fills, or nullptr
    bool integerField;                // read by atoi rather than atof
};

constexpr OptionInfo kOptions[kOptionCount] = {
    {{"distribution", true}, nullptr, false},
    {{"iterations", true}, &GraphFields::iterations, true},
    {{"min", true}, &GraphFields::minValue, false},
    {{"max", true}, &GraphFields::maxValue, false},
    {{"mean", true}, &GraphFields::mean, false},
    {{"mode", true}, &GraphFields::mode, false},
    {{"shape", true}, &GraphFields::shape, true},
    {{"zo", true}, &GraphFields::zo, false},
    {{"m", true}, &GraphFields::m, false},
    {{"a", true}, &GraphFields::a, false},
    {{"c", true}, &GraphFields::c, false},
    {{"dir", true}, nullptr, false},
    {{"output", true}, nullptr, false},
    {{"png", true}, nullptr, false},
    {{"size", true}, nullptr, false},
    {{"threads", true}, nullptr, false},
    {{"flush-each-line", false}, nullptr, false},
    {{"quiet", false}, nullptr, false},
};

// The distribution fields each list entry reads; the generator's are read by all.
constexpr Option kReadFields[kDistributionCount][4] = {
    {kIterations, kMin, kMax, kOptionCount},
    {kIterations, kMin, kMean, kOptionCount},
    {kIterations, kMin, kMax, kMode},
    {kIterations, kMin, kMax, kShape},
    {kIterations, kOptionCount, kOptionCount, kOptionCount},
};
constexpr Option kDistributionFields[] = {kIterations, kMin, kMax, kMean, kMode, kShape};
constexpr Option kGeneratorFields[] = {kZo, kM, kA, kC};

const char* const kDisplayNames[kDistributionCount] = {"Uniform", "Exponential", "Triangular",
                                                       "Weibull", "Normal"};

bool readsField(int selection, Option option) {
    const Option* fields = kReadFields[selection];
    return std::find(fields, fields + 4, option) != fields + 4;
}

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

// "3.2 GB", "12 kB", "512 bytes".
std::string humanBytes(double bytes) {
    static constexpr const char* kUnits[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
    int unit = 0;
    while (bytes >= 1000 && unit + 1 < static_cast<int>(std::size(kUnits))) {
        bytes /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.3g %s", bytes, kUnits[unit]);
    return text;
}

struct Settings {
    int selection = 0;
    GraphFields fields;
    std::optional<std::string> given[kOptionCount];
    int width = kPlotAreaWidth;
    int height = kPlotAreaHeight;
    int threads = 1;
    bool flushEachLine = false;
    bool quiet = false;
    std::string dataPath;  // "-" for standard output
};

int defaultThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(cores), 1, kMaxDefaultThreads);
}

// Reads the words into settings; on a usage error returns false with the reason. help is
// set when help was asked for.
bool readSettings(int argc, const char* const* args, Settings& settings, bool& help,
                  std::string& reason) {
    OptionSpec specs[kOptionCount];
    for (std::size_t i = 0; i < kOptionCount; ++i) {
        specs[i] = kOptions[i].spec;
    }
    ParsedOptions parsed;
    if (!readOptions(argc, args, specs, parsed, reason)) {
        return false;
    }
    help = parsed.help;
    if (help) {
        return true;
    }
    for (std::size_t i = 0; i < kOptionCount; ++i) {
        settings.given[i] = parsed.values[i];
        if (parsed.values[i] && kOptions[i].field != nullptr) {
            settings.fields.*kOptions[i].field = std::string(fieldText(*parsed.values[i]));
        }
    }
    const auto& given = settings.given;
    if (!given[kDistribution]) {
        reason = "--distribution is required";
        return false;
    }
    settings.selection = distributionSelection(*given[kDistribution]);
    if (!isDistribution(settings.selection)) {
        reason = "unknown distribution '" + shown(*given[kDistribution]) + "'";
        return false;
    }
    if (given[kSize] && !given[kPng]) {
        reason = "--size needs --png";
        return false;
    }
    if (given[kSize] && !parseSize(*given[kSize], settings.width, settings.height)) {
        reason = "--size takes WxH, each from 1 to " + std::to_string(kMaxPictureSide) + ", not '" +
                 shown(*given[kSize]) + "'";
        return false;
    }
    settings.threads = defaultThreads();
    if (given[kThreads]) {
        std::string why;
        const std::optional<std::uint64_t> threads =
            readStrictCount(*given[kThreads], kMaxThreads, why);
        if (!threads || *threads == 0) {
            reason = "--threads takes a whole number from 1 to " + std::to_string(kMaxThreads) +
                     ", not '" + shown(*given[kThreads]) + "'";
            return false;
        }
        settings.threads = static_cast<int>(*threads);
    }
    if (given[kDir] && given[kOutput]) {
        reason = "--output names the data file in place of --dir: give one of them";
        return false;
    }
    settings.flushEachLine = given[kFlushEachLine].has_value();
    settings.quiet = given[kQuiet].has_value();
    const char* fileName = outputFileName(settings.selection);
    settings.dataPath = given[kOutput] ? *given[kOutput]
                        : given[kDir]  ? (fs::path(*given[kDir]) / fileName).string()
                                       : std::string(fileName);
    if (settings.dataPath.empty()) {
        reason = "--output needs a file name";
        return false;
    }
    return true;
}

// Whether the whole number (spaces, a sign, digits) goes past what the dialog's integer
// field holds, so that it reads as the nearest end of the range.
bool beyondInteger(std::string_view text) {
    const std::size_t digits = text.find_first_of("0123456789");
    if (digits == std::string_view::npos) {
        return false;
    }
    const bool negative = text.substr(0, digits).find('-') != std::string_view::npos;
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    std::uint64_t magnitude = 0;
    for (const char c : text.substr(digits)) {
        magnitude =
            std::min<std::uint64_t>(magnitude * 10 + static_cast<unsigned>(c - '0'), limit + 1);
    }
    return magnitude > limit;
}

// Warnings for the field texts the dialog's rules read only in part, and for fields the
// distribution does not read.
void warnAboutFields(const Settings& settings, std::ostream& err) {
    const auto warnPartial = [&](Option option) {
        const std::optional<std::string>& typed = settings.given[option];
        if (!typed) {
            return;
        }
        const std::string_view kept = fieldText(*typed);
        const bool integer = kOptions[option].integerField;
        const std::size_t read = integer ? integerLength(kept) : realLength(kept);
        if (integer && read == kept.size() && kept.size() == typed->size() && beyondInteger(kept)) {
            err << "pellucine-cli: warning: --" << kOptions[option].spec.name << " '"
                << shown(*typed) << "' reads as " << parseInteger(kept)
                << " (the field holds whole numbers from "
                << std::numeric_limits<std::int32_t>::min() << " to "
                << std::numeric_limits<std::int32_t>::max() << ", as the dialog reads it)\n";
            return;
        }
        if (read == kept.size() && kept.size() == typed->size()) {
            return;
        }
        const std::string value =
            integer ? std::to_string(parseInteger(kept)) : shortestText(parseReal(kept));
        const std::string how = partialReadReason(*typed, kept, read);
        err << "pellucine-cli: warning: --" << kOptions[option].spec.name << " '" << shown(*typed)
            << "' reads as " << value << " (" << how << ", as the dialog reads it)\n";
    };
    for (const Option option : kDistributionFields) {
        if (!settings.given[option]) {
            continue;
        }
        if (readsField(settings.selection, option)) {
            warnPartial(option);
        } else {
            err << "pellucine-cli: warning: " << kDisplayNames[settings.selection]
                << " does not read --" << kOptions[option].spec.name << "; it is ignored\n";
        }
    }
    for (const Option option : kGeneratorFields) {
        warnPartial(option);
    }
}

bool sameFile(const std::string& a, const std::string& b) {
    if (a == "-" || b == "-") {
        return a == b;
    }
    // The files themselves, once links are followed.
    struct stat status {};
    if (stat(a.c_str(), &status) == 0 && sameFileAs(status, b)) {
        return true;
    }
    // Not both there: the same path once dots and links, also a link to a file not yet
    // made, are resolved.
    const auto resolved = [](const std::string& path, fs::path& result) {
        OutputTarget target;
        std::string why;
        std::error_code problem;
        const fs::path absolute =
            fs::absolute(resolveOutputTarget(path, target, why) ? target.path : path, problem);
        if (!problem) {
            result = fs::weakly_canonical(absolute, problem);
        }
        return !problem;
    };
    fs::path left;
    fs::path right;
    if (resolved(a, left) && resolved(b, right)) {
        return left == right;
    }
    return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}

fs::path folderOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Bytes of a run's lines, from the average length of its first lines on a copy of the
// generator; nothing of the run itself changes.
double estimateBytes(const SampleRun& run, const RunSetup& setup, const RandomVariate& generator,
                     std::int64_t lines) {
    const ReportMute mute;
    RandomVariate copy = generator;
    const double lastAccepted = g_lastAccepted;
    constexpr std::int64_t kProbe = 1000;
    const std::int64_t probe = std::min(lines, kProbe);
    std::int64_t bytes = 0;
    std::int64_t measured = 0;
    char line[kMaxLineChars];
    if (oneAdvancePerSample(setup.kind)) {
        const SampleDraws draws(run, setup.count, setup.kind);
        for (; measured < probe; ++measured) {
            bytes += static_cast<std::int64_t>(formatLine(line, draws.draw(copy, measured)));
        }
    } else {
        // Normal draws may reject many times: a few tell the length well enough.
        for (; measured < std::min<std::int64_t>(probe, 50); ++measured) {
            const double sample = copy.normal(1, 2);
            if (std::isnan(sample)) {
                break;
            }
            bytes += static_cast<std::int64_t>(formatLine(line, {sample, copy.lastAccepted()}));
        }
    }
    g_lastAccepted = lastAccepted;
    const double average = measured > 0 ? static_cast<double>(bytes) / measured : 0.0;
    return average * static_cast<double>(lines);
}

// Free bytes of the folder for an unprivileged writer; nothing when it cannot be told.
std::optional<double> freeBytes(const fs::path& folder) {
    struct statvfs info {};
    if (statvfs(folder.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
}

// Lines the run's file takes from the start that reached it, counted by reading it back.
std::int64_t linesInFile(int descriptor, std::uint64_t bytes) {
    std::vector<char> buffer(std::size_t{1} << 16);
    std::int64_t lines = 0;
    std::uint64_t offset = 0;
    while (offset < bytes) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), bytes - offset));
        const ssize_t got = pread(descriptor, buffer.data(), want, static_cast<off_t>(offset));
        if (got <= 0) {
            return -1;
        }
        lines += std::count(buffer.data(), buffer.data() + got, '\n');
        offset += static_cast<std::uint64_t>(got);
    }
    return lines;
}

// Why samples were not finite numbers, from the state after the first such draw.
std::string nonFiniteReason(const BlockRunTally& tally) {
    const double state = tally.stateAtFirstNonFinite;
    const double unit = tally.unitAtFirstNonFinite;
    if (state < 0) {
        return "the generator's state Zi went negative (Zi = " + shortestText(state) +
               "), so the unit value Zi/M lies outside [0, 1)";
    }
    if (unit < 0) {
        return "M is negative, so the unit value Zi/M is negative";
    }
    if (state == 0) {
        return "the generator's state Zi is 0, and the draw takes the logarithm of its unit "
               "value 0";
    }
    if (!(unit < 1)) {
        return "the unit value Zi/M is 1 or more";
    }
    return "the draw's arithmetic on these fields overflows";
}

// Where the engine's reports go during a run: on the tool's error stream, as warnings.
std::ostream* g_reportStream = nullptr;

void reportAsWarning(const char* module, const char* text) {
    if (g_reportStream != nullptr) {
        *g_reportStream << "pellucine-cli: warning: " << module << " reports: " << text << "\n";
    }
}

class ReportScope {
  public:
    ReportScope(std::ostream& err, bool quiet) : previous(g_reportStream) {
        g_reportStream = quiet ? nullptr : &err;
        previousHandler = setReportHandler(reportAsWarning);
    }
    ~ReportScope() {
        setReportHandler(previousHandler);
        g_reportStream = previous;
    }
    ReportScope(const ReportScope&) = delete;
    ReportScope& operator=(const ReportScope&) = delete;

  private:
    std::ostream* previous;
    ReportHandler previousHandler = nullptr;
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

// The largest file the process may write, when it is limited.
std::optional<double> fileSizeLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::nullopt;
    }
    return static_cast<double>(limit.rlim_cur);
}

// Opens the run's data file for writing, still whole; a device or a FIFO is opened for
// writing only, a FIFO without blocking writes so that a signal ends a write that waits. A
// regular file is locked, so that a second run into it is refused before it empties the
// file. Returns the descriptor, or -1 with the reason.
int openDataFile(const OutputTarget& target, const std::string& name, std::ostream& err,
                 std::string& reason) {
    if (target.kind == OutputKind::InPlace) {
        const int descriptor = openInPlace(target, &err, reason);
        if (descriptor >= 0 && S_ISFIFO(target.status.st_mode)) {
            fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
        }
        return descriptor;
    }
    // Following no link: those named were followed already, and one put on the way since is
    // refused.
    const int descriptor = openWithoutLinks(target.path, O_RDWR | O_CREAT | O_NOCTTY, 0666);
    if (descriptor < 0) {
        reason = "could not open '" + shown(name) + "' for writing: " + std::strerror(errno);
        return -1;
    }
    // A file system without locks (ENOLCK, EINVAL) still takes the run, as before.
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(descriptor);
        reason = "another run is writing '" + shown(name) + "'; wait for it or give another file";
        return -1;
    }
    return descriptor;
}

}  // namespace

int runCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err) {
    Settings settings;
    bool help = false;
    std::string reason;
    if (!readSettings(argc, args, settings, help, reason)) {
        return usageError(err, "run", reason);
    }
    if (help) {
        out << runUsage();
        return kExitOk;
    }
    if (settings.given[kPng] && sameFile(*settings.given[kPng], settings.dataPath)) {
        return usageError(err, "run",
                          "--png '" + shown(*settings.given[kPng]) +
                              "' names the run's data file; give the picture another name");
    }
    if (!settings.quiet) {
        warnAboutFields(settings, err);
    }

    // The steps of a Graph press, from the generator's start-up state; nothing is touched
    // before the checks pass.
    RandomVariate generator(7, 160000000, 5, 3);
    storeConstants(generator, settings.fields);
    const FieldCheck check = checkRunFields(settings.selection, settings.fields, generator);
    if (!check.message.empty()) {
        return failure(err, check.message);
    }
    const RunSetup& setup = check.setup;

    std::ostream unused(nullptr);
    SampleRun run(unused, setup.count);
    configureRun(run, setup, generator);
    const bool byPosition = oneAdvancePerSample(setup.kind);
    const std::int64_t lines = byPosition ? SampleDraws(run, setup.count, setup.kind).lines()
                                          : std::max<std::int64_t>(setup.count, 0) + 1;

    if (!settings.given[kThreads]) {
        settings.threads =
            defaultThreadCount(lines, settings.threads, freeCores(), kMaxDefaultThreads);
    }

    const bool toStandardOutput = settings.dataPath == "-";
    const std::string dataName = toStandardOutput ? "standard output" : settings.dataPath;
    if (settings.given[kPng] && *settings.given[kPng] != "-") {
        const fs::path folder = folderOf(*settings.given[kPng]);
        if (access(folder.c_str(), W_OK | X_OK) != 0) {
            return failure(err, "could not write into the folder '" + shown(folder.string()) +
                                    "' of the picture: " + std::strerror(errno));
        }
    }
    // The data file is the last thing opened: every check is made and the memory the run
    // needs is taken first, so that a refusal leaves the earlier file as it was.
    OutputTarget target;
    if (!toStandardOutput && !resolveOutputTarget(settings.dataPath, target, reason)) {
        return failure(err, reason);
    }
    // A device or a pipe takes the lines without room in the folder.
    if (!toStandardOutput && target.kind != OutputKind::InPlace) {
        const fs::path folder = folderOf(target.path);
        const double needed = estimateBytes(run, setup, generator, lines);
        std::optional<double> available = freeBytes(folder);
        // The file the run replaces gives its room back.
        if (available && target.kind == OutputKind::Regular) {
            *available += static_cast<double>(target.status.st_size);
        }
        if (available && needed > *available) {
            return failure(err, "the run would write about " + humanBytes(needed) + " (" +
                                    plural(lines, "line", "lines") + ") into the folder '" +
                                    shown(folder.string()) + "', which has " +
                                    humanBytes(*available) + " free");
        }
        if (const std::optional<double> limit = fileSizeLimit(); limit && needed > *limit) {
            return failure(err, "the run would write about " + humanBytes(needed) + " (" +
                                    plural(lines, "line", "lines") + ") into '" +
                                    shown(settings.dataPath) + "', more than the file-size " +
                                    "limit of " + humanBytes(*limit) + " (ulimit -f)");
        }
    }

    std::optional<PlotCanvas> canvasStore;
    try {
        canvasStore.emplace(settings.width, settings.height);
    } catch (const std::bad_alloc&) {
        return failure(err, "not enough memory for a picture of " + std::to_string(settings.width) +
                                "x" + std::to_string(settings.height) + " pixels");
    }
    PlotCanvas& canvas = *canvasStore;
    const CanvasScope canvasScope(canvas);
    canvas.clear(kBlack);
    canvas.drawAxes(kRed, kAxisStep);

    const int descriptor =
        toStandardOutput ? STDOUT_FILENO : openDataFile(target, settings.dataPath, err, reason);
    if (descriptor < 0) {
        return failure(err, reason);
    }
    if (!settings.quiet && setup.count > 0) {
        const auto count = static_cast<std::uint64_t>(setup.count);
        warnIfRepeats(
            AnyGenerator(generator.getZo(), generator.getM(), generator.getA(), generator.getC()),
            oneAdvancePerSample(setup.kind) ? count : 3 * count, err);
    }

    // Where the lines begin in a regular file that standard output names, when a torn last
    // line can be cut back there.
    std::optional<off_t> outputStart = 0;
    if (toStandardOutput) {
        struct stat status {};
        const int flags = fcntl(STDOUT_FILENO, F_GETFL);
        const off_t offset = lseek(STDOUT_FILENO, 0, SEEK_CUR);
        outputStart = fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode) &&
                              flags != -1 && (flags & O_APPEND) == 0 && offset >= 0
                          ? std::optional<off_t>(offset)
                          : std::nullopt;
    }

    BlockRunTally tally;
    bool writeFailed = false;
    int writeError = 0;
    std::uint64_t wholeBytes = 0;
    {
        const ReportScope reports(err, settings.quiet);
        const InterruptScope interrupts;
        std::atomic<std::int64_t> progress{0};
        // Their memory and threads are taken before the file is emptied, so that a run that
        // cannot have them leaves the file as it was.
        std::optional<ProgressBar> bar;
        std::optional<BlockWriter> writerStore;
        try {
            bar.emplace(progress, lines, !settings.quiet);
            writerStore.emplace(descriptor, kBlockBytes, settings.flushEachLine);
        } catch (const std::exception& problem) {
            // A file this run made goes again, so a refusal leaves nothing new behind.
            const bool made = !toStandardOutput && target.kind == OutputKind::New;
            if (made) {
                ::unlink(target.path.c_str());
            }
            if (!toStandardOutput) {
                ::close(descriptor);
            }
            return failure(err, "could not start the run (" + std::string(problem.what()) + "); '" +
                                    shown(dataName) + (made ? "' was not made" : "' is as it was"));
        }
        if (!toStandardOutput && target.kind != OutputKind::InPlace &&
            ftruncate(descriptor, 0) != 0) {
            const int cause = errno;
            writerStore.reset();
            ::close(descriptor);
            return failure(err,
                           "could not empty '" + shown(dataName) + "': " + std::strerror(cause));
        }
        BlockWriter& writer = *writerStore;
        const bool threaded = byPosition && settings.threads > 1 && !settings.flushEachLine &&
                              generator.exactDomain();
        if (threaded) {
            const SampleDraws draws(run, setup.count, setup.kind);
            tally = runOnThreads(draws, generator, settings.threads, kLinesPerBlock, writer,
                                 &canvas, progress, interruptRequested);
        } else {
            WriterSink sink(writer, generator, progress, interruptRequested);
            run.setSink(&sink);
            run.generate(setup.count, setup.kind);
            tally = sink.tally();
        }
        writeFailed = !writer.flush();
        writeError = writer.error();
        wholeBytes = writer.wholeLineBytes();
    }

    const bool interrupted = tally.interrupted || interruptRequested();
    // A signal that ended a write that waited is the interrupt, not a failure.
    writeFailed = writeFailed && !(interrupted && writeError == EINTR);
    // A reader that went away ends the run as it ends every command: quietly.
    const bool dataReaderLeft = writeFailed && writeError == EPIPE;
    int code = kExitOk;
    if (writeFailed && !dataReaderLeft) {
        // Whole lines only: a torn last line is cut back.
        std::string kept;
        if (outputStart &&
            ftruncate(descriptor, *outputStart + static_cast<off_t>(wholeBytes)) == 0) {
            const std::int64_t held = toStandardOutput ? -1 : linesInFile(descriptor, wholeBytes);
            kept = held >= 0 ? "; the file keeps its first " + plural(held, "line", "lines")
                             : "; it ends with a whole line";
        }
        code = failure(
            err, "could not write all of '" + shown(dataName) +
                     (toStandardOutput
                          ? std::string()
                          : "' into the folder '" + shown(folderOf(settings.dataPath).string())) +
                     "': " + systemReason(writeError) + kept);
    }
    if (!toStandardOutput && ::close(descriptor) != 0 && !writeFailed) {
        code = failure(err, "could not write '" + shown(dataName) + "': " + std::strerror(errno));
    }
    // A signal after the last block still ends the command here, without the picture.
    if (interrupted) {
        // A write to a FIFO that the signal ended may have handed over part of a line, which
        // cannot be taken back.
        const bool cutShort =
            writeError == EINTR && !toStandardOutput && target.kind == OutputKind::InPlace;
        err << "pellucine-cli: interrupted: " << plural(tally.lines, "sample", "samples") << " of "
            << lines << " written to '" << shown(dataName)
            << (cutShort ? "', the last of them perhaps in part\n" : "', whole lines only\n");
        return kExitInterrupted;
    }
    if (dataReaderLeft) {
        return kExitOk;
    }
    if (run.stop == RunStop::NoNormalSample) {
        code = failure(err, "These constants give no normal sample.");
    }
    if (tally.nonFinite > 0 && !settings.quiet) {
        err << "pellucine-cli: warning: " << tally.nonFinite << " of "
            << plural(tally.lines, "sample is", "samples are")
            << " not a finite number (inf or nan), the first on line " << tally.firstNonFinite + 1
            << ": " << nonFiniteReason(tally) << "\n";
    }
    if (settings.given[kPng]) {
        std::string error;
        if (!writePng(canvas, *settings.given[kPng], error, &err) &&
            !readerLeft(*settings.given[kPng])) {
            code = failure(err, error);
        }
    }
    return code;
}
