#include "battery/source.h"

#include <algorithm>
#include <cmath>

namespace pellucine {

double topBitsBias(const WideInt& m, int k) {
    // r of the 2^k values take one state more than the others: the distance is
    // r (2^k - r) / (M 2^k).
    const WideInt cells = WideInt(1) << k;
    const WideInt r = m % cells;
    const double share = static_cast<double>(r) / static_cast<double>(cells);
    return share * static_cast<double>(cells - r) / static_cast<double>(m);
}

int uniformBitCount(const WideInt& m, int maxBits) {
    int k = 0;
    while (k < maxBits && (WideInt(1) << (k + 1)) <= m) {
        ++k;
    }
    while (k > 1 && topBitsBias(m, k) > kUniformBitsTolerance) {
        --k;
    }
    return k;
}

bool topBitsUniform(const WideInt& m, int k) {
    return (WideInt(1) << k) <= m && topBitsBias(m, k) <= kUniformBitsTolerance;
}

GeneratorSource::GeneratorSource(const IntegerLcg& generator, std::optional<UInt128> cycle)
    : lcg(generator), cycle(cycle), bits(std::max(1, uniformBitCount(generator.modulus(), 32))) {
    const WideInt& m = generator.modulus();
    if (m >= 2 && m <= (WideInt(1) << 64) && (m & (m - 1)) == 0) {
        powerBits = static_cast<int>(msb(m));
    }
}

void GeneratorSource::fillPowerOfTwo(double* units, std::uint32_t* words, std::size_t count) {
    // The top powerBits bits of a state are the state: the engine's advance in words, four
    // states side by side.
    words64.resize(count);
    lcg.nextTopBits(words64.data(), count, powerBits);
    const int drop = powerBits - bits;
    const int shift = 32 - bits;
    const double scale = std::ldexp(1.0, -powerBits);
    // Up to 2^53 the state is an exact double and U = Z / M exact; above, U is Z rounded
    // once (its two halves are exact and their sum rounds once) and scaled, and a value
    // that rounds up to 1 is the double below it, as IntegerLcg::unitOf gives them.
    constexpr double kBelowOne = 0x1.fffffffffffffp-1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t z = words64[i];
        const double whole = static_cast<double>(static_cast<std::uint32_t>(z >> 32)) * 0x1p32 +
                             static_cast<double>(static_cast<std::uint32_t>(z));
        const double u = whole * scale;
        units[i] = u < 1 ? u : kBelowOne;
        words[i] = static_cast<std::uint32_t>((z >> drop) << shift);
    }
}

std::size_t GeneratorSource::fill(double* units, std::uint32_t* words, std::size_t count) {
    if (powerBits != 0) {
        fillPowerOfTwo(units, words, count);
        return count;
    }
    if (lcg.kind() == IntegerLcg::Kind::Small && lcg.modulus() <= (WideInt(1) << 32)) {
        // The engine advances a small modulus four states side by side for the words and,
        // on the same states again, for U: two such passes cost less than one state at a
        // time with a division each.
        words64.resize(count);
        IntegerLcg ahead = lcg;
        ahead.nextTopBits(words64.data(), count, bits);
        lcg.nextUniforms(units, count);
        const int shift = 32 - bits;
        for (std::size_t i = 0; i < count; ++i) {
            words[i] = static_cast<std::uint32_t>(words64[i] << shift);
        }
        return count;
    }
    states.resize(count);
    lcg.nextStates(states.data(), count);
    const int shift = 32 - bits;
    const WideInt& m = lcg.modulus();
    if (m > (WideInt(1) << 53)) {
        for (std::size_t i = 0; i < count; ++i) {
            units[i] = lcg.unitOf(states[i]);
            words[i] = static_cast<std::uint32_t>(lcg.topBitsOf(states[i], bits) << shift);
        }
        return count;
    }
    // Z and M are exact doubles, so their quotient is correctly rounded, and below 1 since
    // (M - 1)/M <= 1 - 2^-53. floor(U 2^k) is the exact top bits or one off where Z 2^k / M
    // lies within a rounding of a whole number: the products settle it.
    const auto modulus = static_cast<std::uint64_t>(m);
    const auto mDouble = static_cast<double>(modulus);
    const std::uint64_t top = (std::uint64_t{1} << bits) - 1;
    // A product by a power of two is as exact as ldexp here and needs no call.
    const double cells = std::ldexp(1.0, bits);
    for (std::size_t i = 0; i < count; ++i) {
        const auto z = static_cast<std::uint64_t>(states[i]);
        const double u = static_cast<double>(z) / mDouble;
        units[i] = u;
        std::uint64_t v = std::min(static_cast<std::uint64_t>(u * cells), top);
        const UInt128 scaled = static_cast<UInt128>(z) << bits;
        if (static_cast<UInt128>(v) * modulus > scaled) {
            --v;
        } else if (static_cast<UInt128>(v + 1) * modulus <= scaled) {
            ++v;
        }
        words[i] = static_cast<std::uint32_t>(v << shift);
    }
    return count;
}

std::unique_ptr<ValueSource> GeneratorSource::copy() const {
    return std::make_unique<GeneratorSource>(*this);
}

std::uint32_t wordOfUnit(double u, int bits) {
    // NaN and values below 0 read as 0; the scaled value lies in [0, 2^bits], truncation is
    // floor and 1 itself becomes the top word. The product by 2^bits is exact, as ldexp
    // would be, without a call into libm for every value.
    const double cells = static_cast<double>(std::uint64_t{1} << bits);
    const double scaled = (u > 0 ? std::min(u, 1.0) : 0.0) * cells;
    const std::uint64_t top =
        scaled >= cells ? (std::uint64_t{1} << bits) - 1 : static_cast<std::uint64_t>(scaled);
    return static_cast<std::uint32_t>(top << (32 - bits));
}

std::size_t UnitSource::fill(double* units, std::uint32_t* words, std::size_t count) {
    const std::size_t taken = std::min(count, values.size() - next);
    for (std::size_t i = 0; i < taken; ++i) {
        units[i] = values[next + i];
        words[i] = wordOfUnit(units[i], bits);
    }
    next += taken;
    return taken;
}

}  // namespace pellucine
