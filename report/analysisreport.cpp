/*
 * Turns a finished analysis of a congruential generator into the words and the JSON that a user
 * sees, computing little beyond distances, counts and formatting. Text goes from analysisText
 * through printFigures, which picks one of three routes (exact integers, the dialog's arithmetic
 * with an exact cycle, or a cycle search) and hands any number theory to printExact. JSON goes
 * from analysisJson or analysisLineJson through figuresJson to exactJson. Both paths share the
 * helpers that word verdicts, so a sentence changed there changes in both outputs. Optional
 * figures steer the flow: a missing one becomes a "does not apply" line, a skipped section or a
 * JSON null, and several printers read one unchecked because their caller has tested it.
 */
#include "report/analysisreport.h"

#include <boost/multiprecision/integer.hpp>

#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "battery/schedule.h"
#include "battery/source.h"
#include "report/exactjson.h"
#include "report/projectionsreport.h"
#include "report/text.h"
#include "run/samplerun.h"

namespace pellucine {

namespace {

using Json = nlohmann::ordered_json;

// formatNumber fills the buffer and returns the length, which is all the string constructor needs,
// so no terminating zero is relied on.
std::string decimal(double value) {
    char text[kMaxNumberChars];
    return std::string(text, formatNumber(text, value));
}

std::string text(const WideInt& value) {
    return toDecimal(value);
}

// The magnitude is taken in unsigned arithmetic, because negating the least __int128, -2^127,
// would overflow. For -5 the cast gives 2^128 - 5, and 0 minus that wraps to 5; the sign is put
// back in front afterwards.
std::string signedText(__int128 value) {
    const auto magnitude = value < 0 ? 0 - static_cast<unsigned __int128>(value)
                                     : static_cast<unsigned __int128>(value);
    std::string digits = toDecimal(magnitude);
    if (value < 0) {
        digits.insert(digits.begin(), '-');
    }
    return digits;
}

// Factors appear in the order they are stored, exponents only above 1: 12 held as 2^2 and 3 gives
// "M = 2^2 * 3". An empty list stands for M = 1, and a lone factor with exponent 1 is worded as a
// prime instead.
std::string factorText(const FactoredModulus& m) {
    const std::vector<WidePrimePower>& factors = m.factors;
    if (factors.size() == 1 && factors[0].exponent == 1) {
        return "M is prime";
    }
    std::string result = "M =";
    for (std::size_t i = 0; i < factors.size(); ++i) {
        result += i == 0 ? " " : " * ";
        result += text(factors[i].prime);
        if (factors[i].exponent > 1) {
            result += '^';
            result += std::to_string(factors[i].exponent);
        }
    }
    return factors.empty() ? result + " 1" : result;
}

// The ways the full-period conditions fail, in words.
std::vector<std::string> fullPeriodFailures(const ExactAnalysis& k) {
    const WideFullPeriodVerdict& verdict = k.fullPeriod;
    std::vector<std::string> failures;
    // With C = 0 the shared factor is M itself, so the sentence names that cause rather than the
    // number. For M = 1 the factor is 1 and nothing is reported.
    if (verdict.sharedFactor != 1) {
        failures.push_back(k.c == 0 ? std::string("C = 0 mod M, not coprime to M")
                                    : "C and M share the factor " + text(verdict.sharedFactor));
    }
    for (const WideInt& p : verdict.primesMissing) {
        failures.push_back(text(p) + " divides M but not A - 1");
    }
    // Needed beside the primes: for M = 8 and A = 3 the only prime, 2, divides A - 1 = 2, yet 4
    // does not.
    if (verdict.fourMissing) {
        failures.push_back("4 divides M but not A - 1");
    }
    return failures;
}

// Without an increment the conditions cannot hold; the multiplicative verdict takes over.
bool incrementConditionsApply(const ExactAnalysis& k) {
    return !k.multiplicative;
}

// The multiplicative case is tested first, since there the increment conditions say nothing
// useful. Otherwise the answer is the long "yes" or a "no" with every failure joined to it: M = 9,
// A = 3, C = 3 reads "no; C and M share the factor 3; 3 divides M but not A - 1".
std::string verdictText(const ExactAnalysis& k) {
    if (!incrementConditionsApply(k)) {
        return "does not apply: with C = 0 mod M the state 0 stays 0, so the increment "
               "conditions cannot hold; see the multiplicative case for the best period without "
               "one";
    }
    if (k.fullPeriod.full()) {
        return "yes (C and M are coprime, every prime factor of M divides A - 1, and 4 divides "
               "A - 1 where 4 divides M): from every seed the stream runs through all M states";
    }
    std::string result = "no";
    for (const std::string& failure : fullPeriodFailures(k)) {
        result += "; " + failure;
    }
    return result;
}

// Coefficients 1 and -1 leave only the variable and its sign: 1 gives "U", -1 gives "-U", 3 gives
// "3*U". A zero would come out as "0*U", so planeEquation drops zeros before calling.
std::string term(__int128 coefficient, const char* variable) {
    if (coefficient == 1) {
        return variable;
    }
    if (coefficient == -1) {
        return std::string("-") + variable;
    }
    return signedText(coefficient) + "*" + variable;
}

// s_1*x + s_2*y + ... in the given variable names, zero terms left out.
}  // namespace

// names must hold at least as many entries as s, since both are read at the same index. A vector
// of zeros gives an empty string. Unlike the helpers around it, this function stands outside the
// unnamed namespace and so can be linked from other source files.
std::string planeEquation(const std::vector<__int128>& s, const std::vector<const char*>& names) {
    std::string result;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == 0) {
            continue;
        }
        std::string part = term(s[i], names[i]);
        if (result.empty()) {
            // The first term keeps its own sign; a later negative one has its minus moved into the
            // separator. So (3, -1) in U and V reads "3*U - V", not "3*U + -V".
            result = part;
        } else if (part[0] == '-') {
            result += " - " + part.substr(1);
        } else {
            result += " + " + part;
        }
    }
    return result;
}

namespace {

// Six significant digits in %g form, at most about 13 characters with sign and exponent, fit the
// 32 bytes with room to spare.
std::string general(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    return buffer;
}

std::string vectorText(const std::vector<__int128>& s) {
    std::string result = "(";
    for (std::size_t i = 0; i < s.size(); ++i) {
        result += (i == 0 ? "" : ", ") + signedText(s[i]);
    }
    return result + ")";
}

// The enumerator's number is the index, so the names must stand in the order of SpectralGrade, and
// a new grade needs its name here. Text and JSON both use these words.
const char* gradeName(SpectralGrade grade) {
    constexpr const char* kNames[] = {"passes", "passes with reservations", "fails"};
    return kNames[static_cast<int>(grade)];
}

// Worded from the dimension the verdict names, except for a pass, which names only the range. A mu
// of 0.05 in dimension 4 with the middle grade begins "passes with reservations: mu_4 = 0.05 is
// below 0.1".
std::string spectralVerdictText(const SpectralFigures& report) {
    const SpectralVerdict& verdict = report.verdict;
    const std::string range = "t = 2 to " + std::to_string(verdict.lastJudged);
    if (verdict.grade == SpectralGrade::Passes) {
        return "passes: mu_t >= 0.1 for " + range;
    }
    // Rows must start at dimension kSpectralLeast and rise by one without gaps, as the index is
    // just the difference. The row's mu is then read without a check, so a verdict short of a pass
    // must name a dimension that has one.
    const std::size_t index = static_cast<std::size_t>(verdict.dimension - kSpectralLeast);
    const std::string mu =
        "mu_" + std::to_string(verdict.dimension) + " = " + general(*report.dimensions[index].mu);
    if (verdict.grade == SpectralGrade::PassesWithReservations) {
        return "passes with reservations: " + mu + " is below 0.1, though mu_t >= 0.01 for " +
               range;
    }
    return "fails in " + std::to_string(verdict.dimension) + " dimensions: " + mu +
           " is below 0.01";
}

// "M" where the points fill the lattice of M, "M'" where they fill a coarser one.
std::string latticeModulusName(const ExactAnalysis& k) {
    return k.lattice.sharedFactor == 1 ? "M" : "M'";
}

// Prints nothing when the points already fill the lattice of M. For M = 16, A = 5, C = 4 from Z =
// 0 the cycle is 0, 4, 8, 12, and gcd(16, 4*Z + 4) is 4 at each of them: M' = 16/4 = 4 and A mod
// M' = 1. The later sections then say M' through latticeModulusName.
void printLattice(std::ostream& out, const ExactAnalysis& k) {
    const OwnLattice& own = k.lattice;
    if (own.sharedFactor == 1) {
        return;
    }
    out << "Lattice: M' = M/" << text(own.sharedFactor) << " = " << text(own.modulus)
        << ", the modulus of the figures below\n  Every state Z of the cycle has "
           "gcd(M, (A - 1)*Z + C) = "
        << text(own.sharedFactor) << ", so its points lie on a lattice of\n  " << text(own.modulus)
        << " points, not of M = " << text(k.m)
        << "; the figures use M' and A mod M' = " << text(own.multiplier) << ".\n";
}

// The line figure for pairs and the test over several dimensions are independent parts: the first
// is printed if present, even when the second turns out not to apply.
void printSpectral(std::ostream& out, const ExactAnalysis& k) {
    const std::string modulus = latticeModulusName(k);
    if (const std::optional<SpectralFigure>& pair = k.pairLines) {
        // Neighbouring lines n1*U + n2*V = integer lie one over the length of (n1, n2) apart, so a
        // squared length of 25 gives a distance of 0.2.
        const double distance = 1 / std::sqrt(static_cast<double>(pair->normSquared));
        const std::string norm = toDecimal(static_cast<UInt128>(pair->normSquared));
        out << "Spectral figure: " << plural(pair->lines, "line", "lines") << ", "
            << decimal(distance) << " apart\n";
        out << "  The pairs (U_k, U_k+1) = (Z, next Z)/M lie on the parallel lines "
            << planeEquation({pair->n1, pair->n2}, {"U", "V"}) << " = const, 1/sqrt(" << norm
            << ") apart, and " << pair->lines << " of those lines hold pairs;\n  (" << pair->n1
            << ", " << pair->n2
            << ") is a shortest vector of the lattice {(n1, n2): n1 + A*n2 = 0 mod " << modulus
            << "}, of length^2 " << norm << ".\n";
    }
    // This return must come before k.spectral is read, which happens below without a check. A
    // modulus of 1 has two causes, told apart by M: either M is 1, or the cycle is one state of a
    // larger M.
    if (k.lattice.modulus < 2) {
        out << "Spectral test: does not apply ("
            << (k.m == 1 ? "M = 1: a single state" : "the cycle is a single state") << ")\n";
        return;
    }
    const SpectralFigures& report = *k.spectral;
    const int last = report.dimensions.back().dimension;
    out << "Spectral test: t = 2 to " << last << "\n"
        << "   t              nu_t^2        1/nu_t   planes <=          S_t          mu_t  vector "
           "s\n";
    // The padding widths 4, 20, 14, 12, 13 and 14 line up with the heading above, so a column
    // changed in one place must change in the other. A dimension without a mu shows "-".
    for (const SpectralRow& figures : report.dimensions) {
        out << paddedLeft(std::to_string(figures.dimension), 4)
            << paddedLeft(text(figures.nuSquared), 20) << paddedLeft(general(figures.spacing), 14)
            << paddedLeft(text(figures.hyperplanes), 12)
            << paddedLeft(general(figures.normalized), 13)
            << paddedLeft(figures.mu ? general(*figures.mu) : "-", 14) << "  "
            << vectorText(figures.vector) << "\n";
    }
    out << "  The t-tuples (U_k, ..., U_k+t-1) lie on the parallel hyperplanes s.x = const, "
           "1/nu_t apart, and at\n  most |s_1| + ... + |s_t| of them hold points; s is a "
           "shortest non-zero vector with\n  s_1 + s_2*A + ... + s_t*A^(t-1) = 0 mod "
        << modulus
        << ", proven shortest by lattice reduction and enumeration,\n  nu_t^2 its squared length. "
           "S_t = nu_t / (gamma_t^(1/2) * "
        << modulus << "^(1/t))";
    // The bound S_t <= 1 holds only against the true Hermite constants, so it is claimed just for
    // that normalization and for rows ending at t = 8 or below.
    if (report.normalization == Normalization::Best && last <= 8) {
        out << " <= 1, gamma_t Hermite's constant.\n";
    } else {
        // Above t = 8 no lattice is proven densest, so a lattice may beat the constant's.
        out << ", gamma_t from\n  " << normalizationSource(report.normalization) << " ("
            << normalizationName(report.normalization)
            << "):\n  S_t may exceed 1 where no lattice is proven densest.\n";
    }
    out << "Figure of merit: M_" << last << " = " << general(report.figureOfMerit)
        << ", the least S_t\n";
    out << "Spectral verdict: " << spectralVerdictText(report) << "\n";
}

// A non-zero twoExponent marks M as a power of two, where being coprime to M is the same as being
// odd, so the plainer wording serves.
std::string seedsText(const WideMultiplicativeFigures& figures) {
    return figures.twoExponent != 0 ? "odd seeds" : "seeds coprime to M";
}

// The start state, as the report names it.
std::string startName(std::uint64_t notStates) {
    return notStates != 0 ? "the first state " : "Zo ";
}

// Call only when k.multiplicative is set, as it is read unchecked. notStates matters here only for
// the name of the start: non-zero means Zo itself is not a state, so the sentence speaks of the
// first state reached.
void printMultiplicative(std::ostream& out, const ExactAnalysis& k, std::uint64_t notStates) {
    const WideMultiplicativeFigures& figures = *k.multiplicative;
    out << "Multiplicative case: with C = 0 mod M the state 0 stays 0, so no stream runs "
           "through every state;\n  the best a generator without an increment reaches is the "
           "period lambda(M) = "
        << text(figures.carmichael)
        << ",\n  the largest order of any A mod M (Carmichael's function).\n";
    // No order means A and M have a common factor: powers of A then never return to 1 mod M. The
    // longest cycle is given in its place, and the sentence on coprime seeds further down is left
    // out.
    if (!figures.order) {
        out << "  A shares the factor " << text(boost::multiprecision::gcd(k.a, k.m))
            << " with M, so it has no order mod M: the longest cycle from any seed is "
            << text(figures.longestCycle) << ".\n";
    } else if (figures.reachesBest) {
        out << "  A has order " << text(*figures.order) << " mod M: the period "
            << text(figures.carmichael) << " is the best possible"
            << (figures.primitiveRoot ? ", and A is a primitive root mod M" : "") << ".\n";
    } else {
        out << "  A has order " << text(*figures.order) << " mod M, short of the best period "
            << text(figures.carmichael) << ".\n";
    }
    // The rule starts at 2^4 because for M = 8 the multiplier 7 also reaches the best period, 2.
    // Mod 16 the best is 2^(4-2) = 4: A = 3 has order 4, but A = 7 only order 2.
    if (figures.twoExponent >= 4) {
        out << "  For M = 2^" << figures.twoExponent << " the best period 2^"
            << figures.twoExponent - 2
            << " needs A = 3 or 5 mod 8 and an odd seed; here A = " << text(k.a % 8) << " mod 8.\n";
    }
    if (figures.order) {
        out << "  Every seed coprime to M has the period " << text(*figures.order) << "; ";
        if (k.start) {
            // A start that shares a factor with M may or may not lose period. With M = 10 and A =
            // 3, whose order is 4, the seed 5 stays at 5, while the seed 2 runs 2, 6, 8, 4 and
            // keeps the full 4.
            const bool coprime = boost::multiprecision::gcd(*k.start, k.m) == 1;
            const bool shorter = k.cycle && k.cycle->length < *figures.order;
            out << startName(notStates) << text(*k.start)
                << (coprime   ? " is one of them"
                    : shorter ? " is not: its stream has a shorter cycle"
                              : " is not, yet its stream has that period too");
        }
        out << ".\n";
    }
}

// states is the number of states the generator has, or empty where the cycle came from a search
// and no such count is given; the sentence then tells the states visited without comparing them to
// a total.
void printCycle(std::ostream& out, const WideInt& tail, const WideInt& length,
                const std::optional<WideInt>& states, std::uint64_t notStates) {
    out << "Tail: " << text(tail) << "\nCycle: " << text(length) << "\n";
    // Tail and cycle together count the distinct values from Zo on, and notStates takes out those
    // that are not states. With M = 16, a Zo outside 0 to 15, tail 1 and cycle 16, that is 1 + 16
    // - 1 = 16, so every state is visited; without the subtraction the count would be 17 and miss
    // the equality.
    const WideInt visited = tail + length - notStates;
    if (tail == 0) {
        out << "  Zo lies on a cycle of " << plural(length, "state", "states") << ": ";
    } else {
        out << "  From Zo the stream reaches its cycle of " << plural(length, "state", "states")
            << " after " << plural(tail, "advance", "advances") << ": ";
    }
    if (!states) {
        out << "it visits " << plural(visited, "state", "distinct states");
    } else if (visited == *states) {
        out << "every state is visited";
    } else {
        out << "only " << text(visited) << " of the " << text(*states)
            << " states are ever visited";
    }
    out << ", and a run of more than " << plural(length, "sample", "samples")
        << " repeats itself.\n";
}

// The overall verdict in words: a cycle short of the best period fails first.
std::optional<std::string> overallText(const ExactAnalysis& k) {
    if (!k.verdict) {
        return std::nullopt;
    }
    const GeneratorVerdict& verdict = *k.verdict;
    // The best period is M with an increment and lambda(M) without one, which is why the two
    // sentences differ. The spectral grade is not looked at here, so a good lattice cannot hide a
    // short cycle.
    if (verdict.shortCycle) {
        return verdict.increment
                   ? "fails: the cycle holds only " + text(verdict.cycle) + " of " +
                         text(verdict.bestPeriod) + " states"
                   : "fails: the cycle holds only " + plural(verdict.cycle, "state", "states") +
                         ", short of the best period lambda(M) = " + text(verdict.bestPeriod);
    }
    const std::string reach = verdict.increment ? std::string("the cycle holds all M states")
                                                : "the cycle reaches the best period lambda(M)";
    // A full cycle alone earns no "passes": the text says only what was reached and that the
    // lattice was not judged.
    if (!k.spectral) {
        return reach + "; the lattice is not judged";
    }
    const SpectralGrade grade = k.spectral->verdict.grade;
    return std::string(gradeName(grade)) + ": " + reach + ", and the spectral test " +
           gradeName(grade);
}

// For the case where the exact integer analysis leads the report and the dialog's result stands
// beside it. A refusal is told first, then an unfinished search. The tail is read on the strength
// of the cycle being there, so the two must be set together.
std::string dialogBesideText(const DialogAnalysis& dialog) {
    std::string line =
        "Dialog's arithmetic: another generator for these constants (its doubles round "
        "A*Z + C beyond 2^53): ";
    if (dialog.refused) {
        return line + "it refuses them, its sums beyond 64 bits";
    }
    if (!dialog.cycle) {
        return line + "tail and cycle unknown within " + std::to_string(kBesideSearchBound) +
               " advances";
    }
    return line + "tail " + std::to_string(*dialog.tail) + ", cycle " +
           std::to_string(*dialog.cycle);
}

// "1", "2", "2^5": a period 2^log2.
std::string powerText(int log2) {
    return log2 == 0 ? "1" : log2 == 1 ? "2" : "2^" + std::to_string(log2);
}

// "2^(j+1)", "2^j", "2^(j-2)": the period 2^(j + offset) of bit j.
std::string risingText(int offset) {
    if (offset == 0) {
        return "2^j";
    }
    return "2^(j" + std::string(offset > 0 ? "+" : "-") + std::to_string(std::abs(offset)) + ")";
}

// "bits 3 to 31: period 2^(j-1)", "bit 2: period 1 after 2 advances"; a rising run of two
// bits as two single bits.
std::vector<std::string> runTexts(const BitRun& run) {
    // The two calls pass runs with first equal to last, so this branch is not entered again and
    // each returns one text. A rising run of bits 1 to 2 with offset 1 becomes "bit 1: period 2^2"
    // and "bit 2: period 2^3".
    if (run.rising && run.last == run.first + 1) {
        return {runTexts({run.first, run.first, true, run.offset, run.tail})[0],
                runTexts({run.last, run.last, true, run.offset, run.tail})[0]};
    }
    const bool single = run.first == run.last;
    std::string result =
        single ? "bit " + std::to_string(run.first)
               : "bits " + std::to_string(run.first) + " to " + std::to_string(run.last);
    // offset has two meanings. In a run that does not rise it is the log2 of the common period; in
    // a rising run it is added to the bit's number, so bit 3 with offset -1 has the period 2^2,
    // and a longer run keeps j in the formula.
    result += ": period " + (!run.rising ? powerText(run.offset)
                             : single    ? powerText(run.first + run.offset)
                                         : risingText(run.offset));
    if (run.tail > 0) {
        result += " after " + plural(run.tail, "advance", "advances");
    }
    return {result};
}

// Where 2^e divides M, test and stream (u32) take the top bits of Z/M from each value; where
// M is 2^e they are bits of Z.
struct WordBits {
    int bits = 0;                 // floor(Z*2^bits/M), at the top of each 32-bit word
    std::vector<int> levelsKept;  // M = 2^e, per level: the top bits whose period reaches it
};

// Has a value exactly when k.lowBits does, which exactJson relies on. levelsKept stays empty
// unless M is a power of two; then it has one entry per element of kLevels in the same order, so
// readers may index both alike.
std::optional<WordBits> wordBits(const ExactAnalysis& k) {
    if (!k.lowBits) {
        return std::nullopt;
    }
    WordBits words;
    words.bits = uniformBitCount(k.m, 32);
    if (k.lowBits->wholeModulus) {
        for (const Level& level : kLevels) {
            words.levelsKept.push_back(topBitsWithPeriod(*k.lowBits, words.bits, level.values));
        }
    }
    return words;
}

// Finds the least power of two not below values: 1024 gives "2^10", and 1000 would be shown as
// 2^10 too. values must be at most 2^63, or the shift would reach the full width of 64 bits.
std::string levelValuesText(std::uint64_t values) {
    int log2 = 0;
    while ((std::uint64_t{1} << log2) < values) {
        ++log2;
    }
    return powerText(log2);
}

void printLowBits(std::ostream& out, const ExactAnalysis& k) {
    const std::optional<WordBits> words = wordBits(k);
    if (!words) {
        return;
    }
    const LowBits& low = *k.lowBits;
    const std::string e = std::to_string(low.twoPower);
    out << "Low-order bits: " << (low.wholeModulus ? "M = 2^" + e : "2^" + e + " divides M")
        << ", so bit j of Z (bit 0 the lowest" << (low.wholeModulus ? "" : ", j below " + e)
        << ") is the top bit of the generator\n  mod 2^(j+1) and repeats with a period of at "
           "most 2^(j+1); here ";
    // Empty for the first text and "; " from then on. It is kept across both loops because one run
    // can yield two texts.
    std::string separator;
    for (const BitRun& run : bitRuns(low)) {
        for (const std::string& text : runTexts(run)) {
            out << separator << text;
            separator = "; ";
        }
    }
    out << ".\n";
    const std::string top = std::to_string(words->bits);
    // For other moduli the scaled word mixes all of Z, so no single bit's period can be quoted.
    // Returning here also keeps the loop below from indexing levelsKept, which is empty in this
    // case.
    if (!low.wholeModulus) {
        out << "  Each value gives test, and stream --format u32, floor(Z*2^" << top
            << "/M): not bits of Z.\n";
        return;
    }
    // For M = 2^e, floor(Z*2^b/M) is Z shifted right by e - b, so the lowest bit kept has that
    // number: e = 48 with b = 32 keeps bits 16 to 47 of Z.
    const int lowest = low.twoPower - words->bits;
    out << "  Each value gives test, and stream --format u32, the top " << top
        << " bits of Z, the lowest Z's bit " << lowest << " (period "
        << powerText(low.bits[static_cast<std::size_t>(lowest)].periodLog2)
        << ");\n  of those, the top bits whose period reaches the values each level of test "
           "reads:";
    for (std::size_t i = 0; i < std::size(kLevels); ++i) {
        const int kept = words->levelsKept[i];
        out << (i == 0 ? " " : ", ") << kLevels[i].name << " ("
            << levelValuesText(kLevels[i].values) << ") "
            << (kept == 0             ? std::string("none")
                : kept == words->bits ? "all " + top
                                      : "the top " + std::to_string(kept));
    }
    out << ".\n";
}

// Shared by all routes that have number theory. k.cycle may be empty here, since the search route
// passes an analysis without one, so the sections called must test it before use. The overall
// verdict comes last and is skipped when there is none.
void printExact(std::ostream& out, const ExactAnalysis& k, std::uint64_t notStates) {
    out << "Full period: " << verdictText(k) << "\n";
    if (k.multiplicative) {
        printMultiplicative(out, k, notStates);
    }
    printLattice(out, k);
    printSpectral(out, k);
    printLowBits(out, k);
    if (const std::optional<std::string> overall = overallText(k)) {
        out << "Verdict: " << *overall << "\n";
    }
}

// The figures in words.
void printFigures(std::ostream& out, const AnyGenerator& generator, const Analysis& analysis) {
    // The order of the routes is the order of preference: exact integers, then the dialog's
    // arithmetic where theory gave the cycle, then the search. If analysis.integer is empty,
    // analysis.dialog must be set, because it is read unchecked.
    out << "Generator: " << generator.describe() << "\n";
    if (const std::optional<ExactAnalysis>& k = analysis.integer) {
        out << "Method: number theory on Z <- (" << text(k->a) << "*Z + " << text(k->c) << ") mod "
            << text(k->m) << " in exact integer arithmetic; " << factorText(k->factors) << "\n";
        if (analysis.dialog) {
            out << dialogBesideText(*analysis.dialog) << "\n";
        }
        printCycle(out, k->cycle->tail, k->cycle->length, k->m, 0);
        printExact(out, *k, 0);
        return;
    }
    const DialogAnalysis& dialog = *analysis.dialog;
    if (dialog.exact && dialog.exact->cycle) {
        const ExactAnalysis& k = *dialog.exact;
        out << "Method: number theory on Z <- (" << text(k.a) << "*Z + " << text(k.c) << ") mod "
            << text(k.m) << " (the dialog's arithmetic, exact here); " << factorText(k.factors)
            << "\n";
        if (dialog.notStates != 0) {
            out << "  Zo is not one of the states 0 to M - 1: its first advance leads to the "
                   "state "
                << text(*k.start) << ", and Zo is never seen again.\n";
        }
        // The dialog's own tail and cycle are used, as they count from Zo, which may lie outside
        // the states. notStates goes along so that printCycle can leave Zo out of the states
        // visited.
        printCycle(out, *dialog.tail, *dialog.cycle, k.m, dialog.notStates);
        printExact(out, k, dialog.notStates);
        return;
    }
    out << "Method: cycle detection (Brent) over the generator's own arithmetic, within "
        << kSearchBound << " advances; the number theory does not apply: " << dialog.reason << "\n";
    if (dialog.cycle) {
        printCycle(out, *dialog.tail, *dialog.cycle, std::nullopt, 0);
    } else {
        out << "Tail: unknown\nCycle: unknown\n  The search reached its bound of " << kSearchBound
            << " advances without finding the cycle.\n";
    }
    // An exact part that gets this far has no cycle of its own, or the route above would have
    // taken it. Its period conditions and lattice are still printed; without it, the reason stands
    // in their place.
    if (dialog.exact) {
        printExact(out, *dialog.exact, 0);
    } else {
        out << "Full period: does not apply (" << dialog.reason << ")\n";
        out << "Spectral figure: does not apply (" << dialog.reason << ")\n";
    }
}

template <typename T>
Json optionalJson(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json wide(const WideInt& value) {
    return exactInteger<Json>(value);
}

Json wideVector(const std::vector<__int128>& s) {
    Json list = Json::array();
    for (const __int128 x : s) {
        list.push_back(exactSigned<Json>(x));
    }
    return list;
}

// Fills in the keys that figuresJson has set to null, and touches only those whose figures exist,
// so the others stay null. The wording comes from the same helpers as the printed report.
void exactJson(Json& json, const ExactAnalysis& k, std::uint64_t notStates) {
    json["fullPeriod"] = {{"holds", k.fullPeriod.full()},
                          {"applies", incrementConditionsApply(k)},
                          {"failures", fullPeriodFailures(k)}};
    if (const std::optional<WideMultiplicativeFigures>& figures = k.multiplicative) {
        // Without an order, both the order and the seeds reaching it are null, as no seed's period
        // can be tied to an order that does not exist.
        json["multiplicative"] = {
            {"carmichael", wide(figures->carmichael)},
            {"totient", wide(figures->totient)},
            {"order", figures->order ? wide(*figures->order) : Json(nullptr)},
            {"longestCycle", wide(figures->longestCycle)},
            {"reachesBest", figures->reachesBest},
            {"primitiveRoot", figures->primitiveRoot},
            {"seedsReaching", figures->order ? Json(seedsText(*figures)) : Json(nullptr)},
            {"seedReaches", optionalJson(k.seedReachesBest)}};
    }
    (void)notStates;
    json["lattice"] = {{"modulus", wide(k.lattice.modulus)},
                       {"sharedFactor", wide(k.lattice.sharedFactor)},
                       {"multiplier", wide(k.lattice.multiplier)},
                       {"m", wide(k.m)},
                       {"why", k.lattice.sharedFactor == 1
                                   ? "the cycle's points fill the lattice of M"
                                   : "every state Z of the cycle has gcd(M, (A - 1)*Z + C) = " +
                                         text(k.lattice.sharedFactor) +
                                         ", so the points fill the lattice of M' = M/" +
                                         text(k.lattice.sharedFactor)}};
    if (const std::optional<SpectralFigure>& lines = k.pairLines) {
        json["pairLines"] = {{"vector", {lines->n1, lines->n2}},
                             {"normSquared", wide(toWide(lines->normSquared))},
                             {"lines", lines->lines}};
    }
    if (k.spectral) {
        Json spectral = Json::array();
        for (const SpectralRow& figures : k.spectral->dimensions) {
            spectral.push_back({{"dimension", figures.dimension},
                                {"nuSquared", wide(figures.nuSquared)},
                                {"vector", wideVector(figures.vector)},
                                {"spacing", figures.spacing},
                                {"hyperplanes", wide(figures.hyperplanes)},
                                {"normalized", figures.normalized},
                                {"mu", optionalJson(figures.mu)}});
        }
        json["spectral"] = std::move(spectral);
        json["figureOfMerit"] = k.spectral->figureOfMerit;
        json["normalization"] = {
            {"name", std::string(normalizationName(k.spectral->normalization))},
            {"source", std::string(normalizationSource(k.spectral->normalization))}};
        // Dimension 0 means that the verdict singles out no dimension, and it is written as null.
        const SpectralVerdict& verdict = k.spectral->verdict;
        json["verdict"] = {
            {"grade", gradeName(verdict.grade)},
            {"dimension", verdict.dimension != 0 ? Json(verdict.dimension) : Json(nullptr)},
            {"text", spectralVerdictText(*k.spectral)}};
    }
    if (const std::optional<LowBits>& low = k.lowBits) {
        Json bits = Json::array();
        // Periods are stored as log2 and written out as numbers: a periodLog2 of 5 becomes 32. The
        // shift is done in WideInt, so it is not held to 64 bits.
        for (std::size_t j = 0; j < low->bits.size(); ++j) {
            bits.push_back({{"bit", j},
                            {"period", wide(WideInt(1) << low->bits[j].periodLog2)},
                            {"tail", low->bits[j].tail}});
        }
        json["lowBits"] = {{"twoPower", low->twoPower},
                           {"wholeModulus", low->wholeModulus},
                           {"bits", std::move(bits)},
                           {"wordBits", nullptr},
                           {"levels", nullptr}};
        // Safe to read once lowBits is set, but used only for M = 2^e. For other moduli the word
        // is not made of bits of Z, so wordBits and levels keep the nulls given above.
        const std::optional<WordBits> words = wordBits(k);
        if (low->wholeModulus) {
            json["lowBits"]["wordBits"] = words->bits;
            Json levels = Json::array();
            for (std::size_t i = 0; i < std::size(kLevels); ++i) {
                levels.push_back({{"name", std::string(kLevels[i].name)},
                                  {"values", kLevels[i].values},
                                  {"topBits", words->levelsKept[i]}});
            }
            json["lowBits"]["levels"] = std::move(levels);
        }
    }
    if (const std::optional<std::string> overall = overallText(k)) {
        // Without the lattice's figures a full cycle is not yet a pass.
        const Json passes = k.verdict->shortCycle ? Json(false)
                            : k.spectral ? Json(k.spectral->verdict.grade != SpectralGrade::Fails)
                                         : Json(nullptr);
        json["overall"] = {{"passes", passes},
                           {"shortCycle", k.verdict->shortCycle},
                           {"bestPeriod", wide(k.verdict->bestPeriod)},
                           {"text", *overall}};
    }
}

// Every figure as one JSON object, after the fields json already holds.
Json figuresJson(const AnyGenerator& generator, const Analysis& analysis, Json json = {}) {
    // json comes by value and may already hold fields, which stay in front because ordered_json
    // keeps the order of insertion. Started empty, it becomes an object with the first key
    // assigned.
    json["generator"] = generatorJson<Json>(generator);
    json["arithmetic"] = arithmeticName(analysis.arithmetic);
    // Points at the analysis that supplied the cycle, or is null when the cycle came from a
    // search; method and reason follow from that alone. The theory's figures are fetched
    // separately below, since they can exist beside a searched cycle.
    const ExactAnalysis* k = analysis.integer ? &*analysis.integer
                             : analysis.dialog->exact && analysis.dialog->exact->cycle
                                 ? &*analysis.dialog->exact
                                 : nullptr;
    json["method"] = k != nullptr ? "exact" : "search";
    json["reason"] = k != nullptr ? Json(nullptr) : Json(analysis.dialog->reason);
    std::uint64_t notStates = 0;
    // With analysis.integer set, k points into it and its cycle must be present. Otherwise tail
    // and cycle come from the dialog, and are null if its search ended without finding them.
    if (analysis.integer) {
        json["tail"] = wide(k->cycle->tail);
        json["cycle"] = wide(k->cycle->length);
    } else {
        json["tail"] = optionalJson(analysis.dialog->tail);
        json["cycle"] = optionalJson(analysis.dialog->cycle);
        notStates = analysis.dialog->notStates;
    }
    json["dialog"] = nullptr;
    // Written only when both analyses exist; where the dialog's arithmetic is the main one, its
    // figures are already at the top level and this key stays null.
    if (analysis.integer && analysis.dialog) {
        const DialogAnalysis& dialog = *analysis.dialog;
        json["dialog"] = {{"differs", true},
                          {"refused", dialog.refused},
                          {"tail", optionalJson(dialog.tail)},
                          {"cycle", optionalJson(dialog.cycle)},
                          {"text", dialogBesideText(dialog)}};
    }
    // Setting the keys first fixes their place in the output and gives a reader a null to test
    // where the theory does not apply. It must run before exactJson, or it would wipe the figures.
    for (const char* key : {"fullPeriod", "multiplicative", "lattice", "pairLines", "spectral",
                            "figureOfMerit", "verdict", "lowBits", "overall"}) {
        json[key] = nullptr;
    }
    const ExactAnalysis* theory = analysis.exact();
    if (theory != nullptr) {
        exactJson(json, *theory, notStates);
    }
    return json;
}

}  // namespace

// Projections have three outcomes: their text, a line saying they do not apply when they were
// asked for but could not be had, or silence when nobody asked. The picture is described only if
// both the file and the picture are there.
std::string analysisText(const AnalysisReport& report, const std::optional<PictureFile>& file) {
    std::ostringstream out;
    printFigures(out, report.generator, report.analysis);
    if (report.projections) {
        out << projectionsText(*report.projections);
    } else if (report.projectionsAsked) {
        out << "Projections: do not apply (no lattice of at least two states)\n";
    }
    if (file && report.picture) {
        out << pictureText(*report.picture, *file);
    }
    return out.str();
}

// The picture key is written in every case, null without a file or picture. The projections key
// depends on the request: absent if not asked for, null if asked for but not applicable.
Json analysisJson(const AnalysisReport& report, const std::optional<PictureFile>& file) {
    Json json = figuresJson(report.generator, report.analysis);
    json["picture"] = file && report.picture ? pictureJson(*report.picture, *file) : Json(nullptr);
    if (report.projectionsAsked) {
        json["projections"] =
            report.projections ? projectionsJson(*report.projections) : Json(nullptr);
    }
    return json;
}

// One object per batch line, with the line number as its first field so results can be matched to
// their input. It follows the same rule for projections as analysisJson but has no picture key.
Json analysisLineJson(std::uint64_t line, const AnalysisReport& report) {
    // Filled in place: a batch line's tree is not copied again.
    Json json = figuresJson(report.generator, report.analysis, {{"line", line}});
    if (report.projectionsAsked) {
        json["projections"] =
            report.projections ? projectionsJson(*report.projections) : Json(nullptr);
    }
    return json;
}

// The braces hold two pairs that each begin with a string, which the JSON library reads as an
// object with the fields line and error, not as an array. It carries no figures, so a reader can
// tell it from a result by the error field.
Json analysisLineError(std::uint64_t line, const std::string& error) {
    return {{"line", line}, {"error", error}};
}

}  // namespace pellucine
