#include "theory/cycles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/randomvariate.h"
#include "theory/bruteforce_test.h"

using namespace pellucine;

namespace {

using u64 = std::uint64_t;

TEST(SearchCycle, MatchesBruteForceOnFractionalAndNegativeConstants) {
    std::mt19937_64 random(77);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 2000; ++i) {
        double M = std::trunc(unit(random) * 600 - 300);
        if (M == 0) {
            M = 1;
        }
        if (i % 2 == 0) {
            M += std::copysign(unit(random), M);
        }
        const double A = std::trunc((unit(random) * 12 - 6) * 4) / 4;
        const double C = unit(random) * 40 - 20;
        const double Zo = unit(random) * 2 * M - M;
        const RandomVariate generator(Zo, M, A, C);
        ASSERT_EQ(generator.advanceStatus(), AdvanceStatus::Defined);
        const CycleFigures expected = bruteForceCycle(Zo, M, A, C);
        const CycleSearch search = searchCycle(generator, 100000);
        SCOPED_TRACE(exactText(Zo) + " " + exactText(M) + " " + exactText(A) + " " + exactText(C));
        ASSERT_TRUE(search.found);
        ASSERT_EQ(search.tail, expected.tail);
        ASSERT_EQ(search.length, expected.length);
    }
}

TEST(SearchCycle, StopsAtItsBound) {
    const CycleSearch search = searchCycle(RandomVariate(7, 160000000, 31415821, 1), 5000);
    EXPECT_FALSE(search.found);
    EXPECT_LE(search.advances, 5000u);
}

TEST(Factorize, ProductsOfPrimesInOrder) {
    std::vector<u64> table = {1,
                              2,
                              561,
                              160000000,
                              2147483647,
                              u64{1} << 63,
                              18446744073709551557u,          // largest 64-bit prime
                              18446744030759878681u,          // (2^32 - 5)^2
                              4294967291u * u64{4294967279},  // two 32-bit primes
                              3 * ((u64{1} << 61) - 1),
                              3825123056546413051u};  // strong pseudoprime
    std::mt19937_64 random(5);
    for (int i = 0; i < 300; ++i) {
        table.push_back(random() >> (i % 40));
    }
    for (u64 n : table) {
        const std::vector<PrimePower> factors = factorize(n);
        unsigned __int128 product = 1;
        for (std::size_t i = 0; i < factors.size(); ++i) {
            EXPECT_TRUE(isPrime(factors[i].prime)) << n;
            EXPECT_GE(factors[i].exponent, 1);
            if (i > 0) {
                EXPECT_LT(factors[i - 1].prime, factors[i].prime) << n;
            }
            for (int e = 0; e < factors[i].exponent; ++e) {
                product *= factors[i].prime;
            }
        }
        EXPECT_TRUE(product == n) << n;
    }
}

TEST(IsPrime, AgreesWithTrialDivision) {
    for (u64 n = 0; n < 20000; ++n) {
        bool prime = n >= 2;
        for (u64 d = 2; d * d <= n && prime; ++d) {
            prime = n % d != 0;
        }
        ASSERT_EQ(isPrime(n), prime) << n;
    }
    // Strong pseudoprimes to the first bases.
    for (u64 n : {2047u, 1373653u, 25326001u, 3215031751u}) {
        EXPECT_FALSE(isPrime(n)) << n;
    }
}

// The shortest vectors of {(n1, n2): n1 + a*n2 = 0 mod m} by search, and the fewest lines
// that the pairs of one of them fall on, by counting the distinct values n.(x, y).
struct BruteSpectral {
    u64 normSquared = std::numeric_limits<u64>::max();
    u64 lines = std::numeric_limits<u64>::max();
};

BruteSpectral bruteSpectral(u64 m, u64 a, u64 c) {
    BruteSpectral best;
    const std::int64_t reach = static_cast<std::int64_t>(std::sqrt(2.0 * m)) + 2;
    for (int pass = 0; pass < 2; ++pass) {
        for (std::int64_t n1 = -reach; n1 <= reach; ++n1) {
            for (std::int64_t n2 = 0; n2 <= reach; ++n2) {
                const std::int64_t modulus = static_cast<std::int64_t>(m);
                const std::int64_t residue = (n1 + static_cast<std::int64_t>(a) * n2) % modulus;
                if ((n1 == 0 && n2 == 0) || residue != 0) {
                    continue;
                }
                const u64 norm = static_cast<u64>(n1 * n1 + n2 * n2);
                if (pass == 0) {
                    best.normSquared = std::min(best.normSquared, norm);
                } else if (norm == best.normSquared) {
                    std::vector<std::int64_t> values;
                    for (u64 x = 0; x < m; ++x) {
                        const u64 y = (a * x + c) % m;
                        values.push_back(n1 * static_cast<std::int64_t>(x) +
                                         n2 * static_cast<std::int64_t>(y));
                    }
                    std::sort(values.begin(), values.end());
                    const u64 lines = static_cast<u64>(std::unique(values.begin(), values.end()) -
                                                       values.begin());
                    best.lines = std::min(best.lines, lines);
                }
            }
        }
    }
    return best;
}

TEST(SpectralFigure, MatchesBruteForceOnSmallModuli) {
    std::mt19937_64 random(11);
    for (u64 m = 1; m <= 120; ++m) {
        for (u64 a = 0; a < m; ++a) {
            const u64 c = random() % m;
            const SpectralFigure figure = spectralFigure(m, a, c);
            const BruteSpectral expected = bruteSpectral(m, a, c);
            SCOPED_TRACE("m " + std::to_string(m) + " a " + std::to_string(a) + " c " +
                         std::to_string(c));
            ASSERT_TRUE(figure.normSquared == expected.normSquared);
            ASSERT_EQ(static_cast<u64>(figure.n1 * figure.n1 + figure.n2 * figure.n2),
                      expected.normSquared);
            ASSERT_EQ(figure.lines, expected.lines);
        }
    }
}

TEST(CountLines, CornerShortcutAgreesWithCheckingEveryLine) {
    std::mt19937_64 random(3);
    for (int i = 0; i < 300; ++i) {
        const u64 m = 100000 + random() % 20000000;
        const u64 a = random() % m;
        const u64 c = random() % m;
        const SpectralFigure figure = spectralFigure(m, a, c);
        SCOPED_TRACE("m " + std::to_string(m) + " a " + std::to_string(a));
        ASSERT_EQ(countLines(figure.n1, figure.n2, m, a, c, 0),
                  countLines(figure.n1, figure.n2, m, a, c, std::numeric_limits<u64>::max()));
    }
    // Small multipliers, whose shortest vector (-A, 1) gives about A candidate lines: the
    // default takes the corners for them.
    for (const u64 m : {u64{2147483647}, u64{1} << 31, u64{1} << 32, u64{1} << 53}) {
        for (const u64 a : {u64{3}, u64{16807}, u64{48271}, u64{65539}, u64{69069}}) {
            for (const u64 c : {u64{0}, u64{1}, m / 3}) {
                const SpectralFigure figure = spectralFigure(m, a, c);
                SCOPED_TRACE("m " + std::to_string(m) + " a " + std::to_string(a));
                ASSERT_EQ(figure.lines, countLines(figure.n1, figure.n2, m, a, c,
                                                   std::numeric_limits<u64>::max()));
            }
        }
    }
}

// At the largest modulus the products of the reduction and of the line count are widest.
TEST(SpectralFigure, LargestModulus) {
    constexpr u64 m = kLargestSpectralModulus;
    const struct {
        u64 a;
        u64 c;
        std::int64_t n1;
        std::int64_t n2;
        std::optional<u64> lines;
    } cases[] = {
        {1, 0, -1, 1, 1},                                         // y = x
        {1, 5, -1, 1, 2},                                         // y = x + 5, wrapping once
        {m - 1, 0, 1, 1, 2},                                      // y = -x: x + y is 0 or m
        {0, 3, 0, 1, 1},                                          // y = 3
        {5559060566555523, 1, 22318889, 48599325, std::nullopt},  // 3^33 mod m
        {5053549999652653, 1, 51004039, 44828413, std::nullopt},
    };
    for (const auto& c : cases) {
        const SpectralFigure figure = spectralFigure(m, c.a, c.c);
        SCOPED_TRACE("a " + std::to_string(c.a) + " c " + std::to_string(c.c));
        EXPECT_EQ(figure.n1, c.n1);
        EXPECT_EQ(figure.n2, c.n2);
        EXPECT_TRUE(figure.normSquared ==
                    static_cast<unsigned __int128>(c.n1 * c.n1 + c.n2 * c.n2));
        if (c.lines) {
            EXPECT_EQ(figure.lines, *c.lines);
        }
    }
}

}  // namespace
