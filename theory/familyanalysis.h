#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/generatorfamily.h"
#include "engine/wideint.h"
#include "theory/analysis.h"
#include "theory/mrglattice.h"
#include "theory/mrgperiod.h"
#include "theory/normalization.h"
#include "theory/projections.h"

namespace pellucine {

// The theory of the generator families beside the LCG, from plain values: a multiple
// recursive generator, a combination of them and a multiply-with-carry generator. Start here.

// The components of a definition as the theory takes them.
std::vector<MrgCoefficients> componentCoefficients(const FamilyDefinition& definition);

// A combination's lattice is that of one MRG: u'_n = sum sign_j*x_j,n/m_j mod 1 is x_n/m for
// m = m_1*...*m_J and a_i = a_j,i mod m_j (by the Chinese remainder theorem), for moduli
// pairwise coprime, whatever the signs. Components of lower order take zero coefficients up
// to the highest. std::invalid_argument where the moduli share a factor or m reaches
// kLargestMrgLatticeModulus.
MrgCoefficients combinedEquivalent(const std::vector<MrgCoefficients>& components);

// The most |u_n - u'_n| (as a distance mod 1) between a combination's output and its
// equivalent MRG's. Difference with reduction R and factor v (1/(R + 1) without a norm):
// R*|v - 1/m_1| + J*|R - m_1|/m_1 + sum over j >= 2 of |m_1 - m_j|/m_1; UnitSum: the J
// roundings of its doubles, J*2^-53.
double combinedDifferenceBound(const FamilyDefinition& definition);

struct FamilyRequest {
    FamilyDefinition definition;     // sound, as definitionProblem() says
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

// "maximal", "not maximal", "undetermined", "modulus not prime".
std::string_view periodVerdictName(PeriodVerdict verdict);

}  // namespace pellucine
