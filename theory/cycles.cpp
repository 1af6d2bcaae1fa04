#include "theory/cycles.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <numeric>
#include <utility>

#include "engine/integerlcg.h"
#include "engine/modular.h"

namespace pellucine {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;
using i128 = __int128;

u64 absDiff(u64 x, u64 y) {
    return x > y ? x - y : y - x;
}

// A factor of the odd composite n, neither 1 nor n (Pollard's rho, Brent's variant).
u64 splitComposite(u64 n) {
    for (u64 increment = 1;; ++increment) {
        auto step = [&](u64 x) { return addMod(mulMod(x, x, n), increment, n); };
        u64 y = 2;
        u64 x = 2;
        u64 saved = 2;
        u64 product = 1;
        u64 divisor = 1;
        for (u64 run = 1; divisor == 1; run *= 2) {
            x = y;
            for (u64 i = 0; i < run; ++i) {
                y = step(y);
            }
            for (u64 done = 0; done < run && divisor == 1; done += 128) {
                saved = y;
                for (u64 i = 0; i < std::min<u64>(128, run - done); ++i) {
                    y = step(y);
                    product = mulMod(product, absDiff(x, y), n);
                }
                divisor = std::gcd(product, n);
            }
        }
        if (divisor == n) {
            // The batch overshot: redo it one step at a time.
            do {
                saved = step(saved);
                divisor = std::gcd(absDiff(x, saved), n);
            } while (divisor == 1);
        }
        if (divisor != n) {
            return divisor;
        }
    }
}

void collectPrimes(u64 n, std::vector<u64>& primes) {
    if (n == 1) {
        return;
    }
    if (isPrime(n)) {
        primes.push_back(n);
        return;
    }
    u64 divisor = splitComposite(n);
    collectPrimes(divisor, primes);
    collectPrimes(n / divisor, primes);
}

u64 power(u64 base, int exponent) {
    u64 result = 1;
    for (int i = 0; i < exponent; ++i) {
        result *= base;
    }
    return result;
}

// jumpAhead, in 64-bit products reduced by a reciprocal where q < 2^32 lets them fit:
// cycles of small moduli are worked out many times over, and division is slow.
u64 jumpWithin(u64 x, u64 n, u64 q, u64 a, u64 c) {
    if (q > UINT32_MAX) {
        return jumpAhead(x, n, q, a, c);
    }
    const ModReducer r(q);
    u64 mul = r.reduce(1);
    u64 add = 0;
    u64 stepMul = r.reduce(a);
    u64 stepAdd = r.reduce(c);
    for (; n != 0; n >>= 1) {
        if ((n & 1) != 0) {
            add = r.reduce(stepMul * add + stepAdd);
            mul = r.reduce(stepMul * mul);
        }
        stepAdd = r.reduce(stepMul * stepAdd + stepAdd);
        stepMul = r.reduce(stepMul * stepMul);
    }
    return r.reduce(mul * r.reduce(x) + add);
}

// The cycle mod q = p^e from x < q; below holds the primes of p - 1 (repeats do no harm).
CycleFigures primePowerCycle(u64 x, u64 q, u64 p, u64 a, u64 c, const u64* below,
                             std::size_t belowCount) {
    if (a % p == 0) {
        // A contraction: every stream falls onto the one fixed point within e advances
        // for q = p^e.
        CycleFigures figures{0, 1};
        for (u64 next = addMod(mulMod(a, x, q), c, q); next != x;
             next = addMod(mulMod(a, x, q), c, q)) {
            x = next;
            ++figures.tail;
        }
        return figures;
    }
    // A permutation of the states: no tail, and the cycle divides the order of the map,
    // which divides q when a = 1 mod p and p^(e-1)*(p-1) otherwise. Each prime is divided
    // out while the jump still comes back; the order they come in does not matter.
    u64 order = q;
    auto divideOut = [&](u64 r) {
        while (order % r == 0 && jumpWithin(x, order / r, q, a, c) == x) {
            order /= r;
        }
    };
    if (a % p != 1) {
        order = q / p * (p - 1);
        for (std::size_t i = 0; i < belowCount; ++i) {
            divideOut(below[i]);
        }
    }
    divideOut(p);
    return {0, order};
}

// The same for a prime power q below 2^64 given with its wide factors, without allocating.
CycleFigures wordPrimePowerCycle(u64 x, u64 q, const WidePrimePower& factor,
                                 const std::vector<WidePrimePower>& below, u64 a, u64 c) {
    std::array<u64, 64> primes{};  // p - 1 < 2^64 has fewer distinct primes
    std::size_t count = 0;
    for (const WidePrimePower& r : below) {
        primes[count++] = static_cast<u64>(r.prime);
    }
    return primePowerCycle(x, q, static_cast<u64>(factor.prime), a, c, primes.data(), count);
}

WideInt widePower(const WideInt& base, int exponent) {
    WideInt result = 1;
    for (int i = 0; i < exponent; ++i) {
        result *= base;
    }
    return result;
}

// x after n advances mod q.
WideInt wideJump(const WideInt& x, const WideInt& n, const WideInt& q, const WideInt& a,
                 const WideInt& c) {
    IntegerLcg step(q, a, c, x);
    step.skip(n);
    return toWide(step.state());
}

// The cycle mod q = p^e from x < q, as primePowerCycle; below lists the primes of p - 1.
WideCycleFigures widePrimePowerCycle(WideInt x, const WideInt& q, const WidePrimePower& factor,
                                     const std::vector<WidePrimePower>& below, const WideInt& a,
                                     const WideInt& c) {
    if (q <= UINT64_MAX) {
        // Most prime powers are words: the same in 128-bit products.
        const CycleFigures part =
            wordPrimePowerCycle(static_cast<u64>(x), static_cast<u64>(q), factor, below,
                                static_cast<u64>(a), static_cast<u64>(c));
        return {part.tail, part.length};
    }
    const WideInt& p = factor.prime;
    if (a % p == 0) {
        // A contraction onto one fixed point, reached within e advances.
        WideCycleFigures figures{0, 1};
        for (WideInt next = (a * x + c) % q; next != x; next = (a * x + c) % q) {
            x = next;
            ++figures.tail;
        }
        return figures;
    }
    WideInt order = q;
    std::vector<WideInt> primes{p};
    if (a % p != 1) {
        order = q / p * (p - 1);
        for (const WidePrimePower& r : below) {
            primes.push_back(r.prime);
        }
    }
    for (const WideInt& r : primes) {
        while (order % r == 0 && wideJump(x, order / r, q, a, c) == x) {
            order /= r;
        }
    }
    return {0, order};
}

WideInt wideGcd(const WideInt& x, const WideInt& y) {
    return boost::multiprecision::gcd(x, y);
}

i128 floorDiv(i128 n, i128 d) {
    i128 quotient = n / d;
    if ((n % d != 0) && ((n < 0) != (d < 0))) {
        --quotient;
    }
    return quotient;
}

i128 ceilDiv(i128 n, i128 d) {
    return -floorDiv(-n, d);
}

i128 absValue(i128 v) {
    return v < 0 ? -v : v;
}

struct Interval {
    i128 low;
    i128 high;
};

// The s with low <= start + s*slope <= high, intersected into range.
void constrain(Interval& range, i128 start, i128 slope, i128 low, i128 high) {
    if (slope == 0) {
        if (start < low || start > high) {
            range.high = range.low - 1;
        }
        return;
    }
    if (slope < 0) {
        std::swap(low, high);
        low = -low;
        high = -high;
        start = -start;
        slope = -slope;
    }
    range.low = std::max(range.low, ceilDiv(low - start, slope));
    range.high = std::min(range.high, floorDiv(high - start, slope));
}

// x*t + y*n2 = 1 for coprime t and n2.
void bezout(i128 t, i128 n2, i128& x, i128& y) {
    i128 oldR = t, r = n2, oldX = 1, nextX = 0, oldY = 0, nextY = 1;
    while (r != 0) {
        i128 quotient = floorDiv(oldR, r);
        oldR = std::exchange(r, oldR - quotient * r);
        oldX = std::exchange(nextX, oldX - quotient * nextX);
        oldY = std::exchange(nextY, oldY - quotient * nextY);
    }
    if (oldR < 0) {
        oldX = -oldX;
        oldY = -oldY;
    }
    x = oldX;
    y = oldY;
}

struct Vec {
    i128 x;
    i128 y;
};

i128 dot(Vec u, Vec v) {
    return u.x * v.x + u.y * v.y;
}

i128 roundDiv(i128 n, i128 d) {
    return floorDiv(2 * n + d, 2 * d);
}

}  // namespace

u64 powMod(u64 base, u64 exponent, u64 m) {
    u64 result = 1 % m;
    base %= m;
    while (exponent != 0) {
        if ((exponent & 1) != 0) {
            result = mulMod(result, base, m);
        }
        base = mulMod(base, base, m);
        exponent >>= 1;
    }
    return result;
}

bool isPrime(u64 n) {
    if (n < 2) {
        return false;
    }
    for (u64 p : {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37}) {
        if (n % p == 0) {
            return n == p;
        }
    }
    u64 odd = n - 1;
    int twos = 0;
    while (odd % 2 == 0) {
        odd /= 2;
        ++twos;
    }
    // These bases decide every 64-bit number.
    for (u64 base : {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37}) {
        u64 x = powMod(base, odd, n);
        if (x == 1 || x == n - 1) {
            continue;
        }
        bool composite = true;
        for (int i = 1; i < twos && composite; ++i) {
            x = mulMod(x, x, n);
            composite = x != n - 1;
        }
        if (composite) {
            return false;
        }
    }
    return true;
}

std::vector<PrimePower> factorize(u64 n) {
    std::vector<u64> primes;
    for (u64 p = 2; p < 1000 && p * p <= n; p += (p == 2 ? 1 : 2)) {
        while (n % p == 0) {
            primes.push_back(p);
            n /= p;
        }
    }
    if (n > 1) {
        collectPrimes(n, primes);
    }
    std::sort(primes.begin(), primes.end());
    std::vector<PrimePower> factors;
    for (u64 p : primes) {
        if (factors.empty() || factors.back().prime != p) {
            factors.push_back({p, 0});
        }
        ++factors.back().exponent;
    }
    return factors;
}

CycleFigures exactCycle(u64 z, u64 m, u64 a, u64 c) {
    CycleFigures figures{0, 1};
    for (const PrimePower& factor : factorize(m)) {
        u64 q = power(factor.prime, factor.exponent);
        std::vector<u64> below;
        collectPrimes(factor.prime - 1, below);
        CycleFigures part =
            primePowerCycle(z % q, q, factor.prime, a % q, c % q, below.data(), below.size());
        figures.tail = std::max(figures.tail, part.tail);
        figures.length = figures.length / std::gcd(figures.length, part.length) * part.length;
    }
    return figures;
}

WideCycleFigures exactCycle(const FactoredModulus& m, const WideInt& z, const WideInt& a,
                            const WideInt& c) {
    if (m.m <= UINT64_MAX) {
        // Words throughout: the cycles of small moduli are worked out many times over.
        const auto word = [&m](const WideInt& x) { return static_cast<u64>(x % m.m); };
        const u64 zm = word(z);
        const u64 am = word(a);
        const u64 cm = word(c);
        CycleFigures figures{0, 1};
        for (std::size_t i = 0; i < m.factors.size(); ++i) {
            const WidePrimePower& factor = m.factors[i];
            const u64 q = power(static_cast<u64>(factor.prime), factor.exponent);
            const CycleFigures part =
                wordPrimePowerCycle(zm % q, q, factor, m.belowPrimes[i], am % q, cm % q);
            figures.tail = std::max(figures.tail, part.tail);
            figures.length = figures.length / std::gcd(figures.length, part.length) * part.length;
        }
        return {figures.tail, figures.length};
    }
    WideCycleFigures figures{0, 1};
    for (std::size_t i = 0; i < m.factors.size(); ++i) {
        const WidePrimePower& factor = m.factors[i];
        const WideInt q = widePower(factor.prime, factor.exponent);
        const WideCycleFigures part =
            widePrimePowerCycle(z % q, q, factor, m.belowPrimes[i], a % q, c % q);
        figures.tail = std::max(figures.tail, part.tail);
        figures.length = figures.length / wideGcd(figures.length, part.length) * part.length;
    }
    return figures;
}

WideFullPeriodVerdict fullPeriodVerdict(const FactoredModulus& m, const WideInt& a,
                                        const WideInt& c) {
    WideFullPeriodVerdict verdict;
    verdict.sharedFactor = wideGcd(c % m.m, m.m);
    for (const WidePrimePower& factor : m.factors) {
        if (a % factor.prime != 1) {
            verdict.primesMissing.push_back(factor.prime);
        }
    }
    verdict.fourMissing = m.m % 4 == 0 && a % 4 != 1;
    return verdict;
}

FullPeriodVerdict fullPeriodVerdict(u64 m, u64 a, u64 c) {
    FullPeriodVerdict verdict;
    verdict.sharedFactor = std::gcd(c % m, m);
    for (const PrimePower& factor : factorize(m)) {
        if (a % factor.prime != 1) {
            verdict.primesMissing.push_back(factor.prime);
        }
    }
    verdict.fourMissing = m % 4 == 0 && a % 4 != 1;
    return verdict;
}

std::uint64_t countLines(std::int64_t n1, std::int64_t n2, u64 m, u64 a, u64 c,
                         u64 exhaustiveLimit) {
    a %= m;
    c %= m;
    const i128 side = static_cast<i128>(m) - 1;
    const i128 lowest = (std::min<i128>(0, n1) + std::min<i128>(0, n2)) * side;
    const i128 highest = (std::max<i128>(0, n1) + std::max<i128>(0, n2)) * side;
    const i128 base = static_cast<i128>(n2) * c;
    const i128 firstLine = ceilDiv(lowest - base, m);
    const i128 lastLine = floorDiv(highest - base, m);

    // Line k passes through (0, c) + k*b, where b is a pair step with n.b = m; its pairs
    // follow one another by w = (-n2, n1).
    const i128 t = (n1 + static_cast<i128>(a) * n2) / static_cast<i128>(m);
    i128 u = 0;
    i128 v = 0;
    bezout(t, n2, u, v);
    const Vec b{u, static_cast<i128>(a) * u + v * static_cast<i128>(m)};
    auto holdsPair = [&](i128 k) {
        Interval range{-(static_cast<i128>(1) << 120), static_cast<i128>(1) << 120};
        constrain(range, k * b.x, -static_cast<i128>(n2), 0, side);
        constrain(range, c + k * b.y, n1, 0, side);
        return range.low <= range.high;
    };

    const i128 candidates = lastLine - firstLine + 1;
    if (candidates <= 0) {
        return 0;
    }
    const i128 widest = std::max(absValue(n1), absValue(n2));
    if (candidates <= static_cast<i128>(exhaustiveLimit) || side < widest) {
        u64 lines = 0;
        for (i128 k = firstLine; k <= lastLine; ++k) {
            lines += holdsPair(k) ? 1 : 0;
        }
        return lines;
    }
    // A line whose offset from both extreme corners is at least |n1*n2| crosses the box
    // over an x-extent of at least |n2|, the x-distance of its pairs, so it holds one.
    const i128 corner = absValue(static_cast<i128>(n1) * n2);
    i128 missing = 0;
    i128 k = firstLine;
    for (; k <= lastLine && base + k * static_cast<i128>(m) - lowest < corner; ++k) {
        missing += holdsPair(k) ? 0 : 1;
    }
    for (i128 j = lastLine; j >= k && highest - (base + j * static_cast<i128>(m)) < corner; --j) {
        missing += holdsPair(j) ? 0 : 1;
    }
    return static_cast<u64>(candidates - missing);
}

SpectralFigure spectralFigure(u64 m, u64 a, u64 c) {
    a %= m;
    Vec b1{static_cast<i128>(m), 0};
    Vec b2{-static_cast<i128>(a), 1};
    if (dot(b1, b1) > dot(b2, b2)) {
        std::swap(b1, b2);
    }
    // Lagrange's reduction: afterwards b1 is a shortest vector and b2 a shortest one
    // independent of it.
    while (true) {
        i128 multiple = roundDiv(dot(b1, b2), dot(b1, b1));
        b2 = {b2.x - multiple * b1.x, b2.y - multiple * b1.y};
        if (dot(b2, b2) >= dot(b1, b1)) {
            break;
        }
        std::swap(b1, b2);
    }
    const i128 shortest = dot(b1, b1);
    std::vector<Vec> candidates{b1};
    for (Vec v : {b2, Vec{b1.x + b2.x, b1.y + b2.y}, Vec{b1.x - b2.x, b1.y - b2.y}}) {
        if (dot(v, v) == shortest) {
            candidates.push_back(v);
        }
    }
    SpectralFigure best;
    for (Vec v : candidates) {
        if (v.y < 0 || (v.y == 0 && v.x < 0)) {
            v = {-v.x, -v.y};
        }
        SpectralFigure figure;
        figure.n1 = static_cast<std::int64_t>(v.x);
        figure.n2 = static_cast<std::int64_t>(v.y);
        figure.normSquared = static_cast<u128>(shortest);
        figure.lines = countLines(figure.n1, figure.n2, m, a, c);
        if (best.lines == 0 || figure.lines < best.lines) {
            best = figure;
        }
    }
    return best;
}

CycleSearch searchCycle(const RandomVariate& generator, u64 maxAdvances) {
    CycleSearch search;
    RandomVariate hare = generator;
    hare.restart();
    // Brent: the tortoise waits at powers of two while the hare runs ahead.
    double tortoise = hare.getZo();
    double ahead = hare.next();
    search.advances = 1;
    u64 reach = 1;
    u64 length = 1;
    while (tortoise != ahead) {
        if (search.advances >= maxAdvances) {
            return search;
        }
        if (reach == length) {
            tortoise = ahead;
            reach *= 2;
            length = 0;
        }
        ahead = hare.next();
        ++search.advances;
        ++length;
    }
    RandomVariate slow = generator;
    slow.restart();
    RandomVariate fast = slow;
    double behind = slow.getZo();
    ahead = behind;
    for (u64 i = 0; i < length; ++i) {
        ahead = fast.next();
    }
    search.advances += length;
    u64 tail = 0;
    while (behind != ahead) {
        if (search.advances >= maxAdvances) {
            return search;
        }
        behind = slow.next();
        ahead = fast.next();
        search.advances += 2;
        ++tail;
    }
    search.found = true;
    search.tail = tail;
    search.length = length;
    return search;
}

}  // namespace pellucine
