// The spectral test on arbitrary constants: each dimension's vector lies in the dual
// lattice with its squared length as stated, no shorter vector exists among the small
// ones (all of them, where the stated length bounds them), and the figures follow from
// the vector. On small moduli the multiplicative figures are checked against every seed,
// on any modulus the order of A against its powers; the wide test at every width up to
// 2^128 and in up to 32 dimensions.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "theory/cycles.h"
#include "theory/multiplicative.h"
#include "theory/spectral.h"

using namespace pellucine;

namespace {

using u64 = std::uint64_t;
using i128 = __int128;

// Points of the ball a search for shorter vectors may visit.
constexpr long kMostVisits = 20000;

[[noreturn]] void fail(const char* what, u64 m, u64 a, int t) {
    std::fprintf(stderr, "%s: m %llu a %llu t %d\n", what, static_cast<unsigned long long>(m),
                 static_cast<unsigned long long>(a), t);
    std::abort();
}

// s_1 + s_2*a + ... + s_t*a^(t-1) mod m.
i128 residue(const std::vector<std::int64_t>& s, u64 m, u64 a) {
    const i128 mod = static_cast<i128>(m);
    i128 power = 1 % mod;
    i128 sum = 0;
    for (const std::int64_t entry : s) {
        sum = (sum + (static_cast<i128>(entry) % mod) * power) % mod;
        power = power * static_cast<i128>(a % m) % mod;
    }
    return sum;
}

// Depth-first search of the integer points s with |s|^2 < bound, pruned by the partial
// length, the residue kept along the way; fails on one in the lattice other than 0. Gives
// up after kMostVisits points.
struct ShorterSearch {
    u64 m;
    int t;
    u64 bound;
    std::vector<i128> powers;  // a^i mod m
    long visits = 0;

    bool run(int index, u64 length, i128 partial) {
        if (++visits > kMostVisits) {
            return false;
        }
        if (index == t) {
            if (length != 0 && partial % static_cast<i128>(m) == 0) {
                fail("a shorter vector", m, powers.size() > 1 ? static_cast<u64>(powers[1]) : 0, t);
            }
            return true;
        }
        const auto reach = static_cast<std::int64_t>(std::sqrt(static_cast<double>(bound))) + 1;
        for (std::int64_t v = -reach; v <= reach; ++v) {
            const u64 next = length + static_cast<u64>(v * v);
            if (next >= bound) {
                continue;
            }
            const i128 sum = (partial + v * powers[index]) % static_cast<i128>(m);
            if (!run(index + 1, next, sum)) {
                return false;
            }
        }
        return true;
    }
};

void checkDimension(const SpectralDimension& d, u64 m, u64 a) {
    const int t = d.dimension;
    if (static_cast<int>(d.vector.size()) != t) {
        fail("vector size", m, a, t);
    }
    u64 length = 0;
    u64 hyperplanes = 0;
    std::int64_t last = 0;
    for (const std::int64_t entry : d.vector) {
        length += static_cast<u64>(entry * entry);
        hyperplanes += static_cast<u64>(entry < 0 ? -entry : entry);
        last = entry != 0 ? entry : last;
    }
    if (length == 0 || length != d.nuSquared || residue(d.vector, m, a) != 0 || last <= 0) {
        fail("vector off its lattice", m, a, t);
    }
    if (d.hyperplanes != hyperplanes ||
        std::fabs(d.spacing * std::sqrt(static_cast<double>(d.nuSquared)) - 1) > 1e-12 ||
        !(d.normalized > 0 && d.normalized <= 1 + 1e-9)) {
        fail("figures", m, a, t);
    }
    if ((t <= kMuMost) != d.mu.has_value() || (d.mu && !(*d.mu > 0 && std::isfinite(*d.mu)))) {
        fail("mu", m, a, t);
    }
    // Vectors of length near 2^32 per entry make the search pointless; small ones are
    // where a reduction goes wrong.
    if (d.nuSquared < (u64{1} << 20)) {
        ShorterSearch search{m, t, d.nuSquared, {}};
        for (i128 power = 1 % static_cast<i128>(m); static_cast<int>(search.powers.size()) < t;
             power = power * static_cast<i128>(a % m) % static_cast<i128>(m)) {
            search.powers.push_back(power);
        }
        search.run(0, 0, 0);
    }
}

u64 orderByPowers(u64 a, u64 m) {
    u64 x = a % m;
    u64 k = 1;
    for (; x != 1 % m; ++k) {
        x = x * (a % m) % m;
    }
    return k;
}

void checkMultiplicative(u64 m, u64 a) {
    const MultiplicativeFigures f = multiplicativeFigures(m, a);
    u64 units = 0;
    u64 best = 1;
    for (u64 u = 0; u < m; ++u) {
        if (std::gcd(u, m) == 1) {
            ++units;
            best = std::max(best, orderByPowers(u, m));
        }
    }
    // The longest cycle over all seeds, by walking each seed onto its cycle.
    u64 longest = 1;
    std::vector<u64> seenAt(m);
    for (u64 z = 0; z < m; ++z) {
        std::fill(seenAt.begin(), seenAt.end(), UINT64_MAX);
        u64 x = z;
        u64 i = 0;
        for (; seenAt[x] == UINT64_MAX; ++i, x = x * (a % m) % m) {
            seenAt[x] = i;
        }
        longest = std::max(longest, i - seenAt[x]);
    }
    const bool unit = std::gcd(a % m, m) == 1;
    if (f.totient != units || f.carmichael != best || f.longestCycle != longest ||
        f.order.has_value() != unit || (unit && *f.order != orderByPowers(a, m)) ||
        f.reachesBest != (longest == best) || (unit && f.primitiveRoot != (*f.order == units))) {
        fail("multiplicative figures", m, a, 0);
    }
}

// On any modulus: A's order returns A's powers to 1 and no proper divisor of it does, it
// divides lambda(M), which divides phi(M).
void checkOrders(u64 m, u64 a) {
    const MultiplicativeFigures f = multiplicativeFigures(m, a);
    if (f.carmichael == 0 || f.totient % f.carmichael != 0) {
        fail("lambda does not divide phi", m, a, 0);
    }
    if (!f.order) {
        return;
    }
    const u64 order = *f.order;
    if (order == 0 || f.carmichael % order != 0 || powMod(a, order, m) != 1 % m) {
        fail("order", m, a, 0);
    }
    for (const PrimePower& p : factorize(order)) {
        if (powMod(a, order / p.prime, m) == 1 % m) {
            fail("order not the least", m, a, 0);
        }
    }
}

}  // namespace

// The wide test at any width up to 2^128 and t up to 32: the vector lies in the lattice with
// the stated squared length, in 512-bit integers, and where Hermite's constant is known it
// is no longer than the bound every shortest vector meets.
void checkWide(FuzzedDataProvider& input) {
    const int bits = input.ConsumeIntegralInRange(1, 128);
    WideInt m = (WideInt(input.ConsumeIntegral<u64>()) << 64 | input.ConsumeIntegral<u64>()) >>
                (128 - bits);
    m = input.ConsumeBool() ? WideInt(1) << bits : m + 1;
    const WideInt a =
        (WideInt(input.ConsumeIntegral<u64>()) << 64 | input.ConsumeIntegral<u64>()) % m;
    const int t = input.ConsumeIntegralInRange(kSpectralLeast, kSpectralWideMost);
    const WideSpectralDimension d = spectralDimensionWide(m, a, t);
    using Big = boost::multiprecision::int512_t;
    Big sum = 0;
    Big length = 0;
    Big power = 1;
    for (const Int128 x : d.vector) {
        const Big entry =
            x < 0 ? -Big(toWide(static_cast<UInt128>(-x))) : Big(toWide(static_cast<UInt128>(x)));
        sum += entry * power;
        length += entry * entry;
        power = power * Big(a) % Big(m);
    }
    if (static_cast<int>(d.vector.size()) != t || sum % Big(m) != 0 || length != Big(d.nuSquared) ||
        length == 0 || (t <= kSpectralMost && d.normalized > 1 + 1e-9)) {
        std::fprintf(stderr, "wide: m %s a %s t %d\n", toDecimal(m).c_str(), toDecimal(a).c_str(),
                     t);
        std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool small = input.ConsumeBool();
    const u64 m = small ? input.ConsumeIntegralInRange<u64>(1, 600)
                        : input.ConsumeIntegralInRange<u64>(1, u64{1} << 53);
    const u64 a = input.ConsumeIntegral<u64>();
    const int most = input.ConsumeIntegralInRange(kSpectralLeast, kSpectralMost);
    const SpectralReport report = spectralTest(m, a, most);
    if (static_cast<int>(report.dimensions.size()) != most - kSpectralLeast + 1) {
        fail("dimensions", m, a, most);
    }
    double least = INFINITY;
    for (const SpectralDimension& d : report.dimensions) {
        checkDimension(d, m, a);
        least = std::min(least, d.normalized);
    }
    if (report.figureOfMerit != least) {
        fail("figure of merit", m, a, most);
    }
    if (small) {
        checkMultiplicative(m, a);
    }
    checkOrders(input.ConsumeBool() ? m : input.ConsumeIntegralInRange<u64>(1, UINT64_MAX), a);
    checkWide(input);
    return 0;
}
