#include "cli/stream.h"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/text.h"
#include "cli/generatoroptions.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "battery/source.h"
#include "cli/strictnumber.h"
#include "engine/anygenerator.h"
#include "theory/cycles.h"
#include "output/atomicfile.h"
#include "output/interrupt.h"

namespace {

using u64 = std::uint64_t;

const std::string kUsage =
    "usage: pellucine-cli stream [--zo X] [--m X] [--a X] [--c X] [--arithmetic integer|dialog]\n"
    "                            [--count N] [--format u32|u64|u32-scaled|double|text]\n"
    "                            [--bits K] [--output FILE] [--quiet]\n"
    "\n"
    "Writes the generator's values in order from Zo, for test batteries that read raw\n"
    "input. Without --count it writes until the reader goes away.\n"
    "\n" +
    generatorHelp(kSoundGenerator) +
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

// Values per block: a few hundred kilobytes per write keeps the pipe full.
constexpr std::size_t kBlockValues = 1 << 16;

enum class Format { U32Scaled, Double, Text, U32, U64 };

struct FormatName {
    std::string_view name;
    Format format;
};

constexpr FormatName kFormats[] = {{"u32", Format::U32},
                                   {"u64", Format::U64},
                                   {"u32-scaled", Format::U32Scaled},
                                   {"double", Format::Double},
                                   {"text", Format::Text}};

// Shortest text form: at most 24 characters and a newline.
constexpr std::size_t kTextBytes = 25;

template <typename Word>
void putLittleEndian(unsigned char* bytes, Word word) {
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = 0; i < sizeof word; ++i) {
            bytes[i] = static_cast<unsigned char>(word >> (8 * i));
        }
    } else {
        std::memcpy(bytes, &word, sizeof word);
    }
}

// Writes the encoding of unit at bytes; returns the bytes taken, 0 when the value has no
// u32 form.
template <Format format>
std::size_t encode(double unit, unsigned char* bytes) {
    if constexpr (format == Format::U32Scaled) {
        if (!(unit >= 0 && unit < 1)) {
            return 0;
        }
        // Scaling by a power of two is exact, the product lies in [0, 2^32), and for a
        // non-negative value the conversion truncates, which is floor.
        putLittleEndian(bytes, static_cast<std::uint32_t>(unit * 4294967296.0));
        return 4;
    } else if constexpr (format == Format::Double) {
        putLittleEndian(bytes, std::bit_cast<std::uint64_t>(unit));
        return 8;
    } else {
        char* text = reinterpret_cast<char*>(bytes);
        char* end = std::to_chars(text, text + kTextBytes - 1, unit).ptr;
        *end = '\n';
        return static_cast<std::size_t>(end - text) + 1;
    }
}

struct Block {
    std::size_t bytes = 0;          // written into the buffer
    u64 values = 0;                 // encoded
    std::optional<double> outside;  // the value that ended the block, having no u32 form
};

// Encodes up to count values of the stream into buffer; one loop per format keeps the
// choice out of the loop.
template <Format format>
Block fillBlock(AnyGenerator& generator, u64 count, unsigned char* buffer) {
    Block block;
    for (; block.values < count; ++block.values) {
        const double unit = generator.nextUniform();
        const std::size_t size = encode<format>(unit, buffer + block.bytes);
        if (size == 0) {
            block.outside = unit;
            break;
        }
        block.bytes += size;
    }
    return block;
}

using BlockFiller = Block (*)(AnyGenerator&, u64, unsigned char*);
// By Format, for the formats of U.
constexpr BlockFiller kFillers[] = {fillBlock<Format::U32Scaled>, fillBlock<Format::Double>,
                                    fillBlock<Format::Text>};

// The top k bits of each state as one bit stream, most significant first, cut into words
// of wordBits (32 or 64) written little-endian; the bits of a word not yet full wait for
// the next block.
class BitPacker {
  public:
    BitPacker(int k, int wordBits) : k(k), wordBits(wordBits) {}
    Block fill(IntegerLcg& lcg, u64 count, unsigned char* buffer) {
        tops.resize(static_cast<std::size_t>(count));
        lcg.nextTopBits(tops.data(), tops.size(), k);
        Block block;
        for (const u64 top : tops) {
            held = (held << k) | top;
            heldBits += k;
            while (heldBits >= wordBits) {
                heldBits -= wordBits;
                const u64 word = static_cast<u64>(held >> heldBits);
                held &= (UInt128{1} << heldBits) - 1;
                if (wordBits == 32) {
                    putLittleEndian(buffer + block.bytes, static_cast<std::uint32_t>(word));
                    block.bytes += 4;
                } else {
                    putLittleEndian(buffer + block.bytes, word);
                    block.bytes += 8;
                }
            }
        }
        block.values = count;
        return block;
    }

  private:
    int k;
    int wordBits;
    std::vector<u64> tops;
    UInt128 held = 0;  // fewer than wordBits bits
    int heldBits = 0;
};

enum class WriteResult { Written, ReaderGone, Failed };

// Writes every byte, resuming after a signal interrupts the call.
WriteResult writeAll(int descriptor, const unsigned char* bytes, std::size_t size, int& error) {
    while (size != 0) {
        const ssize_t written = ::write(descriptor, bytes, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return errno == EPIPE ? WriteResult::ReaderGone : WriteResult::Failed;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return WriteResult::Written;
}

}  // namespace

int streamCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err) {
    std::vector<OptionSpec> specs(std::begin(kOwnSpecs), std::end(kOwnSpecs));
    specs.insert(specs.end(), std::begin(kGeneratorChoiceSpecs), std::end(kGeneratorChoiceSpecs));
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
    Format format = Format::U32;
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
        format = found->format;
    }
    const bool packed = format == Format::U32 || format == Format::U64;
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
            readGeneratorChoice(parsed, kFirstGenerator, "stream", kSoundGenerator, choice, err);
        code != kExitOk) {
        return code;
    }
    AnyGenerator& generator = choice.generator;
    IntegerLcg* lcg = generator.integer();
    if (packed && lcg == nullptr) {
        return usageError(err, "stream",
                          "option '--format': u32 and u64 take the integer arithmetic; "
                          "u32-scaled writes floor(U * 2^32) of the dialog's");
    }
    if (!quiet) {
        printNotes(choice.notes, err);
    }
    std::optional<BitPacker> packer;
    if (packed) {
        const int most = format == Format::U32 ? 32 : 64;
        const int k = bits.value_or(std::max(1, uniformBitCount(lcg->modulus(), most)));
        if (!bits && !topBitsUniform(lcg->modulus(), k)) {
            // Not even the top bit is fit to write: the words would be constant or biased.
            char text[32];
            std::snprintf(text, sizeof text, "%.3g", topBitsBias(lcg->modulus(), 1));
            return failure(err, "M " + toDecimal(lcg->modulus()) +
                                    " has no bit uniform within 1e-3: " +
                                    (lcg->modulus() < 2 ? std::string("its one state gives "
                                                                      "a constant stream")
                                                        : "its top bit is " + std::string(text) +
                                                              " from uniform in total variation") +
                                    "; --bits 1 writes it anyway, with a warning");
        }
        if (bits && !quiet) {
            const bool missing = (WideInt(1) << k) > lcg->modulus();
            const double bias = missing ? 1 : topBitsBias(lcg->modulus(), k);
            if (bias > kUniformBitsTolerance) {
                char text[32];
                std::snprintf(text, sizeof text, "%.3g", bias);
                err << "pellucine-cli: warning: " << k << " bits of M " << toDecimal(lcg->modulus())
                    << (missing ? " are not all reached: 2^k exceeds M"
                                : " are biased: " + std::string(text) +
                                      " from uniform in total variation")
                    << "\n";
            }
        }
        packer.emplace(k, format == Format::U32 ? 32 : 64);
    }
    // The cycle, where the theory reaches it, for the note when the stream passes it.
    std::optional<u64> cycle;
    if (lcg != nullptr) {
        const WideInt length = exactCycle(FactoredModulus::of(lcg->modulus()), toWide(lcg->seed()),
                                          toWide(lcg->multiplier()), toWide(lcg->increment()))
                                   .length;
        // Beyond 2^64 no stream gets there.
        if (length <= UINT64_MAX) {
            cycle = static_cast<u64>(length);
        }
    }

    const bool binary = format != Format::Text;
    const std::string target = parsed.values[kOutput].value_or("-");
    if (binary && !parsed.values[kOutput] && isatty(STDOUT_FILENO) == 1) {
        return usageError(err, "stream",
                          "a binary stream is not written to a terminal; redirect it, or give "
                          "'--output -' to write it there");
    }

    // A reader that goes away ends the stream: the write fails with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    OutputFile output(&err);
    if (!output.open(target, reason)) {
        return failure(err, reason);
    }
    const int descriptor = fileno(output.stream());
    std::fflush(output.stream());

    const InterruptScope scope;
    std::vector<unsigned char> buffer(kBlockValues * kTextBytes);
    u64 written = 0;
    std::string problem;
    bool repeatTold = false;
    while ((!count || written < *count) && !interruptRequested() && problem.empty()) {
        const u64 values = count ? std::min<u64>(kBlockValues, *count - written) : kBlockValues;
        if (cycle && !repeatTold && !quiet && (count ? *count : written + values) > *cycle) {
            err << "pellucine-cli: the generator repeats after " << *cycle << " values";
            if (count) {
                err << "; " << *count << " asked";
            }
            err << "\n";
            repeatTold = true;
        }
        const Block block =
            packer ? packer->fill(*lcg, values, buffer.data())
                   : kFillers[static_cast<std::size_t>(format)](generator, values, buffer.data());
        if (block.outside) {
            char text[32];
            problem =
                "the unit value " +
                std::string(text, std::to_chars(text, text + sizeof text, *block.outside).ptr) +
                " after " + plural(written + block.values, "value", "values") +
                " lies outside [0, 1) and has no u32-scaled form";
        }
        int error = 0;
        const WriteResult result = writeAll(descriptor, buffer.data(), block.bytes, error);
        if (result == WriteResult::ReaderGone) {
            return interruptRequested() ? kExitInterrupted : kExitOk;
        }
        if (result == WriteResult::Failed) {
            return failure(err, "could not write the stream: " + std::string(std::strerror(error)));
        }
        written += block.values;
    }
    if (!problem.empty()) {
        // Not committed, a file is removed: it would not hold the values asked for.
        return failure(err, problem);
    }
    if (interruptRequested()) {
        err << "pellucine-cli: interrupted after " << plural(written, "value", "values");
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
