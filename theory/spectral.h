#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/wideint.h"
#include "theory/normalization.h"

namespace pellucine {

// The spectral test of Z -> (A*Z + C) mod M: the t-tuples (U_k, ..., U_k+t-1) of successive
// unit values lie on families of parallel hyperplanes s.x = const, one family for each
// non-zero integer vector s of the dual lattice
//   L_t = {s in Z^t: s_1 + s_2*A + ... + s_t*A^(t-1) = 0 mod M},
// 1/|s| apart. A shortest s gives the widest gaps: 1/nu_t, nu_t^2 its squared length.

constexpr int kSpectralLeast = 2;
constexpr int kSpectralMost = 8;
constexpr int kMuMost = 6;  // the classical tables give mu_t up to t = 6
constexpr int kSpectralWideMost = 32;

struct SpectralDimension {
    int dimension = 0;
    std::uint64_t nuSquared = 0;       // exact, proven shortest
    std::vector<std::int64_t> vector;  // one shortest s; its last non-zero entry positive
    double spacing = 0;                // 1/nu_t, between neighbouring hyperplanes
    std::uint64_t hyperplanes = 0;     // |s_1| + ... + |s_t|: at most this many hold points
    double normalized = 0;             // S_t = nu_t / (gamma_t^(1/2) * M^(1/t)), at most 1
    std::optional<double> mu;          // the figure of the classical tables, t <= 6
};

// nu_t, its vector and figures for whole m >= 1 and a (taken mod m), t in 2 .. 8.
// Lattice reduction and a proven enumeration find the vector; its congruence and squared
// length are then checked in exact integer arithmetic (std::logic_error if they fail).
SpectralDimension spectralDimension(std::uint64_t m, std::uint64_t a, int t);

// Hermite's constant gamma_t for t in 1 .. 8: the most nu_t^2 / det^(2/t) over lattices.
double hermiteConstant(int t);

// mu_t = V_t * nu_t^t / m, V_t the volume of the unit ball in t dimensions, t in 2 .. 6.
double muFigure(std::uint64_t nuSquared, std::uint64_t m, int t);

enum class SpectralGrade { Passes, PassesWithReservations, Fails };

// The customary criterion on mu_t for t = 2 .. min(6, the highest dimension tested):
// every mu_t >= 0.1 passes; every mu_t >= 0.01 passes with reservations.
struct SpectralVerdict {
    SpectralGrade grade = SpectralGrade::Passes;
    int dimension = 0;   // the first t below 0.1 (reservations) or below 0.01 (fails)
    int lastJudged = 0;  // the highest t whose mu was judged
};

struct SpectralReport {
    std::vector<SpectralDimension> dimensions;  // t = 2 .. maxDimension
    double figureOfMerit = 0;                   // the least S_t
    SpectralVerdict verdict;
};

// The spectral test for t = 2 .. maxDimension (2 .. 8).
SpectralReport spectralTest(std::uint64_t m, std::uint64_t a, int maxDimension);

// The same test for every modulus up to 2^128 and t up to 32, in exact integers throughout.

using Int128 = __int128;

struct DualVector {
    WideInt nuSquared;           // exact, proven shortest
    std::vector<Int128> vector;  // one shortest s; its last non-zero entry positive
};

// Negates vector where its last non-zero entry is negative: the sign a DualVector is given in.
void makeLastPositive(std::vector<Int128>& vector);

// A shortest non-zero s in Z^k with s_1*c_1 + ... + s_k*c_k = 0 mod m, for m in [1, 2^128],
// c_1 = 1 and every c_j below m, k in 1 .. 32. Checked in exact arithmetic as above.
DualVector shortestDualVector(const WideInt& m, const std::vector<WideInt>& coefficients);

// A shortest non-zero vector of the full-rank lattice spanned by rows (k rows of k
// non-negative entries below 2^128, k in 1 .. 32), proven shortest by the library's
// enumeration; its entries below 2^126 (std::logic_error otherwise). The caller checks it.
std::vector<Int128> shortestLatticeVector(const std::vector<std::vector<WideInt>>& rows);

// The same for m below kWordModulus, in word arithmetic.
constexpr std::uint64_t kWordModulus = std::uint64_t{1} << 61;
DualVector shortestDualVector(std::uint64_t m, const std::vector<std::uint64_t>& coefficients);

// The same answers for a sequence of coefficient lists, each usually the last one with more
// coefficients appended (the projections {1..t} for t = 2, 3, ...): the last lattice's
// reduced basis, grown by the new rows, is reduced again instead of a new basis from
// scratch. Where the shortest vector is not the only one up to sign (and for every later
// list of the chain then), or the words do not suffice, the answer comes from
// shortestDualVector itself, so it is always the same. One chain for one thread.
class DualVectorChain {
  public:
    DualVector shortest(const WideInt& m, const std::vector<WideInt>& coefficients);
    DualVector shortest(std::uint64_t m, const std::vector<std::uint64_t>& coefficients);

  private:
    enum class Kind { None, Plain, Prepared, Wide };
    Kind kind = Kind::None;
    WideInt modulus = 0;                   // for Prepared
    std::vector<WideInt> seen;             // the coefficients the rows' lattice has
    std::uint64_t plainModulus = 0;        // for Plain
    std::vector<std::uint64_t> seenWords;  // the same, for Plain
    std::vector<std::vector<std::int64_t>> rows;
    std::vector<std::vector<Int128>> wideRows;  // for Wide
    Int128 pair[2][2] = {{0, 0}, {0, 0}};       // the reduced pair plane, for Prepared and Wide
    Int128 determinant = 0;
    bool tied = false;  // a grown lattice had several shortest vectors: no more growing
    // The answer from the rows grown (or built afresh), or nothing where shortestDualVector
    // must give it.
    std::optional<DualVector> grownPlain(std::uint64_t m, const std::vector<std::uint64_t>& c);
    std::optional<DualVector> grownPrepared(const WideInt& m, const std::vector<WideInt>& c);
    // Only the vector that is the only shortest one up to sign, for any m: for the others
    // shortestDualVector may give another of them.
    std::optional<DualVector> grownWide(const WideInt& m, const std::vector<WideInt>& c);
};

// S = nu / (gamma_k^(1/2) * m^(1/k)) for a squared length nu^2 in k dimensions.
double normalizedFigure(const WideInt& nuSquared, const WideInt& m, int k,
                        Normalization normalization);
// gamma_k * m^(2/k), and S from it, for many figures of one modulus.
double normalizationDenominator(const WideInt& m, int k, Normalization normalization);
double normalizedFigure(const WideInt& nuSquared, double denominator);

struct WideSpectralDimension {
    int dimension = 0;
    WideInt nuSquared;
    std::vector<Int128> vector;
    double spacing = 0;
    WideInt hyperplanes;    // |s_1| + ... + |s_t|
    double normalized = 0;  // S_t; above t = 8 it may exceed 1 where no lattice is proven densest
    std::optional<double> mu;
};

struct WideSpectralReport {
    std::vector<WideSpectralDimension> dimensions;  // t = 2 .. maxDimension
    double figureOfMerit = 0;                       // the least S_t
    SpectralVerdict verdict;
    Normalization normalization = Normalization::Best;
};

// nu_t and its figures for m in [1, 2^128], a taken mod m, t in 2 .. 32.
WideSpectralDimension spectralDimensionWide(const WideInt& m, const WideInt& a, int t,
                                            Normalization normalization = Normalization::Best);

// t = 2 .. maxDimension (2 .. 32); mu and the verdict as spectralTest.
WideSpectralReport spectralTestWide(const WideInt& m, const WideInt& a, int maxDimension,
                                    Normalization normalization = Normalization::Best);

}  // namespace pellucine
