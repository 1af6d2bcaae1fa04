#include "theory/spectral.h"

#include <fplll.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "theory/cycles.h"
#include "theory/normalization.h"

using namespace pellucine;

namespace {

using u64 = std::uint64_t;
using i128 = __int128;

i128 residue(const std::vector<std::int64_t>& s, u64 m, u64 a) {
    i128 sum = 0;
    i128 power = 1;
    for (std::int64_t x : s) {
        sum = (sum + static_cast<i128>(x) * power) % static_cast<i128>(m);
        power = power * static_cast<i128>(a % m) % static_cast<i128>(m);
    }
    return sum;
}

u64 squaredLength(const std::vector<std::int64_t>& s) {
    u64 sum = 0;
    for (std::int64_t x : s) {
        sum += static_cast<u64>(x * x);
    }
    return sum;
}

struct TableRow {
    u64 m;
    u64 a;
    std::vector<u64> nuSquared;  // from t = 2
};

TEST(SpectralTest, PublishedValues) {
    const TableRow table[] = {
        {2147483647, 16807, {282475250, 408197, 21682, 4439, 895}},
        {2147483647, 48271, {1990735345, 1433881, 47418, 4404, 1402}},
        {2147483648, 65539, {0, 118}},
    };
    for (const TableRow& row : table) {
        const SpectralReport report = spectralTest(row.m, row.a, 8);
        ASSERT_EQ(report.dimensions.size(), 7u);
        for (std::size_t i = 0; i < row.nuSquared.size(); ++i) {
            if (row.nuSquared[i] != 0) {
                EXPECT_EQ(report.dimensions[i].nuSquared, row.nuSquared[i])
                    << row.a << " t " << i + 2;
            }
        }
    }
    const SpectralDimension randu = spectralDimension(2147483648, 65539, 3);
    EXPECT_EQ(randu.vector, (std::vector<std::int64_t>{9, -6, 1}));
    EXPECT_EQ(randu.hyperplanes, 16u);
    EXPECT_NEAR(
        std::sqrt(static_cast<double>(spectralDimension(10000000000, 3141592621, 3).nuSquared)),
        1017.21089, 1e-5);
}

TEST(SpectralTest, VerdictsAndFigureOfMerit) {
    struct Row {
        u64 m;
        u64 a;
        int dimensions;
        SpectralGrade grade;
        int dimension;
    };
    const Row table[] = {
        {2147483647, 16807, 8, SpectralGrade::Passes, 0},
        {2147483647, 48271, 8, SpectralGrade::Passes, 0},
        {2147483648, 65539, 8, SpectralGrade::Fails, 3},
        // Judged only as far as asked.
        {2147483648, 65539, 2, SpectralGrade::Passes, 0},
        // The start-up constants: every pair on five lines.
        {160000000, 5, 8, SpectralGrade::Fails, 2},
        // A = 1: the pairs on the diagonal.
        {1000003, 1, 8, SpectralGrade::Fails, 2},
    };
    for (const Row& row : table) {
        const SpectralReport report = spectralTest(row.m, row.a, row.dimensions);
        SCOPED_TRACE(std::to_string(row.m) + " " + std::to_string(row.a));
        EXPECT_EQ(report.verdict.grade, row.grade);
        EXPECT_EQ(report.verdict.dimension, row.dimension);
        EXPECT_EQ(report.verdict.lastJudged, std::min(row.dimensions, 6));
        double least = 1;
        for (const SpectralDimension& figures : report.dimensions) {
            EXPECT_GT(figures.normalized, 0);
            EXPECT_LE(figures.normalized, 1 + 1e-12);
            EXPECT_EQ(figures.mu.has_value(), figures.dimension <= 6);
            least = std::min(least, figures.normalized);
        }
        EXPECT_EQ(report.figureOfMerit, least);
    }
    // 2^31 - 1 and 16807: mu_2 = pi * nu_2^2 / M.
    const SpectralReport minimal = spectralTest(2147483647, 16807, 6);
    EXPECT_NEAR(*minimal.dimensions[0].mu, M_PI * 282475250 / 2147483647, 1e-12);
}

// The least squared length over the dual lattice by search: every (s_2, ..., s_t) within
// Hermite's bound, with the best s_1 for it.
u64 bruteShortest(u64 m, u64 a, int t) {
    const double bound = std::ceil(hermiteConstant(t) * std::pow(static_cast<double>(m), 2.0 / t));
    const u64 limit = static_cast<u64>(bound) + 1;
    std::vector<u64> powers{1 % m};
    for (int i = 1; i < t; ++i) {
        powers.push_back(powers.back() * a % m);
    }
    u64 best = std::numeric_limits<u64>::max();
    std::vector<std::int64_t> s(static_cast<std::size_t>(t), 0);
    auto visit = [&](auto& self, int i, u64 used) -> void {
        if (i == t) {
            i128 sum = 0;
            for (int j = 1; j < t; ++j) {
                sum += static_cast<i128>(s[static_cast<std::size_t>(j)]) *
                       static_cast<i128>(powers[static_cast<std::size_t>(j)]);
            }
            const u64 r = static_cast<u64>(((-sum) % static_cast<i128>(m) + m) % m);
            const u64 first = std::min(r, m - r);
            const u64 length = used + first * first;
            if (length != 0) {
                best = std::min(best, length);
            }
            return;
        }
        for (std::int64_t x = 0; static_cast<u64>(x * x) + used <= limit; ++x) {
            for (std::int64_t sign : {1, -1}) {
                if (x == 0 && sign == -1) {
                    continue;
                }
                s[static_cast<std::size_t>(i)] = sign * x;
                self(self, i + 1, used + static_cast<u64>(x * x));
            }
        }
        s[static_cast<std::size_t>(i)] = 0;
    };
    visit(visit, 1, 0);
    return best;
}

TEST(SpectralTest, MatchesSearchOnSmallModuliInEveryDimension) {
    std::mt19937_64 random(8);
    std::vector<std::pair<u64, u64>> cases;
    for (u64 m = 1; m <= 40; ++m) {
        for (u64 a = 0; a < m; ++a) {
            cases.emplace_back(m, a);
        }
    }
    for (int i = 0; i < 300; ++i) {
        const u64 m = 41 + random() % 3000;
        cases.emplace_back(m, random() % (2 * m));
    }
    for (const auto& [m, a] : cases) {
        for (int t = 2; t <= 8; ++t) {
            const SpectralDimension figures = spectralDimension(m, a, t);
            SCOPED_TRACE("m " + std::to_string(m) + " a " + std::to_string(a) + " t " +
                         std::to_string(t));
            ASSERT_EQ(figures.nuSquared, bruteShortest(m, a, t));
            ASSERT_EQ(figures.vector.size(), static_cast<std::size_t>(t));
            ASSERT_EQ(squaredLength(figures.vector), figures.nuSquared);
            ASSERT_EQ(residue(figures.vector, m, a), 0);
        }
    }
}

TEST(SpectralTest, VectorsSatisfyTheCongruenceAcrossTheExactRange) {
    std::mt19937_64 random(53);
    for (int i = 0; i < 200; ++i) {
        const u64 m = 2 + (random() >> (11 + i % 50));
        const u64 a = random() % m;
        for (int t = 2; t <= 8; ++t) {
            const SpectralDimension figures = spectralDimension(m, a, t);
            SCOPED_TRACE("m " + std::to_string(m) + " a " + std::to_string(a) + " t " +
                         std::to_string(t));
            ASSERT_EQ(residue(figures.vector, m, a), 0);
            ASSERT_EQ(squaredLength(figures.vector), figures.nuSquared);
            std::int64_t last = 0;
            for (std::int64_t x : figures.vector) {
                last = x != 0 ? x : last;
            }
            ASSERT_GT(last, 0);
            ASSERT_LE(figures.normalized, 1 + 1e-12);
            if (t == 2) {
                // The pair figure comes from its own reduction.
                ASSERT_TRUE(spectralFigure(m, a, 0).normSquared == figures.nuSquared);
            }
        }
    }
}

WideInt wide(const char* digits) {
    return WideInt(digits);
}

// The classical table of the spectral test (nu_2^2 .. nu_6^2 of full-period constants), and
// figures of wide generators from the same source.
TEST(SpectralTest, ClassicalTableForEveryWidth) {
    struct Row {
        const char* m;
        const char* a;
        int firstDimension;
        std::vector<const char*> nuSquared;
    };
    const Row table[] = {
        {"4294967296", "1812433253", 2, {"4326934538", "1462856", "15082", "4866", "906"}},
        {"4294967296", "1566083941", 2, {"4659748970", "2079590", "44902", "4652", "662"}},
        {"2147483647", "62089911", 2, {"1977289717", "1662317", "48191", "6101", "1462"}},
        {"2147483647", "314159269", 2, {"1432232969", "899290", "36985", "3427", "1144"}},
        {"281474976710656", "31167285", 3, {"4111841446", "17341510", "306326", "59278"}},
        {"18446744073709551616", "6364136223846793005", 5, {"45662836", "1846368"}},
    };
    for (const Row& row : table) {
        const WideSpectralReport report = spectralTestWide(wide(row.m), wide(row.a), 8);
        for (std::size_t i = 0; i < row.nuSquared.size(); ++i) {
            const int t = row.firstDimension + static_cast<int>(i);
            EXPECT_EQ(report.dimensions[static_cast<std::size_t>(t - 2)].nuSquared,
                      wide(row.nuSquared[i]))
                << row.m << " " << row.a << " t " << t;
        }
    }
}

// Where both apply, the wide test agrees with the word-sized one; its vectors belong to the
// lattice at every width up to 2^128 and in every dimension up to 32.
TEST(SpectralTest, WideVectorsSatisfyTheCongruence) {
    std::mt19937_64 random(128);
    const WideInt two128 = WideInt(1) << 128;
    std::vector<std::pair<WideInt, WideInt>> cases = {
        {two128, wide("47026247687942121848144207491837523525")},
        {two128 - 159, wide("12345678901234567890123456789")},
        {two128, 1},
        {(WideInt(1) << 64) + 1, 0},
    };
    for (int i = 0; i < 12; ++i) {
        const WideInt m = (WideInt(random()) << 64 | random()) >> (i * 5) | 2;
        cases.emplace_back(m, (WideInt(random()) << 64 | random()) % m);
    }
    for (const auto& [m, a] : cases) {
        for (int t : {2, 3, 5, 8, 13, 24, 32}) {
            const WideSpectralDimension figures = spectralDimensionWide(m, a, t);
            SCOPED_TRACE("m " + toDecimal(m) + " a " + toDecimal(a) + " t " + std::to_string(t));
            ASSERT_EQ(figures.vector.size(), static_cast<std::size_t>(t));
            // s . (1, a, a^2, ...) = 0 mod m and |s|^2 = nu^2, in 512-bit integers.
            using Big = boost::multiprecision::int512_t;
            Big sum = 0;
            Big length = 0;
            Big power = 1;
            for (Int128 x : figures.vector) {
                const Big entry = x < 0 ? -Big(toWide(static_cast<UInt128>(-x)))
                                        : Big(toWide(static_cast<UInt128>(x)));
                sum += entry * power;
                length += entry * entry;
                power = power * Big(a) % Big(m);
            }
            ASSERT_EQ(sum % Big(m), 0);
            ASSERT_EQ(length, Big(figures.nuSquared));
            if (t <= 8) {
                ASSERT_LE(figures.normalized, 1 + 1e-9);
            }
        }
    }
    for (int i = 0; i < 50; ++i) {
        const u64 m = 2 + (random() >> (11 + i % 50));
        const u64 a = random() % m;
        for (int t = 2; t <= 8; ++t) {
            ASSERT_EQ(spectralDimensionWide(m, a, t).nuSquared,
                      spectralDimension(m, a, t).nuSquared);
        }
    }
}

// The least squared length by the general library's proved enumeration alone.
WideInt libraryShortest(const WideInt& m, const std::vector<WideInt>& c) {
    const int k = static_cast<int>(c.size());
    fplll::ZZ_mat<mpz_t> basis(k, k);
    basis.gen_zero(k, k);
    mpz_set_str(basis[0][0].get_data(), toDecimal(m).c_str(), 10);
    for (int j = 1; j < k; ++j) {
        mpz_set_str(basis[j][0].get_data(), toDecimal(c[static_cast<std::size_t>(j)]).c_str(), 10);
        mpz_neg(basis[j][0].get_data(), basis[j][0].get_data());
        basis[j][j] = 1L;
    }
    fplll::lll_reduction(basis);
    std::vector<fplll::Z_NR<mpz_t>> coordinates;
    fplll::shortest_vector(basis, coordinates, fplll::SVPM_PROVED);
    mpz_t length;
    mpz_t entry;
    mpz_init(length);
    mpz_init(entry);
    for (int j = 0; j < k; ++j) {
        mpz_set_ui(entry, 0);
        for (int i = 0; i < k; ++i) {
            mpz_addmul(entry, coordinates[static_cast<std::size_t>(i)].get_data(),
                       basis[i][j].get_data());
        }
        mpz_addmul(length, entry, entry);
    }
    char* digits = mpz_get_str(nullptr, 10, length);
    const WideInt value(digits);
    free(digits);
    mpz_clear(length);
    mpz_clear(entry);
    return value;
}

// Each way to the shortest vector (word-sized, the pair plane first, the general library)
// gives the library's length, across the widths where one hands over to the next.
TEST(SpectralTest, EveryReductionAgreesWithTheGeneralLibrary) {
    std::mt19937_64 random(116);
    for (int bits : {40, 59, 60, 61, 63, 64, 65, 90, 115, 116, 117, 128}) {
        for (int k : {2, 3, 4, 6, 10, 16, 24, 32}) {
            for (int trial = 0; trial < 3; ++trial) {
                WideInt m = (WideInt(random()) << 64 | random()) >> (128 - bits);
                m |= WideInt(1) << (bits - 1);
                if (bits == 128 && trial == 0) {
                    m = WideInt(1) << 128;
                }
                std::vector<WideInt> c{1};
                for (int j = 1; j < k; ++j) {
                    c.push_back((WideInt(random()) << 64 | random()) % m);
                }
                SCOPED_TRACE("m " + toDecimal(m) + " k " + std::to_string(k));
                ASSERT_EQ(shortestDualVector(m, c).nuSquared, libraryShortest(m, c));
            }
        }
    }
}

TEST(SpectralTest, Normalizations) {
    // Hermite's constants where they are known; the table's entries judge a lattice by its
    // densest rival, so S_t of that rival itself would be 1.
    struct Row {
        Normalization normalization;
        int t;
        double gamma;
    };
    const Row table[] = {
        {Normalization::Best, 2, 2 / std::sqrt(3.0)},
        {Normalization::Best, 8, 2},
        {Normalization::Best, 24, 4},
        {Normalization::Best, 12, 4 / std::sqrt(3.0)},
        {Normalization::Laminated, 8, 2},
        {Normalization::Laminated, 24, 4},
        {Normalization::Laminated, 12, 4 * std::pow(1.0 / 32, 2.0 / 12)},
    };
    for (const Row& row : table) {
        EXPECT_NEAR(normalizationConstant(row.normalization, row.t), row.gamma, 1e-12)
            << normalizationName(row.normalization) << " " << row.t;
    }
    for (int t = 1; t <= kNormalizationMost; ++t) {
        // No lattice is denser than the densest known; Rogers' bound holds every packing
        // from t = 4 on, where its asymptotic form is close.
        EXPECT_GE(normalizationConstant(Normalization::Best, t),
                  normalizationConstant(Normalization::Laminated, t) - 1e-12)
            << t;
        if (t >= 4) {
            EXPECT_GE(normalizationConstant(Normalization::Rogers, t),
                      normalizationConstant(Normalization::Best, t))
                << t;
        }
        if (t <= 8) {
            EXPECT_NEAR(normalizationConstant(Normalization::Best, t), hermiteConstant(t), 1e-12);
        }
    }
    for (Normalization n : {Normalization::Best, Normalization::Laminated, Normalization::Rogers}) {
        EXPECT_EQ(normalizationNamed(normalizationName(n)), n);
    }
    EXPECT_FALSE(normalizationNamed("densest").has_value());
    EXPECT_THROW(normalizationConstant(Normalization::Best, 33), std::invalid_argument);
}

// A chain of growing lists gives what each list gives alone, vector for vector, also where
// several shortest vectors tie (small multipliers, small moduli), after a list that does not
// extend the last one, and in the plain, the prepared and the 128-bit reduction.
TEST(DualVectorChain, TheSameVectorsAsEachListAlone) {
    const struct {
        const char* m;
        std::vector<const char*> multipliers;
    } cases[] = {
        {"1021", {"1", "2", "65", "377", "1020", "32"}},
        {"4093", {"209", "235", "64", "3"}},
        {"2147483647", {"16807", "48271", "2", "65536"}},
        {"18446744073709551616", {"6364136223846793005", "5", "4294967297", "3935559000370003845"}},
        {"1267650600228229401496703205376", {"1", "1125899906842625", "3"}},
        // 128-bit rows: 2^128 and 2^127 - 1, ties (A = 1) and skewed lattices (A = 5).
        {"340282366920938463463374607431768211456",
         {"47026247687942121848144207491837523525", "1", "5", "18446744073709551617"}},
        {"170141183460469231731687303715884105727", {"12345678901234567890123456789", "3"}},
    };
    // Lists of the successive powers, then a restart, a jump of two and a shorter list.
    const std::vector<int> sizes = {2, 3, 4, 5, 3, 4, 6, 8, 7, 8, 12};
    for (const auto& c : cases) {
        const WideInt m(c.m);
        for (const char* text : c.multipliers) {
            SCOPED_TRACE(std::string(c.m) + ", " + text);
            const WideInt a = WideInt(text) % m;
            DualVectorChain wide;
            DualVectorChain word;
            for (int k : sizes) {
                std::vector<WideInt> coefficients{1};
                for (int i = 1; i < k; ++i) {
                    coefficients.push_back(coefficients.back() * a % m);
                }
                const DualVector alone = shortestDualVector(m, coefficients);
                const DualVector chained = wide.shortest(m, coefficients);
                EXPECT_EQ(chained.nuSquared, alone.nuSquared) << k;
                EXPECT_TRUE(chained.vector == alone.vector) << k;
                if (m < kWordModulus) {
                    const std::vector<u64> words(coefficients.begin(), coefficients.end());
                    const DualVector fromWords = word.shortest(static_cast<u64>(m), words);
                    EXPECT_EQ(fromWords.nuSquared, alone.nuSquared) << k;
                    EXPECT_TRUE(fromWords.vector == alone.vector) << k;
                }
            }
        }
    }
}

TEST(DualVectorChain, RefusesWhatShortestDualVectorRefuses) {
    DualVectorChain chain;
    EXPECT_THROW(chain.shortest(WideInt(0), {1, 0, 0}), std::invalid_argument);
    EXPECT_THROW(chain.shortest(WideInt(10), {2, 3, 4}), std::invalid_argument);
    EXPECT_THROW(chain.shortest(WideInt(10), {1, 3, 14}), std::invalid_argument);
}

}  // namespace
