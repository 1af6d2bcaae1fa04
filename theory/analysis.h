#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/anygenerator.h"
#include "engine/wideint.h"
#include "theory/cycles.h"
#include "theory/factoring.h"
#include "theory/lowbits.h"
#include "theory/multiplicative.h"
#include "theory/ownlattice.h"
#include "theory/spectral.h"

namespace pellucine {

// Everything worked out about a generator without running it where its arithmetic is
// exact integer arithmetic, and by running it where it is not.

// Advances the search for a cycle may take.
inline constexpr std::uint64_t kSearchBound = 10000000;
// The same for the dialog's cycle beside the exact figures, which must not cost more than
// the figures themselves.
inline constexpr std::uint64_t kBesideSearchBound = std::uint64_t{1} << 20;

// The largest own modulus M' whose lines of pairs are counted.
inline constexpr std::uint64_t kLargestLineModulus = kLargestSpectralModulus;

// One dimension of the spectral test, with integers of any width.
struct SpectralRow {
    int dimension = 0;
    WideInt nuSquared;
    std::vector<__int128> vector;  // its last non-zero entry positive
    double spacing = 0;            // 1/nu_t
    WideInt hyperplanes;           // |s_1| + ... + |s_t|
    double normalized = 0;         // S_t, with the own modulus M'
    std::optional<double> mu;      // t <= 6, with M'
};

struct SpectralFigures {
    std::vector<SpectralRow> dimensions;  // t = 2 .. the highest asked
    double figureOfMerit = 0;             // the least S_t
    SpectralVerdict verdict;
    Normalization normalization = Normalization::Best;  // of S_t
};

// S_t and the figure of merit again under another normalisation, with the modulus M'.
void renormalize(SpectralFigures& figures, const WideInt& modulus, Normalization normalization);

// The overall verdict on the generator, which a short cycle fails before any lattice.
struct GeneratorVerdict {
    bool shortCycle = false;  // the seed's cycle is below the best period for its kind
    WideInt cycle;
    WideInt bestPeriod;  // M with an increment, lambda(M) without
    bool increment = true;
};

// Number theory on Z <- (A*Z + C) mod M from a state.
struct ExactAnalysis {
    WideInt m;
    WideInt a;                     // mod M
    WideInt c;                     // mod M
    std::optional<WideInt> start;  // the state the figures start from, below M, if known
    FactoredModulus factors;
    std::optional<WideCycleFigures> cycle;  // from start
    WideFullPeriodVerdict fullPeriod;
    std::optional<WideMultiplicativeFigures> multiplicative;  // C = 0 mod M and M > 1
    // With those and a start: whether the start's cycle is lambda(M).
    std::optional<bool> seedReachesBest;
    OwnLattice lattice;  // of the start's cycle; without a start the lattice of M
    std::optional<SpectralFigure> pairLines;  // M' up to kLargestLineModulus
    std::optional<SpectralFigures> spectral;  // M' of at least 2
    std::optional<GeneratorVerdict> verdict;  // with a start
    std::optional<LowBits> lowBits;           // with a start, where M is even
};

// m in [1, 2^128], a, c and start taken mod m, dimensions in 2 .. 32.
ExactAnalysis analyzeExact(const WideInt& m, const WideInt& a, const WideInt& c,
                           const std::optional<WideInt>& start, int dimensions);

// The same from M's factors (FactoredModulus::of(M)), for a caller that meets M again.
ExactAnalysis analyzeExact(FactoredModulus m, const WideInt& a, const WideInt& c,
                           const std::optional<WideInt>& start, int dimensions);

// The dialog's own arithmetic on double constants.
struct DialogAnalysis {
    double Zo = 0;
    double M = 0;
    double A = 0;
    double C = 0;
    bool refused = false;  // it cannot advance from Zo (no modulus, sums beyond 64 bits)
    // Where its advance is exact integer arithmetic: the number theory from the first state.
    std::optional<ExactAnalysis> exact;
    std::uint64_t notStates = 0;        // 1 when Zo is not one of the states 0 .. M-1
    std::string reason;                 // otherwise, why the number theory does not apply
    std::optional<std::uint64_t> tail;  // unknown when the search reaches its bound
    std::optional<std::uint64_t> cycle;
};

// withTheory false skips the number theory and only searches, within searchBound advances
// (for a comparison).
DialogAnalysis analyzeDialog(double Zo, double M, double A, double C, int dimensions,
                             bool withTheory = true, std::uint64_t searchBound = kSearchBound);

struct Analysis {
    Arithmetic arithmetic = Arithmetic::Integer;
    std::optional<ExactAnalysis> integer;  // the integer arithmetic's figures
    std::optional<DialogAnalysis> dialog;  // the dialog's, or beside the integer ones
    // The exact figures of either arithmetic, if any.
    const ExactAnalysis* exact() const {
        return integer ? &*integer : dialog && dialog->exact ? &*dialog->exact : nullptr;
    }
};

// The analysis of the generator from its seed. For the integer arithmetic, besideDialog
// gives the dialog's constants for the same texts where its doubles run another
// generator; their cycle is then searched beside. factors, where given and of the integer
// arithmetic's M, spare factoring M.
Analysis analyzeGenerator(const AnyGenerator& generator, int dimensions,
                          const std::optional<std::array<double, 4>>& besideDialog,
                          const FactoredModulus* factors = nullptr);

// The cycle the generator's stream from its seed falls onto, where the number theory
// applies (always in the integer arithmetic); nullopt elsewhere.
std::optional<WideInt> seedCycle(const AnyGenerator& generator);

}  // namespace pellucine
