#include "theory/analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "engine/integerlcg.h"
#include "engine/numeric.h"
#include "engine/randomvariate.h"

namespace pellucine {

namespace {

using u64 = std::uint64_t;

// Beyond 2^53 a double no longer holds every whole number, so the dialog's arithmetic may
// round and the number theory would describe another generator.
constexpr u64 kExactBound = u64{1} << 53;

SpectralFigures spectralFigures(const WideSpectralReport& report) {
    SpectralFigures figures;
    figures.figureOfMerit = report.figureOfMerit;
    figures.verdict = report.verdict;
    for (const WideSpectralDimension& d : report.dimensions) {
        SpectralRow row;
        row.dimension = d.dimension;
        row.nuSquared = d.nuSquared;
        row.vector = d.vector;
        row.spacing = d.spacing;
        row.hyperplanes = d.hyperplanes;
        row.normalized = d.normalized;
        row.mu = d.mu;
        figures.dimensions.push_back(row);
    }
    return figures;
}

}  // namespace

void renormalize(SpectralFigures& figures, const WideInt& modulus, Normalization normalization) {
    figures.normalization = normalization;
    figures.figureOfMerit = std::numeric_limits<double>::infinity();
    for (SpectralRow& row : figures.dimensions) {
        row.normalized = normalizedFigure(row.nuSquared, modulus, row.dimension, normalization);
        figures.figureOfMerit = std::min(figures.figureOfMerit, row.normalized);
    }
}

namespace {

bool isWhole(double value) {
    return std::isfinite(value) && std::trunc(value) == value;
}

// A whole, non-negative value below 2^63.
std::optional<u64> wholeValue(double value) {
    if (!isWhole(value) || value < 0) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> whole = truncToInt64(value);
    return whole ? std::optional<u64>(static_cast<u64>(*whole)) : std::nullopt;
}

struct Constants {
    u64 m = 0;
    u64 a = 0;
    u64 c = 0;
};

// M, A and C when the dialog's generator is exactly the map Z -> (A*Z + C) mod M on
// 0 .. M-1; otherwise the reason why not.
std::optional<Constants> exactConstants(double M, double A, double C, std::string& reason) {
    struct Field {
        const char* name;
        double value;
        double least;
    };
    for (const Field field : {Field{"M", M, 1}, Field{"A", A, 0}, Field{"C", C, 0}}) {
        if (!isWhole(field.value)) {
            reason = std::string(field.name) + " is not a whole number";
            return std::nullopt;
        }
        if (field.value < field.least) {
            reason = std::string(field.name) + (field.least == 0 ? " is negative" : " is below 1");
            return std::nullopt;
        }
    }
    const std::optional<u64> m = wholeValue(M);
    const std::optional<u64> a = wholeValue(A);
    const std::optional<u64> c = wholeValue(C);
    if (!m || !a || !c || *m > kExactBound ||
        static_cast<unsigned __int128>(*a) * (*m - 1) + *c > kExactBound) {
        reason =
            "M or A*(M - 1) + C exceeds 2^53, beyond which the generator's double "
            "arithmetic rounds";
        return std::nullopt;
    }
    return Constants{*m, *a, *c};
}

}  // namespace

ExactAnalysis analyzeExact(const WideInt& m, const WideInt& a, const WideInt& c,
                           const std::optional<WideInt>& start, int dimensions) {
    return analyzeExact(FactoredModulus::of(m), a, c, start, dimensions);
}

ExactAnalysis analyzeExact(FactoredModulus factors, const WideInt& a, const WideInt& c,
                           const std::optional<WideInt>& start, int dimensions) {
    ExactAnalysis analysis;
    analysis.factors = std::move(factors);
    const WideInt& m = analysis.factors.m;
    analysis.m = m;
    analysis.a = a % m;
    analysis.c = c % m;
    analysis.fullPeriod = fullPeriodVerdict(analysis.factors, analysis.a, analysis.c);
    if (analysis.c == 0 && m > 1) {
        analysis.multiplicative = multiplicativeFigures(analysis.factors, analysis.a);
    }
    analysis.lattice = OwnLattice{1, m, analysis.a, analysis.c, 0};
    if (start) {
        analysis.start = *start % m;
        analysis.cycle = exactCycle(analysis.factors, *analysis.start, analysis.a, analysis.c);
        IntegerLcg onCycle(m, analysis.a, analysis.c, *analysis.start);
        onCycle.skip(analysis.cycle->tail);
        analysis.lattice = ownLattice(m, analysis.a, analysis.c, toWide(onCycle.state()));
        GeneratorVerdict& verdict = analysis.verdict.emplace();
        verdict.increment = analysis.c != 0;
        verdict.cycle = analysis.cycle->length;
        verdict.bestPeriod = analysis.multiplicative ? analysis.multiplicative->carmichael : m;
        verdict.shortCycle = verdict.cycle < verdict.bestPeriod;
        if (analysis.multiplicative) {
            // From the cycle itself: a seed sharing a factor with M may lose only a part of
            // M that the longest order does not need.
            analysis.seedReachesBest = !verdict.shortCycle;
        }
        analysis.lowBits = lowBitPeriods(m, analysis.a, analysis.c, *analysis.start);
    }
    const OwnLattice& own = analysis.lattice;
    if (own.modulus <= kLargestLineModulus) {
        analysis.pairLines =
            spectralFigure(static_cast<u64>(own.modulus), static_cast<u64>(own.multiplier),
                           static_cast<u64>(own.increment));
    }
    if (own.modulus >= 2) {
        analysis.spectral =
            spectralFigures(spectralTestWide(own.modulus, own.multiplier, dimensions));
    }
    return analysis;
}

DialogAnalysis analyzeDialog(double Zo, double M, double A, double C, int dimensions,
                             bool withTheory, std::uint64_t searchBound) {
    DialogAnalysis analysis;
    analysis.Zo = Zo;
    analysis.M = M;
    analysis.A = A;
    analysis.C = C;
    const RandomVariate generator(Zo, M, A, C);
    if (generator.advanceStatus() != AdvanceStatus::Defined) {
        analysis.refused = true;
        return analysis;
    }
    const std::optional<Constants> k =
        withTheory ? exactConstants(M, A, C, analysis.reason) : std::nullopt;
    if (k) {
        std::optional<WideInt> start;
        const std::optional<u64> seed = wholeValue(Zo);
        if (seed && *seed < k->m) {
            start = *seed;
        } else {
            RandomVariate first = generator;
            const double state = first.next();
            // In the exact domain every advance gives a whole state.
            if (const std::optional<u64> whole = wholeValue(state)) {
                start = *whole;
                analysis.notStates = 1;
            } else {
                char text[32];
                std::snprintf(text, sizeof text, "%.17g", state);
                analysis.reason =
                    std::string("the first advance from Zo gives the negative state ") + text;
            }
        }
        analysis.exact = analyzeExact(k->m, k->a, k->c, start, dimensions);
        if (const std::optional<WideCycleFigures>& cycle = analysis.exact->cycle) {
            // Below 2^53 here.
            analysis.tail = static_cast<u64>(cycle->tail) + analysis.notStates;
            analysis.cycle = static_cast<u64>(cycle->length);
            return analysis;
        }
    }
    const CycleSearch search = searchCycle(generator, searchBound);
    if (search.found) {
        analysis.tail = search.tail;
        analysis.cycle = search.length;
    }
    return analysis;
}

Analysis analyzeGenerator(const AnyGenerator& generator, int dimensions,
                          const std::optional<std::array<double, 4>>& besideDialog,
                          const FactoredModulus* factors) {
    Analysis analysis;
    analysis.arithmetic = generator.arithmetic();
    if (const IntegerLcg* lcg = generator.integer()) {
        const WideInt a = toWide(lcg->multiplier());
        const WideInt c = toWide(lcg->increment());
        const WideInt seed = toWide(lcg->seed());
        analysis.integer = factors != nullptr && factors->m == lcg->modulus()
                               ? analyzeExact(*factors, a, c, seed, dimensions)
                               : analyzeExact(lcg->modulus(), a, c, seed, dimensions);
        if (besideDialog) {
            const std::array<double, 4>& k = *besideDialog;
            analysis.dialog =
                analyzeDialog(k[0], k[1], k[2], k[3], dimensions, false, kBesideSearchBound);
        }
        return analysis;
    }
    const std::array<double, 4>& k = generator.dialogValues();
    analysis.dialog = analyzeDialog(k[0], k[1], k[2], k[3], dimensions);
    return analysis;
}

std::optional<WideInt> seedCycle(const AnyGenerator& generator) {
    if (const IntegerLcg* lcg = generator.integer()) {
        return exactCycle(FactoredModulus::of(lcg->modulus()), toWide(lcg->seed()),
                          toWide(lcg->multiplier()), toWide(lcg->increment()))
            .length;
    }
    const std::array<double, 4>& k = generator.dialogValues();
    std::string reason;
    const std::optional<Constants> constants = exactConstants(k[1], k[2], k[3], reason);
    if (!constants ||
        RandomVariate(k[0], k[1], k[2], k[3]).advanceStatus() != AdvanceStatus::Defined) {
        return std::nullopt;
    }
    // Any seed reaches a state within one advance; its cycle is the state's.
    RandomVariate first(k[0], k[1], k[2], k[3]);
    const double state = first.next();
    const std::optional<u64> whole = wholeValue(state);
    if (!whole) {
        return std::nullopt;
    }
    return exactCycle(FactoredModulus::of(constants->m), *whole, constants->a, constants->c).length;
}

}  // namespace pellucine
