#include "run/streamrun.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <span>
#include <stdexcept>
#include <utility>

#include "battery/source.h"
#include "output/streamencoding.h"
#include "theory/cycles.h"

namespace pellucine {

namespace {

using u64 = std::uint64_t;

// Values per block: a few hundred kilobytes per write keeps the pipe full.
constexpr std::size_t kBlockValues = 1 << 16;
// Tops made at a time: 16 KiB of them.
constexpr std::size_t kTopsPart = 1 << 11;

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

// Each top (below 2^32) as a little-endian 32-bit word; the bytes written.
std::size_t wholeWords(std::span<const u64> tops, unsigned char* out) {
    for (std::size_t i = 0; i < tops.size(); ++i) {
        const auto word = static_cast<std::uint32_t>(tops[i]);
        out[4 * i] = static_cast<unsigned char>(word);
        out[4 * i + 1] = static_cast<unsigned char>(word >> 8);
        out[4 * i + 2] = static_cast<unsigned char>(word >> 16);
        out[4 * i + 3] = static_cast<unsigned char>(word >> 24);
    }
    return 4 * tops.size();
}

std::string figure(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

std::string countOf(u64 count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The top bits a state gives, or the message that refuses the stream; a warning where the
// bits asked for are biased.
std::optional<int> chooseBits(const StreamRequest& request, const WideInt& m,
                              StreamReport& report) {
    const int most = request.format == StreamFormat::U32 ? 32 : 64;
    const int k = request.bits.value_or(std::max(1, uniformBitCount(m, most)));
    if (!request.bits && !topBitsUniform(m, k)) {
        // Not even the top bit is fit to write: the words would be constant or biased.
        report.notes.push_back(
            {RunNoteKind::Message, "M " + toDecimal(m) + " has no bit uniform within 1e-3: " +
                                       (m < 2 ? std::string("its one state gives a constant stream")
                                              : "its top bit is " + figure(topBitsBias(m, 1)) +
                                                    " from uniform in total variation") +
                                       "; --bits 1 writes it anyway, with a warning"});
        return std::nullopt;
    }
    if (request.bits && request.notes) {
        const bool missing = (WideInt(1) << k) > m;
        const double bias = missing ? 1 : topBitsBias(m, k);
        if (bias > kUniformBitsTolerance) {
            report.notes.push_back(
                {RunNoteKind::Warning, std::to_string(k) + " bits of M " + toDecimal(m) +
                                           (missing ? " are not all reached: 2^k exceeds M"
                                                    : " are biased: " + figure(bias) +
                                                          " from uniform in total variation")});
        }
    }
    return k;
}

}  // namespace

StreamReport streamValues(const StreamRequest& request, const RunControl& control) {
    StreamReport report;
    AnyGenerator generator = request.generator;
    IntegerLcg* lcg = generator.integer();
    FamilyGenerator* family = generator.family();
    const bool packed = request.exactBits && (request.format == StreamFormat::U32 ||
                                              request.format == StreamFormat::U64);
    if (packed && lcg == nullptr && family == nullptr) {
        throw std::invalid_argument("exact bits take the integer arithmetic");
    }
    std::optional<BitPacker> packer;
    if (packed) {
        // A family's outputs are exact fractions of its denominator, as states are of M.
        const std::optional<int> k =
            chooseBits(request, lcg ? lcg->modulus() : family->denominator(), report);
        if (!k) {
            return report;
        }
        report.bits = *k;
        packer.emplace(*k, request.format == StreamFormat::U32 ? 32 : 64);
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

    std::string reason;
    const int descriptor = request.open ? request.open(reason) : -1;
    if (descriptor < 0) {
        if (!reason.empty()) {
            report.notes.push_back({RunNoteKind::Message, reason});
        }
        return report;
    }

    report.end = StreamEnd::Finished;
    const std::optional<u64>& count = request.count;
    std::vector<unsigned char> buffer(kBlockValues * kMostStreamValueBytes);
    std::vector<double> units(packer ? 0 : kBlockValues);
    std::vector<u64> tops(packer ? kTopsPart : 0);
    u64& written = report.written;
    bool repeatTold = false;
    while ((!count || written < *count) && !control.stopRequested()) {
        const u64 values = count ? std::min<u64>(kBlockValues, *count - written) : kBlockValues;
        if (cycle && !repeatTold && request.notes && (count ? *count : written + values) > *cycle) {
            report.notes.push_back({RunNoteKind::Message,
                                    "the generator repeats after " + std::to_string(*cycle) +
                                        " values" +
                                        (count ? "; " + std::to_string(*count) + " asked" : "")});
            repeatTold = true;
        }
        std::size_t bytes = 0;
        u64 encoded = values;
        std::optional<double> outside;
        if (packer) {
            // The tops in parts that stay in the first-level cache between their making and
            // their packing.
            for (u64 done = 0; done < values; done += kTopsPart) {
                const std::size_t part = std::min<u64>(kTopsPart, values - done);
                if (lcg != nullptr) {
                    lcg->nextTopBits(tops.data(), part, report.bits);
                } else {
                    family->nextTopBits(tops.data(), part, report.bits);
                }
                const std::span<const u64> made(tops.data(), part);
                if (report.bits == 32 && request.format == StreamFormat::U32) {
                    // One whole word a value: nothing is held between values or blocks.
                    bytes += wholeWords(made, buffer.data() + bytes);
                } else {
                    bytes += packer->pack(made, buffer.data() + bytes);
                }
            }
        } else {
            for (u64 i = 0; i < values; ++i) {
                units[i] = generator.nextUniform();
            }
            const EncodedUnits done =
                encodeUnits(request.format, std::span(units.data(), values), buffer.data());
            bytes = done.bytes;
            encoded = done.values;
            if (encoded < values) {
                outside = units[encoded];
            }
        }
        int error = 0;
        const WriteResult result = writeAll(descriptor, buffer.data(), bytes, error);
        if (result == WriteResult::ReaderGone) {
            report.end = StreamEnd::ReaderLeft;
            return report;
        }
        if (result == WriteResult::Failed) {
            report.end = StreamEnd::Failed;
            report.notes.push_back({RunNoteKind::Message, "could not write the stream: " +
                                                              std::string(std::strerror(error))});
            return report;
        }
        written += encoded;
        control.advance(static_cast<std::int64_t>(encoded));
        if (outside) {
            char text[32];
            report.end = StreamEnd::Failed;
            report.notes.push_back(
                {RunNoteKind::Message,
                 "the unit value " +
                     std::string(text, std::to_chars(text, text + sizeof text, *outside).ptr) +
                     " after " + countOf(written, "value", "values") +
                     " lies outside [0, 1) and has no u32-scaled form"});
            return report;
        }
    }
    return report;
}

}  // namespace pellucine
