#pragma once

#include <cstdint>
#include <vector>

#include "engine/randomvariate.h"
#include "engine/wideint.h"
#include "theory/factoring.h"

namespace pellucine {

// What a congruential generator does, worked out without running it: the map
// Z -> (A*Z + C) mod M on the states 0 .. M-1, for whole M >= 1, A >= 0, C >= 0.

struct PrimePower {
    std::uint64_t prime = 0;
    int exponent = 0;
};

// Prime factors in ascending order; empty for 0 and 1.
std::vector<PrimePower> factorize(std::uint64_t n);

bool isPrime(std::uint64_t n);

// base^exponent mod m, m >= 1.
std::uint64_t powMod(std::uint64_t base, std::uint64_t exponent, std::uint64_t m);

struct CycleFigures {
    std::uint64_t tail = 0;    // advances before the stream reaches its cycle
    std::uint64_t length = 0;  // states on the cycle
};

// Tail and cycle of the stream from the state z (z < m), found per prime power of m
// with the jump-ahead. a and c are taken mod m.
CycleFigures exactCycle(std::uint64_t z, std::uint64_t m, std::uint64_t a, std::uint64_t c);

// The full-period conditions and how they fail.
struct FullPeriodVerdict {
    std::uint64_t sharedFactor = 1;            // gcd(C, M)
    std::vector<std::uint64_t> primesMissing;  // primes of M that do not divide A - 1
    bool fourMissing = false;                  // 4 divides M but not A - 1
    bool full() const { return sharedFactor == 1 && primesMissing.empty() && !fourMissing; }
};

FullPeriodVerdict fullPeriodVerdict(std::uint64_t m, std::uint64_t a, std::uint64_t c);

// The same for every modulus up to 2^128, from its factors: the tail and cycle from z, with
// z, a and c taken mod M.
struct WideCycleFigures {
    WideInt tail = 0;
    WideInt length = 1;
};
WideCycleFigures exactCycle(const FactoredModulus& m, const WideInt& z, const WideInt& a,
                            const WideInt& c);

struct WideFullPeriodVerdict {
    WideInt sharedFactor = 1;            // gcd(C, M)
    std::vector<WideInt> primesMissing;  // primes of M that do not divide A - 1
    bool fourMissing = false;            // 4 divides M but not A - 1
    bool full() const { return sharedFactor == 1 && primesMissing.empty() && !fourMissing; }
};
WideFullPeriodVerdict fullPeriodVerdict(const FactoredModulus& m, const WideInt& a,
                                        const WideInt& c);

// The pairs (x, (a*x + c) mod m) lie on the lines n1*x + n2*y = n2*c + k*m; for a shortest
// vector n of the dual lattice {(n1, n2): n1 + a*n2 = 0 mod m} those lines are the
// farthest apart, m/|n| in states or 1/|n| in unit values.
struct SpectralFigure {
    std::int64_t n1 = 0;
    std::int64_t n2 = 0;
    unsigned __int128 normSquared = 0;
    std::uint64_t lines = 0;  // lines of that family holding at least one of the m pairs
};

// Among several shortest vectors the one whose family has the fewest lines; n2 > 0, or
// n1 > 0 when n2 is 0. For m up to kLargestSpectralModulus: near 2^64 the squared norms of
// the reduction no longer fit in 128 bits.
inline constexpr std::uint64_t kLargestSpectralModulus = std::uint64_t{1} << 53;
SpectralFigure spectralFigure(std::uint64_t m, std::uint64_t a, std::uint64_t c);

// How many lines n1*x + n2*y = n2*c + k*m hold a pair of the box [0, m)^2, for n in the
// dual lattice and primitive there. Up to exhaustiveLimit candidate lines are each
// checked; beyond it only the lines near the box's corners are. m as for spectralFigure.
// For a shortest n the corners hold a few lines at most, while a small multiplier A gives
// about A candidates, so checking each is only the default where the corners do not apply.
std::uint64_t countLines(std::int64_t n1, std::int64_t n2, std::uint64_t m, std::uint64_t a,
                         std::uint64_t c, std::uint64_t exhaustiveLimit = 0);

// Brent's cycle detection on the generator's own advance, from its seed.
struct CycleSearch {
    bool found = false;
    std::uint64_t tail = 0;
    std::uint64_t length = 0;
    std::uint64_t advances = 0;
};

// The generator must be able to advance (advanceStatus() is Defined from its seed).
CycleSearch searchCycle(const RandomVariate& generator, std::uint64_t maxAdvances);

}  // namespace pellucine
