#include "engine/integerlcg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <gmp.h>

namespace pellucine {

namespace {

constexpr double kBelowOne = 0x1.fffffffffffffp-1;

static_assert(sizeof(mp_limb_t) == 8, "the wide arithmetic works in 64-bit limbs");

// 2^e as a double, for e in [-1022, 1023]: exact, without a library call.
double powerOfTwo(int e) {
    const std::uint64_t bits = static_cast<std::uint64_t>(1023 + e) << 52;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void toLimbs(UInt128 x, mp_limb_t* limbs) {
    limbs[0] = static_cast<mp_limb_t>(x);
    limbs[1] = static_cast<mp_limb_t>(x >> 64);
}

UInt128 fromLimbs(const mp_limb_t* limbs) {
    return (static_cast<UInt128>(limbs[1]) << 64) | limbs[0];
}

// (x*y + add) mod m for x, y, add < m and m above 2^64 (two limbs, the high one non-zero).
UInt128 mulAddModWide(UInt128 x, UInt128 y, UInt128 add, const mp_limb_t* m) {
    mp_limb_t xl[2], yl[2], addl[2], product[5], quotient[3], remainder[2];
    toLimbs(x, xl);
    toLimbs(y, yl);
    toLimbs(add, addl);
    mpn_mul_n(product, xl, yl, 2);
    product[4] = mpn_add(product, product, 4, addl, 2);
    mpn_tdiv_qr(quotient, remainder, 0, product, 5, m, 2);
    return fromLimbs(remainder);
}

// Bits of x; 0 for 0.
int bitLength(UInt128 x) {
    const auto high = static_cast<std::uint64_t>(x >> 64);
    if (high != 0) {
        return 128 - __builtin_clzll(high);
    }
    const auto low = static_cast<std::uint64_t>(x);
    return low == 0 ? 0 : 64 - __builtin_clzll(low);
}

int bitLength(const WideInt& x) {
    return x == 0 ? 0 : static_cast<int>(boost::multiprecision::msb(x)) + 1;
}

// q * 2^-scale rounded once to a double, q having 55 or 56 bits and sticky telling whether
// anything below q's last bit was lost.
double roundQuotient(UInt128 q, bool sticky, int scale) {
    const int drop = bitLength(q) - 53;
    const UInt128 dropped = q & ((UInt128{1} << drop) - 1);
    auto mantissa = static_cast<std::uint64_t>(q >> drop);
    const UInt128 half = UInt128{1} << (drop - 1);
    if (dropped > half || (dropped == half && (sticky || (mantissa & 1) != 0))) {
        ++mantissa;  // 2^53 at most, still exact
    }
    const double value = static_cast<double>(mantissa) * powerOfTwo(drop - scale);
    return value < 1 ? value : kBelowOne;
}

// floor(x * 2^shift / m) (below 2^128) and whether a remainder is left, for m above 2^64 in
// two limbs, x * 2^shift below 2^256 and shift at most 190.
UInt128 divideShiftedWide(UInt128 x, int shift, const mp_limb_t* m, bool& remainderLeft) {
    // Room for the shifted limbs and their carry, whatever the shift.
    mp_limb_t numerator[5] = {0, 0, 0, 0, 0};
    mp_limb_t xl[2];
    toLimbs(x, xl);
    const int limbShift = shift / 64;
    const auto bitShift = static_cast<unsigned>(shift % 64);
    if (bitShift == 0) {
        numerator[limbShift] = xl[0];
        numerator[limbShift + 1] = xl[1];
    } else {
        numerator[limbShift + 2] = mpn_lshift(numerator + limbShift, xl, 2, bitShift);
    }
    mp_limb_t quotient[4], remainder[2];
    mpn_tdiv_qr(quotient, remainder, 0, numerator, 5, m, 2);
    remainderLeft = (remainder[0] | remainder[1]) != 0;
    return fromLimbs(quotient);
}

}  // namespace

std::string toDecimal(UInt128 x) {
    char digits[40];  // 2^128 has 39 digits
    char* first = digits + sizeof digits;
    do {
        *--first = static_cast<char>('0' + static_cast<int>(x % 10));
        x /= 10;
    } while (x != 0);
    return std::string(first, digits + sizeof digits);
}

std::string toDecimal(const WideInt& x) {
    // Boost's own str() trips a false -Wrestrict of g++ 12; 19 digits at a time instead.
    constexpr std::uint64_t kChunk = 10000000000000000000u;
    std::uint64_t chunks[5];  // 2^256 has 78 digits
    int count = 0;
    WideInt rest = x;
    do {
        chunks[count++] = static_cast<std::uint64_t>(rest % kChunk);
        rest /= kChunk;
    } while (rest != 0);
    std::string text = std::to_string(chunks[count - 1]);
    for (int i = count - 2; i >= 0; --i) {
        const std::string digits = std::to_string(chunks[i]);
        text.append(19 - digits.size(), '0');
        text += digits;
    }
    return text;
}

IntegerLcg::IntegerLcg(const WideInt& modulus, const WideInt& multiplier, const WideInt& increment,
                       const WideInt& start)
    : m(modulus) {
    if (m == 0 || m > kLargestModulus) {
        throw std::invalid_argument("IntegerLcg: M must lie in [1, 2^128]");
    }
    a = toUInt128(multiplier % m);
    c = toUInt128(increment % m);
    zo = toUInt128(start % m);
    z = zo;
    bits = bitLength(WideInt(m - 1));
    const bool powerOfTwo = (m & (m - 1)) == 0;
    exactDouble = m <= (WideInt(1) << 53);
    word = m <= WideInt(UINT64_MAX);
    if (word && toWide(a) * (m - 1) + toWide(c) <= WideInt(UINT64_MAX)) {
        how = Kind::Small;
        m64 = static_cast<std::uint64_t>(m);
        reciprocal = UINT64_MAX / m64;
    } else if (powerOfTwo) {
        how = Kind::PowerOfTwo;
        mask = toUInt128(m - 1);
    } else if (word) {
        how = Kind::Word;
        m64 = static_cast<std::uint64_t>(m);
    } else {
        how = Kind::Wide;
    }
    if (powerOfTwo) {
        log2M = bits;
    }
    if (word) {
        m64 = static_cast<std::uint64_t>(m);
        wordShift = __builtin_clzll(m64);
        wordDivisor = m64 << wordShift;
        wordInverse = static_cast<std::uint64_t>(~UInt128{0} / wordDivisor);  // drops the 2^64
    } else if (!powerOfTwo) {
        toLimbs(toUInt128(m), mLimbs);
    }
    if (powerOfTwo) {
        scale = pellucine::powerOfTwo(-log2M);
    }
    if (exactDouble) {
        mDouble = static_cast<double>(static_cast<std::uint64_t>(m));
    }
}

void IntegerLcg::setState(const WideInt& value) {
    z = toUInt128(value % m);
}

UInt128 IntegerLcg::advanceWide(UInt128 x) const {
    return mulAddModWide(a, x, c, mLimbs);
}

UInt128 IntegerLcg::mulMod(UInt128 x, UInt128 y) const {
    if (word) {
        return x * y % static_cast<std::uint64_t>(m);
    }
    if (how == Kind::PowerOfTwo) {
        return (x * y) & mask;
    }
    return mulAddModWide(x, y, 0, mLimbs);
}

UInt128 IntegerLcg::addMod(UInt128 x, UInt128 y) const {
    // x + y may pass 2^128 only when M exceeds 2^127; the wrapped sum minus M (mod 2^128) is
    // then x + y - M, and for M = 2^128 it is the wrapped sum itself.
    const UInt128 sum = x + y;
    if (sum < x) {
        return sum - toUInt128(m);
    }
    return toWide(sum) >= m ? sum - toUInt128(m) : sum;
}

void IntegerLcg::skip(const WideInt& count) {
    // The map x -> mul*x + add, composed with itself per bit of count.
    UInt128 mul = m == 1 ? 0 : 1;
    UInt128 add = 0;
    UInt128 stepMul = a;
    UInt128 stepAdd = c;
    for (WideInt n = count; n != 0; n >>= 1) {
        if ((n & 1) != 0) {
            add = addMod(mulMod(stepMul, add), stepAdd);
            mul = mulMod(stepMul, mul);
        }
        stepAdd = addMod(mulMod(stepMul, stepAdd), stepAdd);
        stepMul = mulMod(stepMul, stepMul);
    }
    z = addMod(mulMod(mul, z), add);
}

double IntegerLcg::unitOf(UInt128 x) const {
    if (exactDouble) {
        return static_cast<double>(static_cast<std::uint64_t>(x)) / mDouble;
    }
    if (x == 0) {
        return 0;
    }
    if (log2M != 0) {
        // The conversion rounds once; the scaling is exact.
        const double whole = log2M <= 64 ? static_cast<double>(static_cast<std::uint64_t>(x))
                                         : static_cast<double>(x);
        const double value = whole * scale;
        return value < 1 ? value : kBelowOne;
    }
    // x * 2^s / M has 55 or 56 bits: round its quotient with the remainder as sticky bit.
    const int mBits = bits;  // M is not a power of two here, so M has the bits of M - 1
    const int shift = 55 + mBits - bitLength(x);
    if (word) {
        std::uint64_t remainder = 0;
        const std::uint64_t quotient = divideWord(x << shift, remainder);
        return roundQuotient(quotient, remainder != 0, shift);
    }
    bool remainderLeft = false;
    const UInt128 quotient = divideShiftedWide(x, shift, mLimbs, remainderLeft);
    return roundQuotient(quotient, remainderLeft, shift);
}

std::uint64_t IntegerLcg::topBitsOf(UInt128 x, int k) const {
    if (k == 0) {
        return 0;
    }
    if (log2M != 0 || m == 1) {
        const UInt128 top = k <= log2M ? x >> (log2M - k) : x << (k - log2M);
        return static_cast<std::uint64_t>(top);
    }
    if (word) {
        std::uint64_t remainder = 0;
        return divideWord(x << k, remainder);
    }
    bool remainderLeft = false;
    return static_cast<std::uint64_t>(divideShiftedWide(x, k, mLimbs, remainderLeft));
}

void IntegerLcg::nextStates(UInt128* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = next();
    }
}

void IntegerLcg::nextUniforms(double* out, std::size_t count) {
    constexpr std::size_t kLanes = 4;
    std::size_t i = 0;
    if (how == Kind::Small && m64 <= (std::uint64_t{1} << 32) && count >= 2 * kLanes) {
        // One advance waits on the last; four states a stride of four apart do not:
        // z_{i+4} = A4 * z_i + C4 mod M, with A4 = A^4 and C4 = C (A^3 + A^2 + A + 1), and for
        // M <= 2^32 every such sum stays below 2^64 for the reciprocal reduction.
        const auto m1 = static_cast<UInt128>(m64);
        UInt128 a4 = 1;
        UInt128 c4 = 0;
        for (std::size_t k = 0; k < kLanes; ++k) {
            c4 = (c4 * a + c) % m1;
            a4 = a4 * a % m1;
        }
        const auto a4w = static_cast<std::uint64_t>(a4);
        const auto c4w = static_cast<std::uint64_t>(c4);
        std::uint64_t lane[kLanes];
        for (; i < kLanes; ++i) {
            lane[i] = static_cast<std::uint64_t>(next());
            out[i] = static_cast<double>(lane[i]) / mDouble;
        }
        for (; i + kLanes <= count; i += kLanes) {
            for (std::size_t k = 0; k < kLanes; ++k) {
                lane[k] = reduceSmall(a4w * lane[k] + c4w);
                out[i + k] = static_cast<double>(lane[k]) / mDouble;
            }
        }
        z = lane[kLanes - 1];
    }
    for (; i < count; ++i) {
        out[i] = unitOf(next());
    }
}

namespace {

// The top bits z >> shift of the next count states of z <- (a*z + c) & mask, four states
// side by side, each advanced four steps at once by A^4 and C*(A^3 + A^2 + A + 1), so that
// the products do not wait on one another; the words wrap as the modulus 2^k allows.
template <typename Word>
void powerTopBits(Word& z, Word a, Word c, Word mask, int shift, std::uint64_t* out,
                  std::size_t count) {
    auto step = [&](Word x) { return static_cast<Word>((a * x + c) & mask); };
    std::size_t i = 0;
    if (count >= 4) {
        const Word a2 = a * a;
        const Word a4 = a2 * a2;
        const Word c4 = c * (a2 * a + a2 + a + 1);
        Word s0 = step(z);
        Word s1 = step(s0);
        Word s2 = step(s1);
        Word s3 = step(s2);
        for (; i + 4 <= count; i += 4) {
            out[i] = static_cast<std::uint64_t>(s0 >> shift);
            out[i + 1] = static_cast<std::uint64_t>(s1 >> shift);
            out[i + 2] = static_cast<std::uint64_t>(s2 >> shift);
            out[i + 3] = static_cast<std::uint64_t>(s3 >> shift);
            z = s3;
            s0 = (a4 * s0 + c4) & mask;
            s1 = (a4 * s1 + c4) & mask;
            s2 = (a4 * s2 + c4) & mask;
            s3 = (a4 * s3 + c4) & mask;
        }
    }
    for (; i < count; ++i) {
        z = step(z);
        out[i] = static_cast<std::uint64_t>(z >> shift);
    }
}

// The top bits of the next count states of z <- a*z + c mod 2^128, each the high word shifted
// right by shift: powerTopBits without a mask, for states kept at the top of the word.
void wrappingTopBits(UInt128& z, UInt128 a, UInt128 c, int shift, std::uint64_t* out,
                     std::size_t count) {
    const auto top = [shift](UInt128 x) { return static_cast<std::uint64_t>(x >> 64) >> shift; };
    std::size_t i = 0;
    if (count >= 4) {
        const UInt128 a2 = a * a;
        const UInt128 a4 = a2 * a2;
        const UInt128 c4 = c * (a2 * a + a2 + a + 1);
        UInt128 s0 = a * z + c;
        UInt128 s1 = a * s0 + c;
        UInt128 s2 = a * s1 + c;
        UInt128 s3 = a * s2 + c;
        for (; i + 4 <= count; i += 4) {
            out[i] = top(s0);
            out[i + 1] = top(s1);
            out[i + 2] = top(s2);
            out[i + 3] = top(s3);
            z = s3;
            s0 = a4 * s0 + c4;
            s1 = a4 * s1 + c4;
            s2 = a4 * s2 + c4;
            s3 = a4 * s3 + c4;
        }
    }
    for (; i < count; ++i) {
        z = a * z + c;
        out[i] = top(z);
    }
}

}  // namespace

void IntegerLcg::nextTopBits(std::uint64_t* out, std::size_t count, int k) {
    // A power of two gives its top bits by one shift, and up to 2^64 it advances in words
    // (the small kind too, whose product never wraps, by a mask for its reduction).
    const bool powerOfTwo = log2M != 0 && (how == Kind::PowerOfTwo || how == Kind::Small);
    if (powerOfTwo && k > 0 && k <= log2M) {
        const int shift = log2M - k;
        if (log2M <= 64) {
            const auto a64 = static_cast<std::uint64_t>(a);
            const auto c64 = static_cast<std::uint64_t>(c);
            const std::uint64_t mask64 = log2M == 64 ? UINT64_MAX : (std::uint64_t{1} << log2M) - 1;
            auto z64 = static_cast<std::uint64_t>(z);
            powerTopBits(z64, a64, c64, mask64, shift, out, count);
            z = z64;
        } else {
            // Above 2^64 the states are kept shifted to the word's top, where the product
            // wraps by itself and the top bits are in the high half: no mask, no wide shift.
            const int up = 128 - log2M;
            UInt128 high = z << up;
            wrappingTopBits(high, a, c << up, 64 - k, out, count);
            z = high >> up;
        }
        return;
    }
    // A small modulus whose shifted state stays in a word: floor(Z*2^k / M) by the same
    // reciprocal as the advance, with its one correction.
    if (how == Kind::Small && log2M == 0 && k > 0 && k < 64 && k + bits <= 64) {
        const auto a64 = static_cast<std::uint64_t>(a);
        const auto c64 = static_cast<std::uint64_t>(c);
        auto z64 = static_cast<std::uint64_t>(z);
        auto top = [&](std::uint64_t x) {
            const std::uint64_t shifted = x << k;
            const auto quotient =
                static_cast<std::uint64_t>((static_cast<UInt128>(shifted) * reciprocal) >> 64);
            return quotient + (shifted - quotient * m64 >= m64 ? 1 : 0);
        };
        std::size_t i = 0;
        if (count >= 4 && m64 <= (std::uint64_t{1} << 32)) {
            // Four states side by side as for the powers of two; below 2^32 A^4*Z + C4 stays
            // below M^2, within the reduction's word.
            const std::uint64_t a2 = reduceSmall(a64 * a64 % m64);
            const std::uint64_t a4 = a2 * a2 % m64;
            const std::uint64_t c4 = c64 * ((a2 * a64 % m64 + a2 + a64 + 1) % m64) % m64;
            std::uint64_t s0 = reduceSmall(a64 * z64 + c64);
            std::uint64_t s1 = reduceSmall(a64 * s0 + c64);
            std::uint64_t s2 = reduceSmall(a64 * s1 + c64);
            std::uint64_t s3 = reduceSmall(a64 * s2 + c64);
            for (; i + 4 <= count; i += 4) {
                out[i] = top(s0);
                out[i + 1] = top(s1);
                out[i + 2] = top(s2);
                out[i + 3] = top(s3);
                z64 = s3;
                s0 = reduceSmall(a4 * s0 + c4);
                s1 = reduceSmall(a4 * s1 + c4);
                s2 = reduceSmall(a4 * s2 + c4);
                s3 = reduceSmall(a4 * s3 + c4);
            }
        }
        for (; i < count; ++i) {
            z64 = reduceSmall(a64 * z64 + c64);
            out[i] = top(z64);
        }
        z = z64;
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = topBitsOf(next(), k);
    }
}

}  // namespace pellucine
