// The generator theory on arbitrary constants. On small moduli every answer is checked
// against brute force over all states; on any modulus the cycle is checked with the
// jump-ahead, the spectral vector against its congruence and the short vectors near it,
// the factors against their product and a primality test written here.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "theory/cycles.h"
#include "engine/modular.h"
#include "engine/randomvariate.h"

using namespace pellucine;

namespace {

using u64 = std::uint64_t;
using i128 = __int128;
using u128 = unsigned __int128;

// Largest modulus checked state by state.
constexpr u64 kSmallModulus = 4096;

[[noreturn]] void fail(const char* what, u64 m, u64 a, u64 c, u64 z) {
    std::fprintf(stderr, "%s: m %llu a %llu c %llu z %llu\n", what,
                 static_cast<unsigned long long>(m), static_cast<unsigned long long>(a),
                 static_cast<unsigned long long>(c), static_cast<unsigned long long>(z));
    std::abort();
}

u64 step(u64 x, u64 m, u64 a, u64 c) {
    return static_cast<u64>((static_cast<u128>(a % m) * x + c % m) % m);
}

// Tail and cycle by walking the states and remembering when each was first seen.
CycleFigures walk(u64 z, u64 m, u64 a, u64 c) {
    std::vector<u64> seenAt(m, UINT64_MAX);
    u64 x = z;
    for (u64 i = 0;; ++i, x = step(x, m, a, c)) {
        if (seenAt[x] != UINT64_MAX) {
            return {seenAt[x], i - seenAt[x]};
        }
        seenAt[x] = i;
    }
}

// Deterministic Miller-Rabin for 64 bits with the first twelve primes as bases.
bool probablyPrime(u64 n) {
    const u64 bases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
    if (n < 2) {
        return false;
    }
    for (u64 p : bases) {
        if (n % p == 0) {
            return n == p;
        }
    }
    u64 d = n - 1;
    int s = 0;
    for (; d % 2 == 0; d /= 2) {
        ++s;
    }
    for (u64 base : bases) {
        u64 x = 1;
        for (u64 e = d, b = base % n; e != 0; e >>= 1, b = static_cast<u64>(u128(b) * b % n)) {
            if (e & 1) {
                x = static_cast<u64>(u128(x) * b % n);
            }
        }
        bool composite = x != 1 && x != n - 1;
        for (int r = 1; r < s && composite; ++r) {
            x = static_cast<u64>(u128(x) * x % n);
            composite = x != n - 1;
        }
        if (composite) {
            return false;
        }
    }
    return true;
}

void checkFactors(u64 n) {
    const std::vector<PrimePower> factors = factorize(n);
    u128 product = 1;
    u64 previous = 1;
    for (const PrimePower& f : factors) {
        if (f.prime <= previous || f.exponent < 1 || !probablyPrime(f.prime)) {
            fail("factorize", n, f.prime, f.exponent, 0);
        }
        previous = f.prime;
        for (int i = 0; i < f.exponent; ++i) {
            product *= f.prime;
        }
    }
    if (n >= 1 && product != n) {
        fail("factorize product", n, 0, 0, 0);
    }
    if (isPrime(n) != probablyPrime(n)) {
        fail("isPrime", n, 0, 0, 0);
    }
}

// The cycle against the jump-ahead: the tail lands on the cycle and no earlier state
// does, the length returns there and no proper divisor of it does.
void checkCycleByJumps(u64 z, u64 m, u64 a, u64 c) {
    const CycleFigures figures = exactCycle(z, m, a, c);
    if (figures.length == 0) {
        fail("empty cycle", m, a, c, z);
    }
    const u64 onCycle = jumpAhead(z, figures.tail, m, a, c);
    if (jumpAhead(onCycle, figures.length, m, a, c) != onCycle) {
        fail("cycle does not return", m, a, c, z);
    }
    for (const PrimePower& f : factorize(figures.length)) {
        if (jumpAhead(onCycle, figures.length / f.prime, m, a, c) == onCycle) {
            fail("cycle not the shortest", m, a, c, z);
        }
    }
    if (figures.tail > 0) {
        const u64 before = jumpAhead(z, figures.tail - 1, m, a, c);
        if (jumpAhead(before, figures.length, m, a, c) == before) {
            fail("tail not the shortest", m, a, c, z);
        }
    }
}

// Lines n1*x + n2*y = const holding the m pairs, counted over the pairs.
u64 linesByPairs(i128 n1, i128 n2, u64 m, u64 a, u64 c) {
    std::vector<i128> values;
    values.reserve(m);
    for (u64 x = 0; x < m; ++x) {
        values.push_back(n1 * x + n2 * static_cast<i128>(step(x, m, a, c)));
    }
    std::sort(values.begin(), values.end());
    return static_cast<u64>(std::unique(values.begin(), values.end()) - values.begin());
}

i128 squared(i128 x) {
    return x * x;
}

// n1 + a*n2 = 0 mod m, n not zero, no shorter vector with |n2| up to reach, and on a
// small modulus the fewest lines among the shortest vectors.
void checkSpectral(u64 m, u64 a, u64 c, i128 reach) {
    const SpectralFigure figure = spectralFigure(m, a, c);
    const i128 n1 = figure.n1;
    const i128 n2 = figure.n2;
    const i128 norm = squared(n1) + squared(n2);
    const i128 mod = static_cast<i128>(m);
    if (norm == 0 || static_cast<u128>(norm) != figure.normSquared ||
        (n1 + static_cast<i128>(a % m) * n2) % mod != 0) {
        fail("spectral vector off its lattice", m, a, c, 0);
    }
    if (n2 < 0 || (n2 == 0 && n1 <= 0)) {
        fail("spectral vector sign", m, a, c, 0);
    }
    const bool small = m <= kSmallModulus;
    if (small && figure.lines != linesByPairs(n1, n2, m, a, c)) {
        fail("spectral lines", m, a, c, 0);
    }
    for (i128 y = -reach; y <= reach && squared(y) <= norm; ++y) {
        // The two n1 of this n2 nearest to 0.
        const i128 r = ((-static_cast<i128>(a % m) * y) % mod + mod) % mod;
        for (const i128 x : {r, r - mod}) {
            const i128 length = squared(x) + squared(y);
            if ((x == 0 && y == 0) || length > norm) {
                continue;
            }
            if (length < norm) {
                fail("a shorter vector", m, a, c, static_cast<u64>(y));
            }
            if (small && (y > 0 || (y == 0 && x > 0)) &&
                linesByPairs(x, y, m, a, c) < figure.lines) {
                fail("a shortest vector with fewer lines", m, a, c, static_cast<u64>(y));
            }
        }
    }
    // The count near the corners agrees with checking every line, where that is cheap.
    const i128 spread = (n1 < 0 ? -n1 : n1) + n2;
    if (spread < (1 << 18)) {
        const u64 exhaustive = countLines(figure.n1, figure.n2, m, a, c, 1 << 20);
        if (countLines(figure.n1, figure.n2, m, a, c, 0) != exhaustive ||
            exhaustive != figure.lines) {
            fail("countLines shortcut", m, a, c, 0);
        }
    }
}

void ignoreReport(const char*, const char*) {}

// Brent's search on the generator's own doubles against remembering every state: on whole
// constants where the doubles are exact and on fractions and negatives where they are not.
void checkSearch(FuzzedDataProvider& input) {
    const auto constant = [&input] {
        const auto whole = static_cast<double>(input.ConsumeIntegralInRange<int>(-40, 5000));
        return input.ConsumeBool() ? whole : whole / 8;
    };
    const double zo = constant();
    const double m = constant();
    const double a = constant();
    const double c = constant();
    const RandomVariate generator(zo, m, a, c);
    if (generator.advanceStatus() != AdvanceStatus::Defined) {
        return;
    }
    std::map<double, u64> seenAt;
    RandomVariate stepped = generator;
    double z = zo;
    u64 i = 0;
    // The states are whole multiples of 1/8 within |M| + |C| of 0, so few of them.
    for (; seenAt.emplace(z, i).second; ++i) {
        z = stepped.next();
    }
    const u64 tail = seenAt[z];
    const CycleSearch search = searchCycle(generator, 1 << 20);
    if (!search.found || search.tail != tail || search.length != i - tail) {
        fail("searchCycle", static_cast<u64>(m), static_cast<u64>(a), static_cast<u64>(c),
             static_cast<u64>(zo));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int mode = input.ConsumeIntegralInRange(0, 3);
    if (mode == 3) {
        setReportHandler(ignoreReport);
        checkSearch(input);
        return 0;
    }
    if (mode == 2) {
        checkFactors(input.ConsumeIntegral<u64>());
        return 0;
    }
    const u64 m = mode == 0 ? input.ConsumeIntegralInRange<u64>(1, kSmallModulus)
                            : input.ConsumeIntegralInRange<u64>(1, UINT64_MAX);
    const u64 a = input.ConsumeIntegral<u64>();
    const u64 c = input.ConsumeIntegral<u64>();
    const u64 z = input.ConsumeIntegral<u64>() % m;
    if (mode == 0) {
        const CycleFigures want = walk(z, m, a, c);
        const CycleFigures got = exactCycle(z, m, a, c);
        if (got.tail != want.tail || got.length != want.length) {
            fail("exactCycle", m, a, c, z);
        }
        if (fullPeriodVerdict(m, a, c).full() != (want.length == m)) {
            fail("fullPeriodVerdict", m, a, c, z);
        }
        checkSpectral(m, a, c, static_cast<i128>(m));
    } else {
        checkCycleByJumps(z, m, a, c);
        checkSpectral((m - 1) % kLargestSpectralModulus + 1, a, c, 2000);
    }
    return 0;
}
