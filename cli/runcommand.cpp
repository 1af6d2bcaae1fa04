#include "cli/runcommand.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cli/messages.h"
#include "cli/options.h"
#include "cli/pngwriter.h"
#include "cli/progress.h"
#include "cli/strictnumber.h"
#include "output/interrupt.h"
#include "output/outputpath.h"
#include "report/runreport.h"
#include "report/text.h"
#include "run/filerun.h"
#include "run/graphcommand.h"

using namespace pellucine;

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
           "  --size N|WxH         the picture's size (N a square), each side 1 to " +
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

bool parseSize(std::string_view text, int& width, int& height) {
    std::string ignored;
    const std::optional<PictureSize> size = readPictureSize(text, 1, kMaxPictureSide, ignored);
    if (size) {
        width = size->width;
        height = size->height;
    }
    return size.has_value();
}

struct Settings {
    int selection = 0;
    GraphFields fields;
    std::optional<std::string> given[kOptionCount];
    int width = kPlotAreaWidth;
    int height = kPlotAreaHeight;
    int threads = 0;  // 0: the run's default
    bool flushEachLine = false;
    bool quiet = false;
    std::string dataPath;  // "-" for standard output
};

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
    if (given[kPng]) {
        if (const std::optional<std::string> problem = pictureOutputProblem(*given[kPng], false)) {
            reason = "--png " + *problem;
            return false;
        }
    }
    if (given[kSize] && !given[kPng]) {
        reason = "--size needs --png";
        return false;
    }
    if (given[kSize] && !parseSize(*given[kSize], settings.width, settings.height)) {
        reason = "--size takes N or WxH, each from 1 to " + std::to_string(kMaxPictureSide) +
                 ", not '" + shown(*given[kSize]) + "'";
        return false;
    }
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

    FileRunRequest request;
    request.selection = settings.selection;
    request.fields = settings.fields;
    request.width = settings.width;
    request.height = settings.height;
    request.threads = settings.threads;
    request.flushEachLine = settings.flushEachLine;
    request.warnings = !settings.quiet;
    request.dataPath = settings.dataPath;
    request.picturePath = settings.given[kPng].value_or("");
    request.openData = [&](const OutputTarget& target, std::string& why) {
        return settings.dataPath == "-" ? STDOUT_FILENO
                                        : openDataFile(target, settings.dataPath, err, why);
    };
    // Once the file is open a signal asks the run to end on whole lines; before, and for the
    // picture after, it ends the tool at once.
    std::atomic<std::int64_t> done{0};
    std::optional<InterruptScope> interrupts;
    std::optional<ProgressBar> bar;
    request.starting = [&](std::int64_t lines) {
        interrupts.emplace();
        bar.emplace(done, lines, !settings.quiet);
    };
    const FileRunReport report = runIntoFile(request, RunControl{&interruptFlag(), &done});
    bar.reset();
    interrupts.reset();
    err << runReportText(report, "pellucine-cli");

    switch (report.end) {
        case FileRunEnd::Refused:
            return kExitFailure;
        case FileRunEnd::Interrupted:
            return kExitInterrupted;
        case FileRunEnd::ReaderLeft:
            return kExitOk;
        case FileRunEnd::Finished:
            break;
    }
    int code = report.failed ? kExitFailure : kExitOk;
    if (settings.given[kPng]) {
        std::string error;
        if (!writePng(*report.picture, *settings.given[kPng], error, &err) &&
            !readerLeft(*settings.given[kPng])) {
            code = failure(err, pictureWriteFailure(*settings.given[kPng], error));
        }
    }
    return code;
}
