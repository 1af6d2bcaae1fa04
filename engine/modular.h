#pragma once

#include <cstdint>

namespace pellucine {

// Arithmetic modulo m for m >= 1, through 128-bit intermediates so that nothing overflows.

inline std::uint64_t mulMod(std::uint64_t x, std::uint64_t y, std::uint64_t m) {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(x) * y % m);
}

inline std::uint64_t addMod(std::uint64_t x, std::uint64_t y, std::uint64_t m) {
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(x) + y) % m);
}

// x after n steps of x -> (a*x + c) mod m, by composing the map with itself: O(log n).
inline std::uint64_t jumpAhead(std::uint64_t x, std::uint64_t n, std::uint64_t m, std::uint64_t a,
                               std::uint64_t c) {
    std::uint64_t mul = 1 % m;
    std::uint64_t add = 0;
    std::uint64_t stepMul = a % m;
    std::uint64_t stepAdd = c % m;
    for (; n != 0; n >>= 1) {
        if ((n & 1) != 0) {
            add = addMod(mulMod(stepMul, add, m), stepAdd, m);
            mul = mulMod(stepMul, mul, m);
        }
        stepAdd = addMod(mulMod(stepMul, stepAdd, m), stepAdd, m);
        stepMul = mulMod(stepMul, stepMul, m);
    }
    return addMod(mulMod(mul, x % m, m), add, m);
}

// x mod m by one multiplication with a reciprocal computed once, for a divisor that stays
// fixed over many reductions: m >= 1, any x.
class ModReducer {
  public:
    explicit ModReducer(std::uint64_t m = 1) : m(m), reciprocal(UINT64_MAX / m) {}

    std::uint64_t modulus() const { return m; }

    std::uint64_t reduce(std::uint64_t x) const {
        // reciprocal is within one of 2^64 / m from below, so the quotient is floor(x / m)
        // or one less, and one subtraction finishes the remainder.
        const auto quotient =
            static_cast<std::uint64_t>((static_cast<unsigned __int128>(x) * reciprocal) >> 64);
        const std::uint64_t remainder = x - quotient * m;
        return remainder >= m ? remainder - m : remainder;
    }

  private:
    std::uint64_t m;
    std::uint64_t reciprocal;
};

}  // namespace pellucine
