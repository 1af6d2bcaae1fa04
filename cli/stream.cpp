#include "cli/stream.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/generatoroptions.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/strictnumber.h"
#include "output/atomicfile.h"
#include "output/interrupt.h"
#include "report/runreport.h"
#include "report/text.h"
#include "run/streamrun.h"

using namespace pellucine;

namespace {

using u64 = std::uint64_t;

const std::string kUsage =
    "usage: pellucine-cli stream [--zo X] [--m X] [--a X] [--c X] [--arithmetic integer|dialog]\n"
    "                            [--count N] [--format u32|u64|u32-scaled|double|text]\n"
    "                            [--bits K] [--output FILE] [--quiet]\n"
    "                            [--generator KIND [--coefficients A,...] [--seeds X,...]]\n"
    "\n"
    "Writes the generator's values in order from Zo, for test batteries that read raw\n"
    "input. Without --count it writes until the reader goes away.\n"
    "\n" +
    generatorHelp(kSoundGenerator) + familyHelp() +
    "  --count N        values of the generator, at most 10^12 (default: no end)\n"
    "  --format u32     the top k bits of each state, floor(Z 2^k / M) exactly, one after\n"
    "                   the other, most significant first, as little-endian 32-bit words;\n"
    "                   a last part of a word is dropped (default). k is the most bits\n"
    "                   whose values are uniform within 1e-3 in total variation, at most\n"
    "                   32: 30 for M 2^31-1, 29 for M 3*2^29, 32 for M 2^32 and above;\n"
    "                   where not even one bit is (M 1, odd M below 500), exit 1\n"
    "  --format u64     the same bits as 64-bit words, k at most 64\n"
    "  --bits K         k bits a value instead, 1 to 64 (a warning where they are biased);\n"
    "                   it writes even the bits of M 1 and odd M below 500\n"
    "  --format u32-scaled  floor(U * 2^32) as 32-bit words: for M below 2^32 its low bits\n"
    "                   are not random\n"
    "  --format double  the IEEE binary64 bytes of U = Z/M, little-endian\n"
    "  --format text    one U a line, in the shortest form that reads back exactly\n"
    "  --output FILE    write to FILE (it appears when the stream ends); '-' is standard\n"
    "                   output, the default; a binary format goes to a terminal only with\n"
    "                   '--output -'; a device or a FIFO is written as it goes, other hard\n"
    "                   links of FILE keep the earlier contents\n"
    "  --quiet          no notes on standard error\n"
    "\n"
    "u32 and u64 take the integer arithmetic; the dialog's doubles have no exact bits.\n"
    "Exit codes: 0 done, or the reader went away; 1 constants that cannot give a sound\n"
    "stream, a u32-scaled value outside [0, 1) or a failed write; 2 a usage error (a\n"
    "binary format to a terminal among them); 130 interrupted (the values of the block in\n"
    "hand are written first; with --count an earlier FILE stays as it was).\n";

constexpr OptionSpec kOwnSpecs[] = {
    {"count", true}, {"format", true}, {"output", true}, {"bits", true}, {"quiet", false}};
constexpr std::size_t kCount = 0;
constexpr std::size_t kFormat = 1;
constexpr std::size_t kOutput = 2;
constexpr std::size_t kBits = 3;
constexpr std::size_t kQuiet = 4;
constexpr std::size_t kFirstGenerator = std::size(kOwnSpecs);

// As sample caps its count.
constexpr u64 kMostValues = 1000000000000;

// The names --format takes: the stream format, and whether U32 and U64 take the exact bits.
struct FormatName {
    std::string_view name;
    StreamFormat format;
    bool exactBits;
};

constexpr FormatName kFormats[] = {{"u32", StreamFormat::U32, true},
                                   {"u64", StreamFormat::U64, true},
                                   {"u32-scaled", StreamFormat::U32, false},
                                   {"double", StreamFormat::Double, false},
                                   {"text", StreamFormat::Text, false}};

}  // namespace

int streamCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err) {
    std::vector<OptionSpec> specs(std::begin(kOwnSpecs), std::end(kOwnSpecs));
    specs.insert(specs.end(), std::begin(kAnyGeneratorSpecs), std::end(kAnyGeneratorSpecs));
    ParsedOptions parsed;
    std::string reason;
    if (!readOptions(argc, args, specs, parsed, reason)) {
        return usageError(err, "stream", reason);
    }
    if (parsed.help) {
        out << kUsage;
        return kExitOk;
    }
    std::optional<u64> count;
    if (const auto& text = parsed.values[kCount]) {
        count = readStrictCount(*text, kMostValues, reason);
        if (!count) {
            return usageError(err, "stream", "option '--count': " + reason);
        }
    }
    FormatName format = kFormats[0];
    if (const auto& text = parsed.values[kFormat]) {
        const FormatName* found = nullptr;
        for (const FormatName& entry : kFormats) {
            found = entry.name == *text ? &entry : found;
        }
        if (found == nullptr) {
            return usageError(err, "stream",
                              "option '--format': '" + shown(*text) +
                                  "' is not one of u32, u64, u32-scaled, double, text");
        }
        format = *found;
    }
    const bool packed = format.exactBits;
    std::optional<int> bits;
    if (const auto& text = parsed.values[kBits]) {
        if (!packed) {
            return usageError(err, "stream", "option '--bits' is for --format u32 and u64");
        }
        const std::optional<u64> k = readStrictCount(*text, 64, reason);
        if (!k || *k == 0) {
            return usageError(
                err, "stream",
                "option '--bits': " + (k ? std::string("'0' is not from 1 to 64") : reason));
        }
        bits = static_cast<int>(*k);
    }
    const bool quiet = parsed.values[kQuiet].has_value();
    GeneratorChoice choice;
    if (const int code =
            readAnyGenerator(parsed, kFirstGenerator, "stream", kSoundGenerator, choice, err);
        code != kExitOk) {
        return code;
    }
    if (packed && choice.generator.dialog() != nullptr) {
        return usageError(err, "stream",
                          "option '--format': u32 and u64 take the integer arithmetic; "
                          "u32-scaled writes floor(U * 2^32) of the dialog's");
    }
    if (!quiet) {
        printNotes(choice.notes, err);
    }

    StreamRequest request;
    request.generator = choice.generator;
    request.format = format.format;
    request.exactBits = format.exactBits;
    request.bits = bits;
    request.count = count;
    request.notes = !quiet;
    const bool binary = format.format != StreamFormat::Text;
    const std::string target = parsed.values[kOutput].value_or("-");
    bool toTerminal = false;
    OutputFile output(&err);
    std::optional<InterruptScope> interrupts;
    request.open = [&](std::string& why) {
        if (binary && !parsed.values[kOutput] && isatty(STDOUT_FILENO) == 1) {
            toTerminal = true;
            return -1;
        }
        // A reader that goes away ends the stream: the write fails with EPIPE instead.
        std::signal(SIGPIPE, SIG_IGN);
        if (!output.open(target, why)) {
            return -1;
        }
        std::fflush(output.stream());
        interrupts.emplace();
        return fileno(output.stream());
    };
    std::atomic<std::int64_t> done{0};
    const StreamReport report = streamValues(request, RunControl{&interruptFlag(), &done});
    err << notesText(report.notes, "pellucine-cli");
    if (toTerminal) {
        return usageError(err, "stream",
                          "a binary stream is not written to a terminal; redirect it, or give "
                          "'--output -' to write it there");
    }
    switch (report.end) {
        case StreamEnd::Refused:
        case StreamEnd::Failed:
            // Not committed, a file is removed: it would not hold the values asked for.
            return kExitFailure;
        case StreamEnd::ReaderLeft:
            return interruptRequested() ? kExitInterrupted : kExitOk;
        case StreamEnd::Finished:
            break;
    }
    if (interruptRequested()) {
        err << "pellucine-cli: interrupted after " << plural(report.written, "value", "values");
        // Without --count only a signal ends the stream, so its values are the file; a count
        // not reached leaves an earlier file as it was.
        if (count && !output.writesInPlace()) {
            output.discard();
            err << " of " << *count << "; '" << shown(*parsed.values[kOutput])
                << "' was not replaced\n";
            return kExitInterrupted;
        }
        err << "\n";
    }
    if (!output.commit(reason)) {
        return failure(err, reason);
    }
    return interruptRequested() ? kExitInterrupted : kExitOk;
}
