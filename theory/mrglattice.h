#pragma once

#include <optional>
#include <vector>

#include "engine/wideint.h"
#include "theory/analysis.h"
#include "theory/mrgperiod.h"
#include "theory/projections.h"

namespace pellucine {

// The spectral test of a multiple recursive generator of order k: the tuples
// (x_(n+i1-1), ..., x_(n+id-1)) over every state lie on the lattice whose dual is
//   {s in Z^d: s_1*C_i1 + ... + s_d*C_id = 0 mod m},
// C_j the vector of x_j's coefficients over the state (x_0, ..., x_(k-1)), worked out from the
// recurrence. Its points fill m^r cells of the unit cube, r the rank of those C_j mod m (k
// once d >= k), so S = nu / (gamma_d^(1/2) * m^(r/d)) and mu = V_d * nu^d / m^r. An LCG is
// the case k = 1. Moduli below 2^126, where the vectors' entries fit.

// a mod m in 0 .. m - 1, for a signed coefficient.
WideInt residue(const SignedWide& a, const WideInt& m);

// The inverse of x mod m, nullopt where they share a factor.
std::optional<WideInt> inverseMod(const WideInt& x, const WideInt& m);

// The largest modulus of the lattice figures.
inline const WideInt kLargestMrgLatticeModulus = WideInt(1) << 126;

// x_j = C_j . (x_0, ..., x_(k-1)) mod m for j = 0 .. count - 1; a_i taken mod m.
std::vector<std::vector<WideInt>> stateCoefficients(const MrgCoefficients& generator, int count);

struct MrgDualVector {
    WideInt nuSquared;           // exact, proven shortest
    std::vector<Int128> vector;  // its last non-zero entry positive
    int rank = 0;                // of the C_j: the points fill m^rank cells
};

// A shortest dual vector of the tuples at the ascending lags (1-based, d = 1 .. 32 of them,
// the largest at most kProjectionIndexMost), for m in [2, 2^126) and k in 1 .. 32, checked
// in exact arithmetic. std::invalid_argument out of range; std::domain_error where m is
// composite and the elimination meets no unit to pivot on.
MrgDualVector mrgDualVector(const MrgCoefficients& generator, const IndexSet& lags);

// S from a squared length, the dimension and the rank.
double mrgNormalized(const WideInt& nuSquared, const WideInt& m, int dimension, int rank,
                     Normalization normalization);

// t = 2 .. maxDimension (2 .. 32) on the successive tuples; mu and the verdict as an LCG's,
// t <= 6.
SpectralFigures mrgSpectralTest(const MrgCoefficients& generator, int maxDimension,
                                Normalization normalization = Normalization::Best);

// The criterion's projections as MeritCriterion::evaluate judges an LCG's, with the same
// early discard and reordering of the trial order.
MeritReport mrgMerit(const MrgCoefficients& generator, const MeritCriterion& criterion,
                     Normalization normalization, std::optional<double> discardBelow = std::nullopt,
                     std::vector<std::size_t>* trialOrder = nullptr);

}  // namespace pellucine
