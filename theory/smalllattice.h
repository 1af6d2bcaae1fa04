#pragma once

#include <cstdint>
#include <vector>

namespace pellucine {

// Shortest vectors of small integer lattices in word arithmetic: the lattice's rows are
// reduced with floating-point Gram-Schmidt coefficients, and an enumeration whose radius
// carries a margin for their rounding finds the candidates, whose lengths are then compared
// exactly. For the many small reductions of a search, where a general library's set-up
// costs more than the work.

// Rows whose entries stay below 2^60 in magnitude, at most 32 rows of as many entries, so
// that every dot product fits in 128 bits.
constexpr int kSmallLatticeMost = 32;
constexpr std::int64_t kSmallLatticeEntryBound = std::int64_t{1} << 60;

// A shortest non-zero vector of the full-rank lattice spanned by rows (which it reduces in
// place) and its squared length. std::overflow_error where the reduction's entries would
// leave that range or its rounding would not settle: the caller then needs a multiprecision
// reduction.
std::vector<std::int64_t> smallShortestVector(std::vector<std::vector<std::int64_t>>& rows,
                                              __int128& squaredLength);

struct SmallShortest {
    std::vector<std::int64_t> vector;
    __int128 squaredLength = 0;
    bool alone = true;  // every other shortest vector is -vector
};

// The same, and whether the vector found is the only shortest one up to sign: where it is,
// any basis of the lattice gives it, whichever basis rows starts from.
SmallShortest smallShortest(std::vector<std::vector<std::int64_t>>& rows);

// The same for 128-bit entries below 2^100 in magnitude (the dual lattices of moduli up to
// 2^128 once their pair plane is reduced), squared lengths below 2^127: dot products are
// summed exactly in split halves before the one rounding to double.
constexpr __int128 kWideLatticeEntryBound = __int128{1} << 100;

struct WideSmallShortest {
    std::vector<__int128> vector;
    __int128 squaredLength = 0;
    bool alone = true;
};

// std::overflow_error where the entries or a squared length would leave that range.
WideSmallShortest wideSmallShortest(std::vector<std::vector<__int128>>& rows);

}  // namespace pellucine
