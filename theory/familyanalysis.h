#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/wideint.h"
#include "theory/analysis.h"
#include "theory/mrglattice.h"
#include "theory/mrgperiod.h"
#include "theory/normalization.h"
#include "theory/projections.h"

namespace pellucine {

// The theory of the generator families beside the LCG, from plain values: a multiple
// recursive generator, a combination of them and a multiply-with-carry generator. Start here.

enum class FamilyKind { Mrg, Combined, Mwc };

// How a combination's output is formed from its components' states x_j.
enum class CombinedOutput {
    SumModOne,   // u = (delta_1*x_1/m_1 + ... + delta_J*x_J/m_J) mod 1, exactly
    Difference,  // z = (delta_1*x_1 + ... ) mod m_1, u = z/(m_1 + 1), z = 0 as m_1/(m_1 + 1)
};

// The combination's lattice is that of one MRG: u'_n = sum delta_j*x_j,n/m_j mod 1 is x_n/m
// for m = m_1*...*m_J and a_i = a_j,i mod m_j (by the Chinese remainder theorem), for moduli
// pairwise coprime and each delta_j a unit mod m_j, whatever the deltas. Components of lower
// order take zero coefficients up to the highest. std::invalid_argument where the moduli share
// a factor or m reaches kLargestMrgLatticeModulus.
MrgCoefficients combinedEquivalent(const std::vector<MrgCoefficients>& components);

// The most |u_n - u'_n| (as a distance mod 1) between a combination's output and its
// equivalent MRG's: 0 for SumModOne, 1/(m_1 + 1) + sum over j >= 2 of
// |delta_j|*|m_1 - m_j|/m_1 for Difference.
double combinedDifferenceBound(const std::vector<MrgCoefficients>& components,
                               const std::vector<int>& deltas, CombinedOutput output);

// A multiply-with-carry generator of lag r, multiplier a and base b is the LCG of
// modulus a*b^r - 1 and multiplier b^-1 mod it, with no increment.
struct MwcEquivalent {
    WideInt m;
    WideInt multiplier;
};

// For a >= 1, r in 1 .. 64, b >= 2 with a*b^r - 1 in [2, 2^128] and b coprime to it;
// std::invalid_argument otherwise.
MwcEquivalent mwcEquivalent(const WideInt& a, int lag, const WideInt& base);

struct FamilyRequest {
    FamilyKind kind = FamilyKind::Mrg;
    std::vector<MrgCoefficients> components;  // one for Mrg; J for Combined
    std::vector<int> deltas;                  // Combined: the signs, one per component
    CombinedOutput output = CombinedOutput::SumModOne;
    WideInt mwcMultiplier = 0;  // Mwc: a, lag and base
    int lag = 1;
    WideInt base = WideInt(1) << 32;
    int dimensions = kSpectralMost;  // t = 2 .. dimensions, 2 to 32
    Normalization normalization = Normalization::Best;
    std::optional<std::vector<int>> projections;  // a criterion's bounds, checked
    PeriodBound bound;
};

struct FamilyAnalysis {
    FamilyKind kind = FamilyKind::Mrg;
    std::vector<MrgPeriod> components;  // Mrg and Combined: each component's period
    // Every non-zero state's (each component's, for a combination), where known.
    std::optional<BigInt> period;
    PeriodVerdict verdict = PeriodVerdict::Undetermined;  // every component's at best
    std::string periodText;
    std::optional<MrgCoefficients> equivalent;  // Combined: the lattice's MRG
    std::optional<double> differenceBound;      // Combined: as combinedDifferenceBound
    std::optional<MwcEquivalent> lcg;           // Mwc
    std::optional<ExactAnalysis> lcgAnalysis;   // Mwc: the equivalent LCG's number theory
    std::optional<SpectralFigures> spectral;    // where the lattice applies
    std::optional<std::string> latticeRefused;  // otherwise, why
    std::optional<MeritCriterion> criterion;    // asked
    std::optional<MeritReport> projections;     // asked, where the lattice applies
};

// The whole analysis; std::invalid_argument for values out of range, saying which.
// Safe on several threads at once.
FamilyAnalysis analyzeFamily(const FamilyRequest& request);

std::string_view familyName(FamilyKind kind);
std::string_view periodVerdictName(PeriodVerdict verdict);

}  // namespace pellucine
