#include "run/filerun.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <thread>
#include <utility>

#include "engine/anygenerator.h"
#include "engine/randomvariate.h"
#include "output/blockwriter.h"
#include "output/shownname.h"
#include "system/resources.h"
#include "theory/analysis.h"

namespace pellucine {

namespace fs = std::filesystem;

namespace {

std::string countOf(std::int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

fs::path folderOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Free bytes of the folder for an unprivileged writer; nothing when it cannot be told.
std::optional<double> freeBytes(const fs::path& folder) {
    struct statvfs info {};
    if (statvfs(folder.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
}

// The largest file the process may write, when it is limited.
std::optional<double> fileSizeLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::nullopt;
    }
    return static_cast<double>(limit.rlim_cur);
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

// The engine's reports during a run, gathered on the thread that runs it (the threads of a
// run mute them).
thread_local std::vector<RunNote>* t_engineReports = nullptr;

void gatherReport(const char* module, const char* text) {
    if (t_engineReports != nullptr) {
        t_engineReports->push_back(
            {RunNoteKind::Warning, std::string(module) + " reports: " + text});
    }
}

class ReportScope {
  public:
    explicit ReportScope(std::vector<RunNote>* notes) : previous(t_engineReports) {
        t_engineReports = notes;
        previousHandler = setReportHandler(gatherReport);
    }
    ~ReportScope() {
        setReportHandler(previousHandler);
        t_engineReports = previous;
    }
    ReportScope(const ReportScope&) = delete;
    ReportScope& operator=(const ReportScope&) = delete;

  private:
    std::vector<RunNote>* previous;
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

// The warning of a run that passes its seed's cycle; none where the cycle is unknown.
std::optional<std::string> repeatsWarning(const RandomVariate& generator, std::uint64_t units) {
    if (units == 0) {
        return std::nullopt;
    }
    const std::optional<WideInt> cycle = seedCycle(
        AnyGenerator(generator.getZo(), generator.getM(), generator.getA(), generator.getC()));
    if (!cycle || !(*cycle < units)) {
        return std::nullopt;
    }
    return "the generator repeats after " + toDecimal(*cycle) + " values; " +
           std::to_string(units) + " asked";
}

void refuse(FileRunReport& report, std::string message) {
    report.end = FileRunEnd::Refused;
    report.failed = true;
    report.picture.reset();
    report.notes.push_back({RunNoteKind::Message, std::move(message)});
}

}  // namespace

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

std::string nonFiniteReason(const BlockRunTally& tally) {
    const double state = tally.stateAtFirstNonFinite;
    const double unit = tally.unitAtFirstNonFinite;
    if (state < 0) {
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, state).ptr;
        return "the generator's state Zi went negative (Zi = " + std::string(text, end) +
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

FileRunReport runIntoFile(const FileRunRequest& request, const RunControl& control) {
    FileRunReport report;
    // The steps of a Graph press, from the generator's start-up state; nothing is touched
    // before the checks pass.
    RandomVariate generator(7, 160000000, 5, 3);
    storeConstants(generator, request.fields);
    const FieldCheck check = checkRunFields(request.selection, request.fields, generator);
    if (!check.message.empty()) {
        refuse(report, check.message);
        return report;
    }
    const RunSetup& setup = check.setup;

    std::ostream unused(nullptr);
    SampleRun run(unused, setup.count);
    configureRun(run, setup, generator);
    const bool byPosition = oneAdvancePerSample(setup.kind);
    const std::int64_t lines = byPosition ? SampleDraws(run, setup.count, setup.kind).lines()
                                          : std::max<std::int64_t>(setup.count, 0) + 1;
    report.lines = lines;
    report.threads = request.threads;
    if (request.threads <= 0) {
        const int cores = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1,
                                     kMaxDefaultThreads);
        report.threads = defaultThreadCount(lines, cores, freeCores(), kMaxDefaultThreads);
    }

    const bool toStandardOutput = request.dataPath == "-";
    const std::string dataName = toStandardOutput ? "standard output" : request.dataPath;
    if (!request.picturePath.empty() && request.picturePath != "-") {
        const fs::path folder = folderOf(request.picturePath);
        if (access(folder.c_str(), W_OK | X_OK) != 0) {
            refuse(report, "the picture '" + shownName(request.picturePath) +
                               "' was not written: could not write into the folder '" +
                               shownName(folder.string()) + "': " + std::strerror(errno));
            return report;
        }
    }
    // The data file is the last thing opened: every check is made and the memory the run
    // needs is taken first, so that a refusal leaves the earlier file as it was.
    OutputTarget target;
    std::string reason;
    if (!toStandardOutput && !resolveOutputTarget(request.dataPath, target, reason)) {
        refuse(report, reason);
        return report;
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
        const std::string count = countOf(lines, "line", "lines");
        if (available && needed > *available) {
            refuse(report, "the run would write about " + humanBytes(needed) + " (" + count +
                               ") into the folder '" + shownName(folder.string()) +
                               "', which has " + humanBytes(*available) + " free");
            return report;
        }
        if (const std::optional<double> limit = fileSizeLimit(); limit && needed > *limit) {
            refuse(report, "the run would write about " + humanBytes(needed) + " (" + count +
                               ") into '" + shownName(request.dataPath) +
                               "', more than the file-size limit of " + humanBytes(*limit) +
                               " (ulimit -f)");
            return report;
        }
    }

    try {
        report.picture.emplace(request.width, request.height);
    } catch (const std::bad_alloc&) {
        refuse(report, "not enough memory for a picture of " + std::to_string(request.width) + "x" +
                           std::to_string(request.height) + " pixels");
        return report;
    }
    PlotCanvas& canvas = *report.picture;
    const CanvasScope canvasScope(canvas);
    canvas.clear(kBlack);
    canvas.drawAxes(kRed, kAxisStep);

    // The cycle's analysis may open the number theory's libraries, which an address-space
    // limit can refuse: that happens before the data file is made. Its warning is told only
    // for a run that starts.
    std::optional<std::string> repeats;
    if (request.warnings && setup.count > 0) {
        const auto count = static_cast<std::uint64_t>(setup.count);
        repeats = repeatsWarning(generator, byPosition ? count : 3 * count);
    }
    const int descriptor = request.openData ? request.openData(target, reason) : -1;
    if (descriptor < 0) {
        refuse(report, reason);
        return report;
    }
    if (repeats) {
        report.notes.push_back({RunNoteKind::Warning, std::move(*repeats)});
    }

    // Where the lines begin in a regular file that standard output names, when a torn last
    // line can be cut back there.
    std::optional<off_t> outputStart = 0;
    if (toStandardOutput) {
        struct stat status {};
        const int flags = fcntl(descriptor, F_GETFL);
        const off_t offset = lseek(descriptor, 0, SEEK_CUR);
        outputStart = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && flags != -1 &&
                              (flags & O_APPEND) == 0 && offset >= 0
                          ? std::optional<off_t>(offset)
                          : std::nullopt;
    }

    std::atomic<std::int64_t> ownProgress{0};
    std::atomic<std::int64_t>& progress = control.done != nullptr ? *control.done : ownProgress;
    const StopRequest stop = [&control] { return control.stopRequested(); };
    BlockRunTally& tally = report.tally;
    bool writeFailed = false;
    int writeError = 0;
    std::uint64_t wholeBytes = 0;
    {
        std::vector<RunNote> engineReports;
        const ReportScope reports(&engineReports);
        // The caller's part and the writer's memory and thread are taken before the file is
        // emptied, so that a run that cannot have them leaves the file as it was.
        std::optional<BlockWriter> writerStore;
        try {
            if (request.starting) {
                request.starting(lines);
            }
            writerStore.emplace(descriptor, kBlockBytes, request.flushEachLine);
        } catch (const std::exception& problem) {
            // A file this run made goes again, so a refusal leaves nothing new behind.
            const bool made = !toStandardOutput && target.kind == OutputKind::New;
            if (made) {
                ::unlink(target.path.c_str());
            }
            if (!toStandardOutput) {
                ::close(descriptor);
            }
            refuse(report, "could not start the run (" + std::string(problem.what()) + "); '" +
                               shownName(dataName) + (made ? "' was not made" : "' is as it was"));
            return report;
        }
        if (!toStandardOutput && target.kind != OutputKind::InPlace &&
            ftruncate(descriptor, 0) != 0) {
            const int cause = errno;
            writerStore.reset();
            ::close(descriptor);
            refuse(report,
                   "could not empty '" + shownName(dataName) + "': " + std::strerror(cause));
            return report;
        }
        BlockWriter& writer = *writerStore;
        // The normal's attempts take three advances each, so they too start by jump-ahead.
        const bool threaded = (byPosition || setup.kind == Normal) && report.threads > 1 &&
                              !request.flushEachLine && generator.exactDomain();
        if (threaded) {
            const SampleDraws draws(run, setup.count, setup.kind);
            tally = runOnThreads(draws, generator, report.threads, kLinesPerBlock, writer, &canvas,
                                 progress, stop);
        } else {
            WriterSink sink(writer, generator, progress, stop);
            run.setSink(&sink);
            run.generate(setup.count, setup.kind);
            tally = sink.tally();
        }
        writeFailed = !writer.flush();
        writeError = writer.error();
        wholeBytes = writer.wholeLineBytes();
        if (request.warnings) {
            report.notes.insert(report.notes.end(), engineReports.begin(), engineReports.end());
        }
    }

    const bool interrupted = tally.interrupted || control.stopRequested();
    // A signal that ended a write that waited is the interrupt, not a failure.
    writeFailed = writeFailed && !(interrupted && writeError == EINTR);
    // A reader that went away ends the run as it ends every command: quietly.
    const bool dataReaderLeft = writeFailed && writeError == EPIPE;
    report.end = FileRunEnd::Finished;
    const auto fail = [&report](std::string message) {
        report.failed = true;
        report.notes.push_back({RunNoteKind::Message, std::move(message)});
    };
    if (writeFailed && !dataReaderLeft) {
        // Whole lines only: a torn last line is cut back.
        std::string kept;
        if (outputStart &&
            ftruncate(descriptor, *outputStart + static_cast<off_t>(wholeBytes)) == 0) {
            const std::int64_t held = toStandardOutput ? -1 : linesInFile(descriptor, wholeBytes);
            kept = held >= 0 ? "; the file keeps its first " + countOf(held, "line", "lines")
                             : "; it ends with a whole line";
        }
        fail("could not write all of '" + shownName(dataName) +
             (toStandardOutput
                  ? std::string()
                  : "' into the folder '" + shownName(folderOf(request.dataPath).string())) +
             "': " + writeFailureReason(writeError) + kept);
    }
    if (!toStandardOutput && ::close(descriptor) != 0 && !writeFailed) {
        fail("could not write '" + shownName(dataName) + "': " + std::strerror(errno));
    }
    // A stop after the last block still ends the run here, without the picture.
    if (interrupted) {
        // A write to a FIFO that the signal ended may have handed over part of a line, which
        // cannot be taken back.
        const bool cutShort =
            writeError == EINTR && !toStandardOutput && target.kind == OutputKind::InPlace;
        report.end = FileRunEnd::Interrupted;
        report.picture.reset();
        report.notes.push_back(
            {RunNoteKind::Message,
             "interrupted: " + countOf(tally.lines, "sample", "samples") + " of " +
                 std::to_string(lines) + " written to '" + shownName(dataName) +
                 (cutShort ? "', the last of them perhaps in part" : "', whole lines only")});
        return report;
    }
    if (dataReaderLeft) {
        report.end = FileRunEnd::ReaderLeft;
        report.picture.reset();
        return report;
    }
    if (run.stop == RunStop::NoNormalSample || tally.gaveUp) {
        fail("These constants give no normal sample.");
    }
    if (tally.nonFinite > 0 && request.warnings) {
        report.notes.push_back(
            {RunNoteKind::Warning, std::to_string(tally.nonFinite) + " of " +
                                       countOf(tally.lines, "sample is", "samples are") +
                                       " not a finite number (inf or nan), the first on line " +
                                       std::to_string(tally.firstNonFinite + 1) + ": " +
                                       nonFiniteReason(tally)});
    }
    return report;
}

}  // namespace pellucine
