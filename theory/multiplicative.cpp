#include "theory/multiplicative.h"

#include <bit>
#include <numeric>

#include "theory/cycles.h"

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

}  // namespace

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
    if (unitPart == m) {
        figures.order = figures.longestCycle;
        figures.reachesBest = *figures.order == figures.carmichael;
        figures.primitiveRoot = *figures.order == figures.totient;
    }
    if (m > 1 && (m & (m - 1)) == 0) {
        figures.twoExponent = std::countr_zero(m);
    }
    return figures;
}
