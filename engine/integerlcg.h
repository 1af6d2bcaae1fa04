#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/wideint.h"

namespace pellucine {

// The congruential generator in exact integer arithmetic: Z <- (A*Z + C) mod M for every
// whole M in [1, 2^128] and whole A, C, Zo, each taken mod M. The unit value of a state Z
// is Z/M rounded to the nearest double, except that a quotient rounding to 1 becomes the
// largest double below 1, so that unit values lie in [0, 1).
class IntegerLcg {
  public:
    // How the advance is computed; chosen once from the constants.
    enum class Kind {
        Small,       // A*(M - 1) + C < 2^64: one 64-bit product and a reciprocal reduction
        PowerOfTwo,  // M = 2^k: a wrapping product and a mask
        Word,        // M <= 2^64: one 128-bit product
        Wide,        // M above 2^64: a 256-bit product
    };

    // m in [1, 2^128]; a, c and zo are reduced mod m.
    IntegerLcg(const WideInt& m, const WideInt& a, const WideInt& c, const WideInt& zo);

    const WideInt& modulus() const { return m; }
    UInt128 multiplier() const { return a; }
    UInt128 increment() const { return c; }
    UInt128 seed() const { return zo; }
    UInt128 state() const { return z; }
    Kind kind() const { return how; }
    // Bits of M - 1: every state has at most this many.
    int stateBits() const { return bits; }

    // Sets the state; z is reduced mod M.
    void setState(const WideInt& value);
    // Starts the stream again at the seed.
    void restart() { z = zo; }

    // Advances once and returns the new state.
    UInt128 next() {
        switch (how) {
            case Kind::Small:
                z = reduceSmall(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(z) +
                                static_cast<std::uint64_t>(c));
                break;
            case Kind::PowerOfTwo:
                z = (a * z + c) & mask;
                break;
            case Kind::Word:
                z = reduceWord(a * z + c);
                break;
            case Kind::Wide:
                z = advanceWide(z);
                break;
        }
        return z;
    }

    // Advances once and returns the new state's unit value.
    double nextUniform() { return unitOf(next()); }

    // The unit value of state x < M.
    double unitOf(UInt128 x) const;

    // floor(x * 2^k / M) for a state x < M and k in [0, 64]: the top k bits of x's share of
    // M, exact.
    std::uint64_t topBitsOf(UInt128 x, int k) const;

    // Advances n times in O(log n) steps (n below 2^256).
    void skip(const WideInt& n);
    void skip(std::uint64_t n) { skip(WideInt(n)); }

    // The next count states, unit values or top k bits, in order: the same as count calls of
    // next(), nextUniform() or topBitsOf(next(), k), with the choice of arithmetic made once.
    void nextStates(UInt128* out, std::size_t count);
    void nextUniforms(double* out, std::size_t count);
    void nextTopBits(std::uint64_t* out, std::size_t count, int k);

  private:
    std::uint64_t reduceSmall(std::uint64_t x) const {
        const auto quotient =
            static_cast<std::uint64_t>((static_cast<UInt128>(x) * reciprocal) >> 64);
        const std::uint64_t remainder = x - quotient * m64;
        return remainder >= m64 ? remainder - m64 : remainder;
    }
    // floor(x / M) with the remainder, for M < 2^64 and a quotient below 2^64, by a division
    // with a precomputed reciprocal of the normalised divisor (Moller and Granlund, "Improved
    // division by invariant integers").
    std::uint64_t divideWord(UInt128 x, std::uint64_t& remainder) const {
        const UInt128 u = x << wordShift;  // a quotient below 2^64 keeps this below 2^128
        const auto u1 = static_cast<std::uint64_t>(u >> 64);
        const auto u0 = static_cast<std::uint64_t>(u);
        const UInt128 q = static_cast<UInt128>(wordInverse) * u1 + u;
        std::uint64_t q1 = static_cast<std::uint64_t>(q >> 64) + 1;
        const auto q0 = static_cast<std::uint64_t>(q);
        std::uint64_t r = u0 - q1 * wordDivisor;
        if (r > q0) {
            --q1;
            r += wordDivisor;
        }
        if (r >= wordDivisor) {
            ++q1;
            r -= wordDivisor;
        }
        remainder = r >> wordShift;
        return q1;
    }
    // x mod M for M < 2^64 and x < M^2.
    std::uint64_t reduceWord(UInt128 x) const {
        std::uint64_t remainder = 0;
        divideWord(x, remainder);
        return remainder;
    }
    UInt128 advanceWide(UInt128 x) const;
    // x*y mod M for x, y < M.
    UInt128 mulMod(UInt128 x, UInt128 y) const;
    UInt128 addMod(UInt128 x, UInt128 y) const;

    WideInt m;
    UInt128 a = 0;
    UInt128 c = 0;
    UInt128 zo = 0;
    UInt128 z = 0;
    Kind how = Kind::Small;
    int bits = 0;
    UInt128 mask = 0;                  // M - 1 for PowerOfTwo
    std::uint64_t m64 = 1;             // M where M < 2^64
    std::uint64_t reciprocal = 0;      // floor((2^64 - 1) / M) for Small
    int wordShift = 0;                 // leading zero bits of M, where M < 2^64
    std::uint64_t wordDivisor = 0;     // M << wordShift
    std::uint64_t wordInverse = 0;     // floor((2^128 - 1) / wordDivisor) - 2^64
    int log2M = 0;                     // k for PowerOfTwo
    double mDouble = 1;                // M as a double where M <= 2^53
    double scale = 1;                  // 2^-k for PowerOfTwo
    std::uint64_t mLimbs[2] = {0, 0};  // M in 64-bit limbs where M is above 2^64
    bool exactDouble = true;           // M <= 2^53
    bool word = true;                  // M < 2^64
};

}  // namespace pellucine
