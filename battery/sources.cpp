#include "battery/sources.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "battery/familysource.h"
#include "theory/analysis.h"
#include "theory/cycles.h"

namespace pellucine {

namespace {

using u64 = std::uint64_t;

// The uniform bits of the whole part of M, as for the integer generator; M is finite and
// at least 1 here, and above 2^63 every count is 32.
int dialogBits(double m) {
    const double whole = std::floor(std::fabs(m));
    if (!(whole < 0x1p63)) {
        return 32;
    }
    return std::max(1, uniformBitCount(WideInt(static_cast<u64>(whole)), 32));
}

// The words of units[0 .. count) at bits; returns the index of the first value outside
// [0, 1) (then problem names it, seen values after the source's start), or count.
std::size_t wordsOfUnits(const double* units, std::uint32_t* words, std::size_t count, int bits,
                         u64 seen, const std::string& label, std::string& problem) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!(units[i] >= 0 && units[i] < 1)) {
            char text[32];
            const int size = std::snprintf(text, sizeof text, "%.17g", units[i]);
            problem = label + ": value " + std::to_string(seen + i + 1) + ", " +
                      std::string(text, static_cast<std::size_t>(size)) + ", lies outside [0, 1)";
            return i;
        }
        words[i] = wordOfUnit(units[i], bits);
    }
    return count;
}

}  // namespace

DialogSource::DialogSource(const AnyGenerator& generator)
    : generator(generator), bits(dialogBits(generator.dialogValues()[1])) {}

std::size_t DialogSource::fill(double* units, std::uint32_t* words, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        units[i] = generator.nextUniform();
        if (!(units[i] >= 0 && units[i] < 1)) {
            outside = true;
            return i;
        }
        words[i] = wordOfUnit(units[i], bits);
    }
    return count;
}

std::string DialogSource::problem() const {
    return outside ? "a unit value lies outside [0, 1): the dialog's constants give negative "
                     "states, which the battery cannot test"
                   : "";
}

InputSource::InputSource(ValueReader& reader, InputFormat format)
    : reader(reader), bits(format == InputFormat::F32 ? 24 : 32) {}

std::size_t InputSource::fill(double* units, std::uint32_t* words, std::size_t count) {
    std::size_t taken = 0;
    while (taken < count && trouble.empty()) {
        const std::optional<std::size_t> got =
            reader.read(std::span<double>(units + taken, count - taken), trouble);
        if (!got && reader.interrupted()) {
            // Short of the count with the stop asked for: the run ends as interrupted.
            trouble.clear();
            break;
        }
        if (!got || *got == 0) {
            break;
        }
        const std::size_t good = wordsOfUnits(units + taken, words + taken, *got, bits,
                                              seen + taken, reader.label(), trouble);
        if (good != *got) {
            return taken + good;
        }
        taken += *got;
    }
    seen += taken;
    return taken;
}

CallableSource::CallableSource(UnitFiller filler, int bits, std::string label)
    : filler(std::move(filler)), bits(std::clamp(bits, 1, 32)), label(std::move(label)) {}

std::size_t CallableSource::fill(double* units, std::uint32_t* words, std::size_t count) {
    std::size_t taken = 0;
    while (taken < count && trouble.empty()) {
        const std::size_t asked = count - taken;
        const std::size_t got = filler(std::span<double>(units + taken, asked));
        if (got > asked) {
            trouble = label + ": " + std::to_string(got) + " values given where " +
                      std::to_string(asked) + " were asked";
            break;
        }
        if (got == 0) {
            break;
        }
        const std::size_t good =
            wordsOfUnits(units + taken, words + taken, got, bits, seen + taken, label, trouble);
        taken += good;
    }
    seen += taken;
    return taken;
}

SourceTheory theoryOf(const IntegerLcg& lcg) {
    SourceTheory theory;
    theory.cycle = exactCycle(FactoredModulus::of(lcg.modulus()), toWide(lcg.seed()),
                              toWide(lcg.multiplier()), toWide(lcg.increment()))
                       .length;
    const ExactAnalysis analysis = analyzeExact(lcg.modulus(), toWide(lcg.multiplier()),
                                                toWide(lcg.increment()), toWide(lcg.seed()), 4);
    if (analysis.spectral) {
        for (const SpectralRow& row : analysis.spectral->dimensions) {
            theory.lattice.push_back({row.spacing, row.normalized});
        }
    }
    return theory;
}

BatterySource generatorBatterySource(const AnyGenerator& generator) {
    if (generator.family() != nullptr) {
        return familyBatterySource(generator);
    }
    BatterySource source;
    source.label.description =
        generator.describe() + " (" + arithmeticName(generator.arithmetic()) + " arithmetic)";
    source.label.generator = generator;
    if (const IntegerLcg* lcg = generator.integer()) {
        source.theory = theoryOf(*lcg);
        // The source takes at most 2^127: no step comes near it.
        const WideInt most = WideInt(1) << 127;
        const WideInt& cycle = *source.theory.cycle;
        source.values =
            std::make_unique<GeneratorSource>(*lcg, toUInt128(cycle < most ? cycle : most));
    } else {
        source.values = std::make_unique<DialogSource>(generator);
    }
    return source;
}

BatterySource inputBatterySource(ValueReader& reader, InputFormat format, int column) {
    BatterySource source;
    source.values = std::make_unique<InputSource>(reader, format);
    source.label.description = reader.label();
    source.label.format = format;
    source.label.column = column;
    return source;
}

BatterySource callableBatterySource(UnitFiller filler, int bits, std::string label) {
    BatterySource source;
    source.label.description = label;
    source.values = std::make_unique<CallableSource>(std::move(filler), bits, std::move(label));
    return source;
}

}  // namespace pellucine
