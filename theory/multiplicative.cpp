#include "theory/multiplicative.h"

#include <algorithm>
#include <bit>
#include <numeric>

#include "theory/cycles.h"

namespace pellucine {

namespace {

using u64 = std::uint64_t;

u64 power(u64 base, int exponent) {
    u64 result = 1;
    for (int i = 0; i < exponent; ++i) {
        result *= base;
    }
    return result;
}

// m without the primes that divide a: the part of m on which a acts as a unit.
u64 coprimePart(u64 m, u64 a) {
    for (u64 shared = std::gcd(m, a); shared != 1; shared = std::gcd(m, shared)) {
        m /= shared;
    }
    return m;
}

WideInt widePower(const WideInt& base, int exponent) {
    WideInt result = 1;
    for (int i = 0; i < exponent; ++i) {
        result *= base;
    }
    return result;
}

WideInt widePowMod(WideInt base, WideInt exponent, const WideInt& m) {
    if (m <= UINT64_MAX && exponent <= UINT64_MAX) {
        // 128-bit products where they suffice: most moduli are words.
        return powMod(static_cast<u64>(base % m), static_cast<u64>(exponent), static_cast<u64>(m));
    }
    // m <= 2^128, so every product of two residues fits in 256 bits.
    WideInt result = 1 % m;
    base %= m;
    for (; exponent != 0; exponent >>= 1) {
        if ((exponent & 1) != 0) {
            result = result * base % m;
        }
        base = base * base % m;
    }
    return result;
}

// The primes of lambda(n) with their exponents, n the product of the chosen prime powers.
std::vector<WidePrimePower> carmichaelFactors(const FactoredModulus& m,
                                              const std::vector<bool>& chosen) {
    std::vector<WidePrimePower> merged;
    auto include = [&merged](const WideInt& prime, int exponent) {
        for (WidePrimePower& factor : merged) {
            if (factor.prime == prime) {
                factor.exponent = std::max(factor.exponent, exponent);
                return;
            }
        }
        merged.push_back({prime, exponent});
    };
    for (std::size_t i = 0; i < m.factors.size(); ++i) {
        if (!chosen[i]) {
            continue;
        }
        const WidePrimePower& factor = m.factors[i];
        if (factor.prime == 2) {
            // lambda(2) = 1, lambda(4) = 2, lambda(2^e) = 2^(e-2) beyond.
            const int twos = factor.exponent >= 3 ? factor.exponent - 2 : factor.exponent - 1;
            if (twos > 0) {
                include(2, twos);
            }
            continue;
        }
        if (factor.exponent > 1) {
            include(factor.prime, factor.exponent - 1);
        }
        for (const WidePrimePower& below : m.belowPrimes[i]) {
            include(below.prime, below.exponent);
        }
    }
    return merged;
}

WideInt productOf(const std::vector<WidePrimePower>& factors) {
    WideInt product = 1;
    for (const WidePrimePower& factor : factors) {
        product *= widePower(factor.prime, factor.exponent);
    }
    return product;
}

}  // namespace

WideInt multiplicativeOrder(const WideInt& a, const FactoredModulus& m,
                            const std::vector<bool>& primesOfN) {
    WideInt n = 1;
    for (std::size_t i = 0; i < m.factors.size(); ++i) {
        n *= primesOfN[i] ? widePower(m.factors[i].prime, m.factors[i].exponent) : WideInt(1);
    }
    const std::vector<WidePrimePower> lambda = carmichaelFactors(m, primesOfN);
    WideInt order = productOf(lambda);
    for (const WidePrimePower& factor : lambda) {
        for (int i = 0; i < factor.exponent && widePowMod(a, order / factor.prime, n) == 1 % n;
             ++i) {
            order /= factor.prime;
        }
    }
    return order;
}

WideMultiplicativeFigures multiplicativeFigures(const FactoredModulus& m, const WideInt& aGiven) {
    const WideInt a = aGiven % m.m;
    WideMultiplicativeFigures figures;
    const std::vector<bool> all(m.factors.size(), true);
    figures.carmichael = productOf(carmichaelFactors(m, all));
    std::vector<bool> units(m.factors.size(), true);
    bool unit = true;
    for (std::size_t i = 0; i < m.factors.size(); ++i) {
        const WidePrimePower& factor = m.factors[i];
        figures.totient *= widePower(factor.prime, factor.exponent - 1) * (factor.prime - 1);
        // The primes that divide A: on their part of M the stream falls to 0.
        units[i] = a % factor.prime != 0;
        unit = unit && units[i];
    }
    figures.longestCycle = multiplicativeOrder(a, m, units);
    figures.reachesBest = figures.longestCycle == figures.carmichael;
    if (unit) {
        figures.order = figures.longestCycle;
        figures.primitiveRoot = *figures.order == figures.totient;
    }
    if (m.factors.size() == 1 && m.factors[0].prime == 2) {
        figures.twoExponent = m.factors[0].exponent;
    }
    return figures;
}

u64 carmichael(u64 m) {
    u64 lambda = 1;
    for (const PrimePower& factor : factorize(m)) {
        u64 part = power(factor.prime, factor.exponent - 1) * (factor.prime - 1);
        // The units mod 2^e for e >= 3 are not cyclic: no order exceeds 2^(e-2).
        if (factor.prime == 2 && factor.exponent >= 3) {
            part /= 2;
        }
        lambda = std::lcm(lambda, part);
    }
    return lambda;
}

u64 totient(u64 m) {
    u64 phi = 1;
    for (const PrimePower& factor : factorize(m)) {
        phi *= power(factor.prime, factor.exponent - 1) * (factor.prime - 1);
    }
    return phi;
}

u64 multiplicativeOrder(u64 a, u64 m) {
    u64 order = carmichael(m);
    for (const PrimePower& factor : factorize(order)) {
        for (int i = 0; i < factor.exponent && powMod(a, order / factor.prime, m) == 1 % m; ++i) {
            order /= factor.prime;
        }
    }
    return order;
}

MultiplicativeFigures multiplicativeFigures(u64 m, u64 a) {
    a %= m;
    MultiplicativeFigures figures;
    figures.carmichael = carmichael(m);
    figures.totient = totient(m);
    const u64 unitPart = coprimePart(m, a);
    figures.longestCycle = multiplicativeOrder(a, unitPart);
    figures.reachesBest = figures.longestCycle == figures.carmichael;
    if (unitPart == m) {
        figures.order = figures.longestCycle;
        figures.primitiveRoot = *figures.order == figures.totient;
    }
    if (m > 1 && (m & (m - 1)) == 0) {
        figures.twoExponent = std::countr_zero(m);
    }
    return figures;
}

}  // namespace pellucine
