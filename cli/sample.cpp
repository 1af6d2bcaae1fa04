#include "cli/sample.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/generatoroptions.h"
#include "cli/messages.h"
#include "cli/progress.h"
#include "cli/samplingoptions.h"
#include "output/atomicfile.h"
#include "output/descriptors.h"
#include "output/interrupt.h"

using namespace pellucine;

namespace {

const std::string kUsage =
    "usage: pellucine-cli sample --distribution NAME [--count N] [parameters]\n"
    "           [--zo X] [--m X] [--a X] [--c X] [--arithmetic integer|dialog]\n"
    "           [--generator KIND [--coefficients A,...] [--seeds X,...]]\n"
    "           [--output FILE] [--quiet]\n"
    "  Writes N samples (default 1000, at most 1e12) of the distribution, the engine's\n"
    "  draws from the generator, one per line in the shortest form that reads back to\n"
    "  the same double, to standard output or FILE ('-' is standard output). FILE takes\n"
    "  its new contents whole once they are all written, keeping its permissions; a link\n"
    "  is followed, its other hard links keep the earlier contents, a device or a FIFO\n"
    "  is written as the samples come.\n"
    "  Parameters by NAME (any case):\n"
    "    uniform      --min (0) --max (1)\n"
    "    exponential  --min (0, the lower bound) --mean (1)\n"
    "    triangular   --min (0) --max (1) --mode (required)\n"
    "    weibull      --min (0, the location) --scale (1) --shape (required)\n"
    "    normal       --mean (0) --sd (1)\n" +
    generatorHelp(kSoundGenerator) + familyHelp() +
    "  --quiet: no progress bar and no notes. Exit codes: 0 done, 1 values that cannot\n"
    "  give a sound run or a failed write, 2 a usage error, 130 interrupted (an earlier\n"
    "  FILE stays as it was). A reader of standard output that goes away ends it with 0.\n";

constexpr std::size_t kOutputIndex = kSamplingOptionCount;
constexpr std::size_t kQuietIndex = kSamplingOptionCount + 1;

// Samples per block: written at once, and the interval at which Ctrl-C is noticed.
constexpr std::uint64_t kBlockSamples = 8192;

}  // namespace

int sampleCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err) {
    std::vector<OptionSpec> specs = samplingOptionSpecs();
    specs.push_back({"output", true});
    specs.push_back({"quiet", false});
    ParsedOptions parsed;
    std::string reason;
    if (!readOptions(argc, args, specs, parsed, reason)) {
        return usageError(err, "sample", reason);
    }
    if (parsed.help) {
        out << kUsage;
        return kExitOk;
    }
    SamplingSetup setup;
    std::vector<std::string> notes;
    if (const int code = readSamplingSetup(parsed, "sample", setup, notes, err); code != kExitOk) {
        return code;
    }
    if (!parsed.values[kQuietIndex]) {
        printNotes(notes, err);
        warnIfRepeats(setup.generator, setup.unitsAtLeast(), err);
    }
    const std::string name = parsed.values[kOutputIndex].value_or("-");
    if (name.empty()) {
        return usageError(err, "sample", "option '--output': a file name is needed");
    }
    OutputFile file(&err);
    const bool toFile = name != "-";
    if (toFile && !file.open(name, reason)) {
        return failure(err, reason);
    }

    // The values were checked; a draw that still has no value (a normal draw that accepts
    // no attempt) is counted and told once, not once per sample.
    const ReportMute mute;
    const InterruptScope interruptible;
    std::atomic<std::int64_t> done{0};
    std::uint64_t written = 0;
    std::uint64_t notNumbers = 0;
    std::uint64_t infinite = 0;
    bool writeFailed = false;
    int writeError = 0;
    {
        const ProgressBar progress(done, static_cast<std::int64_t>(setup.count),
                                   !parsed.values[kQuietIndex]);
        std::string block;
        block.reserve(kBlockSamples * 26);
        char text[32];
        while (written < setup.count && !interruptRequested()) {
            const std::uint64_t n = std::min(kBlockSamples, setup.count - written);
            block.clear();
            for (std::uint64_t i = 0; i < n; ++i) {
                const double x = setup.draw();
                notNumbers += std::isnan(x) ? 1 : 0;
                infinite += std::isinf(x) ? 1 : 0;
                block.append(text, std::to_chars(text, text + sizeof text, x).ptr);
                block.push_back('\n');
            }
            if (toFile) {
                writeFailed =
                    std::fwrite(block.data(), 1, block.size(), file.stream()) != block.size();
            } else {
                writeFailed = !out.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
            if (writeFailed) {
                writeError = errno;
                break;
            }
            written += n;
            done.store(static_cast<std::int64_t>(written), std::memory_order_relaxed);
        }
    }
    // A write that a signal cut short (a FIFO that waits for its reader) is the interrupt.
    writeFailed = writeFailed && !interruptRequested();
    if (writeFailed && !toFile) {
        // A reader that went away took what it wanted; otherwise the caller's finishOutput
        // tells the failed standard output.
        return readerGone(STDOUT_FILENO) ? kExitOk : kExitFailure;
    }
    if (writeFailed && file.writesInPlace() && writeError == EPIPE) {
        return kExitOk;
    }
    if (writeFailed) {
        // Not committed, the file is removed: it would not hold the samples asked for.
        return failure(err, "could not write '" + shown(name) +
                                "': " + systemReason(writeError != 0 ? writeError : EIO));
    }
    if (written < setup.count) {
        // A file that appears holds every sample asked for, so the earlier one stays; what a
        // device or a reader took cannot be taken back.
        err << "pellucine-cli: interrupted after " << written << " of " << setup.count
            << " samples";
        if (toFile && !file.writesInPlace()) {
            file.discard();
            err << "; '" << shown(name) << "' was not replaced";
        } else if (toFile) {
            file.commit(reason);
            err << "; '" << shown(name) << "' took them";
        }
        err << "\n";
        return kExitInterrupted;
    }
    if (toFile && !file.commit(reason)) {
        return failure(err, reason);
    }
    if (notNumbers > 0) {
        err << "pellucine-cli: " << notNumbers << " of the samples are not numbers (nan): the "
            << "generator gave no value for them\n";
    }
    if (infinite > 0) {
        // Parameters that let any draw overflow are refused; a unit value of 0 still can.
        err << "pellucine-cli: " << infinite << " of the samples are infinite (inf): their "
            << "draws overflowed a double\n";
    }
    return kExitOk;
}
