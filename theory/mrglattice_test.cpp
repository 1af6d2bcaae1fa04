#include <fplll.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "theory/familyanalysis.h"
#include "theory/mrglattice.h"

using namespace pellucine;

namespace {

using Int512 = boost::multiprecision::int512_t;

// The squared length of a shortest vector of the rows, by the lattice library's proven
// enumeration, called here directly.
WideInt fplllShortest(const std::vector<std::vector<Int512>>& rows) {
    const int n = static_cast<int>(rows.size());
    fplll::ZZ_mat<mpz_t> basis(n, n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const std::string digits = rows[i][j].str();
            mpz_set_str(basis[i][j].get_data(), digits.c_str(), 10);
        }
    }
    EXPECT_EQ(fplll::lll_reduction(basis), fplll::RED_SUCCESS);
    std::vector<fplll::Z_NR<mpz_t>> coordinates;
    EXPECT_EQ(fplll::shortest_vector(basis, coordinates, fplll::SVPM_PROVED), fplll::RED_SUCCESS);
    Int512 length = 0;
    for (int j = 0; j < n; ++j) {
        Int512 entry = 0;
        for (int i = 0; i < n; ++i) {
            char* c = mpz_get_str(nullptr, 10, coordinates[i].get_data());
            char* b = mpz_get_str(nullptr, 10, basis[i][j].get_data());
            entry += Int512(c) * Int512(b);
            free(c);
            free(b);
        }
        length += entry * entry;
    }
    return WideInt(length);
}

// The generator run from each unit state for t values: x^(i)_0 .. x^(i)_(t-1). With m*e_j for
// j >= k these span the tuples' lattice; m times its inverse transposed is the dual:
// rows m*e_i (i < k) and e_j - sum_i x^(i)_j * e_i (j >= k).
std::vector<std::vector<Int512>> dualByRunning(const Int512& m, const std::vector<Int512>& a,
                                               int t) {
    const int k = static_cast<int>(a.size());
    std::vector<std::vector<Int512>> runs;
    for (int i = 0; i < k; ++i) {
        std::vector<Int512> x(static_cast<std::size_t>(k), 0);
        x[static_cast<std::size_t>(i)] = 1;
        for (int n = k; n < t; ++n) {
            Int512 next = 0;
            for (int l = 1; l <= k; ++l) {
                next += a[static_cast<std::size_t>(l - 1)] * x[static_cast<std::size_t>(n - l)];
            }
            next %= m;
            x.push_back(next < 0 ? next + m : next);
        }
        runs.push_back(x);
    }
    std::vector<std::vector<Int512>> rows;
    for (int j = 0; j < t; ++j) {
        std::vector<Int512> row(static_cast<std::size_t>(t), 0);
        if (j < k) {
            row[static_cast<std::size_t>(j)] = m;
        } else {
            row[static_cast<std::size_t>(j)] = 1;
            for (int i = 0; i < k; ++i) {
                row[static_cast<std::size_t>(i)] =
                    -runs[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
            }
        }
        rows.push_back(row);
    }
    return rows;
}

// Whether s . (x_n, ..., x_(n+t-1)) = 0 mod m along a stream from a random state.
bool annihilatesStream(const Int512& m, const std::vector<Int512>& a, const std::vector<Int128>& s,
                       std::mt19937_64& random) {
    const std::size_t k = a.size();
    std::vector<Int512> x;
    for (std::size_t i = 0; i < k; ++i) {
        x.push_back(Int512(random()) % m);
    }
    for (std::size_t n = 0; n < s.size() + 20; ++n) {
        Int512 next = 0;
        for (std::size_t l = 1; l <= k; ++l) {
            next += a[l - 1] * x[x.size() - l];
        }
        next %= m;
        x.push_back(next < 0 ? next + m : next);
    }
    for (std::size_t n = 0; n < 20; ++n) {
        Int512 dot = 0;
        for (std::size_t j = 0; j < s.size(); ++j) {
            dot += Int512(s[j]) * x[n + j];
        }
        if (dot % m != 0) {
            return false;
        }
    }
    return true;
}

// Random MRGs of order 2 .. 5 and moduli up to 2^64 (not only primes: the lattice does not
// need one), in t = k + 1 .. k + 4: the same squared length as the library's enumeration on a
// lattice built by running the generator, and a vector that annihilates the stream.
TEST(MrgLattice, RandomGeneratorsAgreeWithAnIndependentShortestVector) {
    std::mt19937_64 random(20261231);
    for (int trial = 0; trial < 200; ++trial) {
        const int k = 2 + trial % 4;
        const int bits = 8 + static_cast<int>(random() % 57);
        const std::uint64_t m64 = std::max<std::uint64_t>(
            3, bits == 64 ? random() : random() % (std::uint64_t{1} << bits));
        const Int512 m(m64);
        MrgCoefficients generator{WideInt(m64), {}};
        std::vector<Int512> a;
        for (int i = 0; i < k; ++i) {
            // -m < a_i < m
            const auto magnitude = static_cast<__int128>(random() % m64);
            const __int128 value = random() % 2 == 0 ? magnitude : -magnitude;
            generator.a.push_back(value);
            a.push_back(Int512(value));
        }
        const int t = k + 1 + trial % 4;
        SCOPED_TRACE("trial " + std::to_string(trial) + " m=" + std::to_string(m64) +
                     " t=" + std::to_string(t));
        IndexSet lags;
        for (int j = 1; j <= t; ++j) {
            lags.push_back(j);
        }
        const MrgDualVector dual = mrgDualVector(generator, lags);
        EXPECT_EQ(dual.nuSquared, fplllShortest(dualByRunning(m, a, t)));
        EXPECT_TRUE(annihilatesStream(m, a, dual.vector, random));
    }
}

// Order 1 is the LCG, whose spectral test has its own code.
TEST(MrgLattice, OrderOneIsTheLcgsSpectralTest) {
    struct Case {
        const char* m;
        const char* a;
        int dimensions;
    };
    const Case cases[] = {
        {"2147483647", "16807", 10},
        {"4294967296", "69069", 8},
        {"18446744073709551616", "6364136223846793005", 12},
        {"42535295865117307932921825928971026431", "2305843009213693951", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m);
        const WideInt m(c.m);
        const WideInt a(c.a);
        for (Normalization normalization :
             {Normalization::Best, Normalization::Laminated, Normalization::Rogers}) {
            const WideSpectralReport lcg = spectralTestWide(m, a, c.dimensions, normalization);
            const SpectralFigures mrg = mrgSpectralTest({m, {static_cast<__int128>(toUInt128(a))}},
                                                        c.dimensions, normalization);
            ASSERT_EQ(mrg.dimensions.size(), lcg.dimensions.size());
            for (std::size_t i = 0; i < lcg.dimensions.size(); ++i) {
                EXPECT_EQ(mrg.dimensions[i].nuSquared, lcg.dimensions[i].nuSquared);
                EXPECT_NEAR(mrg.dimensions[i].normalized, lcg.dimensions[i].normalized, 1e-12);
                EXPECT_EQ(mrg.dimensions[i].mu.has_value(), lcg.dimensions[i].mu.has_value());
            }
            EXPECT_NEAR(mrg.figureOfMerit, lcg.figureOfMerit, 1e-12);
            EXPECT_EQ(mrg.verdict.grade, lcg.verdict.grade);
        }
        const MeritCriterion criterion({8, 16, 8});
        const MeritReport lcg = criterion.evaluate(m, a, Normalization::Best);
        const MeritReport mrg =
            mrgMerit({m, {static_cast<__int128>(toUInt128(a))}}, criterion, Normalization::Best);
        EXPECT_NEAR(mrg.figure, lcg.figure, 1e-12);
        EXPECT_EQ(mrg.worst, lcg.worst);
    }
}

// Up to t = k every tuple occurs: the dual is m*Z^t.
TEST(MrgLattice, TuplesNoLongerThanTheOrderFillTheGrid) {
    const MrgCoefficients generator{WideInt(4294967087), {0, 1403580, -810728}};
    const SpectralFigures figures = mrgSpectralTest(generator, 5);
    EXPECT_EQ(figures.dimensions[0].nuSquared, WideInt(4294967087) * 4294967087);
    EXPECT_EQ(figures.dimensions[1].nuSquared, WideInt(4294967087) * 4294967087);
    EXPECT_LT(figures.dimensions[2].nuSquared, WideInt(4294967087) * 4294967087);
}

// x_n = 3*x_(n-3) mod 2^31 - 1: the tuples lie on s = (-3, 0, 0, 1), the lattice fails.
TEST(MrgLattice, ABadLatticeFails) {
    const SpectralFigures figures = mrgSpectralTest({WideInt(2147483647), {0, 0, 3}}, 6);
    EXPECT_EQ(figures.dimensions[2].nuSquared, 10);
    EXPECT_EQ(figures.dimensions[2].vector, (std::vector<Int128>{-3, 0, 0, 1}));
    EXPECT_EQ(figures.verdict.grade, SpectralGrade::Fails);
    EXPECT_EQ(figures.verdict.dimension, 4);
}

TEST(MrgLattice, RefusesValuesOutOfRange) {
    const MrgCoefficients good{WideInt(101), {1, 2}};
    EXPECT_THROW(mrgDualVector(good, {}), std::invalid_argument);
    EXPECT_THROW(mrgDualVector(good, {2, 1}), std::invalid_argument);
    EXPECT_THROW(mrgDualVector(good, {0, 1}), std::invalid_argument);
    EXPECT_THROW(mrgDualVector({kLargestMrgLatticeModulus, {1}}, {1, 2}), std::invalid_argument);
    EXPECT_THROW(mrgSpectralTest(good, 33), std::invalid_argument);
}

const MrgCoefficients kMrg32k3a1{WideInt(4294967087), {0, 1403580, -810728}};
const MrgCoefficients kMrg32k3a2{WideInt(4294944443), {527612, 0, -1370589}};

// MRG32k3a's equivalent MRG and its first component in t = 4 .. 12, against fpylll on the dual
// built by running the generator from the unit states, in /usr/bin/python3:
//   x = [[int(i == j) for j in range(3)] for i in range(3)]   # then extended to t by
//   x[i].append(sum(a[l] * x[i][-1 - l] for l in range(3)) % m)  # the recurrence
//   rows: m*e_j for j < 3, else e_j with entry i = -x[i][j]
//   B = IntegerMatrix.from_matrix(rows); LLL.reduction(B)
//   v = SVP.shortest_vector(B, method="proved"); sum(c * c for c in v)
// with the equivalent's a_i = (a1_i*n1 + a2_i*n2) mod m1*m2, n1 = m2*(m2^-1 mod m1),
// n2 = m1*(m1^-1 mod m2).
TEST(MrgLattice, Mrg32k3aAgreesWithFpylll) {
    struct Row {
        int t;
        const char* combined;
        const char* first;
    };
    const Row rows[] = {
        {4, "80601709987872970831494285955", "2627316706385"},
        {5, "93727979502775838105439", "189650773923"},
        {6, "14693968408137976666", "2193213875"},
        {7, "32256522887659772", "98524391"},
        {8, "276201076094058", "16340475"},
        {9, "7449157069841", "1761352"},
        {10, "442379769448", "564477"},
        {11, "31761972643", "209486"},
        {12, "5930795826", "57077"},
    };
    const MrgCoefficients equivalent = combinedEquivalent({kMrg32k3a1, kMrg32k3a2});
    EXPECT_EQ(equivalent.a, (std::vector<SignedWide>{SignedWide("18169668471252892557"),
                                                     SignedWide("3186860506199273833"),
                                                     SignedWide("8738613264398222622")}));
    for (const Row& row : rows) {
        IndexSet lags;
        for (int j = 1; j <= row.t; ++j) {
            lags.push_back(j);
        }
        EXPECT_EQ(mrgDualVector(equivalent, lags).nuSquared, WideInt(row.combined)) << row.t;
        EXPECT_EQ(mrgDualVector(kMrg32k3a1, lags).nuSquared, WideInt(row.first)) << row.t;
    }
}

// The equivalent MRG of a combination runs the combination's exact sum: x_n = sum of
// delta_j*(m/m_j)*x_j,n mod m, step for step.
TEST(Combined, EquivalentRunsTheExactSum) {
    const MrgCoefficients equivalent = combinedEquivalent({kMrg32k3a1, kMrg32k3a2});
    const Int512 m1(kMrg32k3a1.m);
    const Int512 m2(kMrg32k3a2.m);
    const Int512 m = m1 * m2;
    EXPECT_EQ(Int512(equivalent.m), m);
    std::vector<Int512> x1{12345, 12345, 12345};
    std::vector<Int512> x2{12345, 12345, 12345};
    auto step = [](std::vector<Int512>& x, const MrgCoefficients& g, const Int512& mod) {
        Int512 next = 0;
        for (std::size_t l = 1; l <= g.a.size(); ++l) {
            next += Int512(g.a[l - 1]) * x[x.size() - l];
        }
        next %= mod;
        x.push_back(next < 0 ? next + mod : next);
    };
    std::vector<Int512> x;
    for (std::size_t n = 0; n < 3; ++n) {
        x.push_back(((x1[n] * m2 - x2[n] * m1) % m + m) % m);
    }
    for (int n = 0; n < 1000; ++n) {
        step(x1, kMrg32k3a1, m1);
        step(x2, kMrg32k3a2, m2);
        step(x, equivalent, m);
        ASSERT_EQ(x.back(), ((x1.back() * m2 - x2.back() * m1) % m + m) % m) << n;
    }
}

// MRG32k3a's output ((x1 - x2) mod m1)/(m1 + 1), a zero as m1/(m1 + 1), stays within the
// bound of (x1/m1 - x2/m2) mod 1 along its stream from the seeds 12345.
TEST(Combined, DifferenceFromTheEquivalentWithinItsBound) {
    const std::optional<FamilyDefinition> preset = presetDefinition("mrg32k3a");
    ASSERT_TRUE(preset);
    const double bound = combinedDifferenceBound(*preset);
    // Its norm 2.328306549295727688e-10 is 1/(m1 + 1) to the double's precision.
    EXPECT_NEAR(bound, 1 / 4294967088.0 + 22644 / 4294967087.0, 1e-15);
    const std::int64_t m1 = 4294967087;
    const std::int64_t m2 = 4294944443;
    std::int64_t s1[3] = {12345, 12345, 12345};
    std::int64_t s2[3] = {12345, 12345, 12345};
    double most = 0;
    for (int n = 0; n < 100000; ++n) {
        const std::int64_t p1 = ((1403580 * s1[1] - 810728 * s1[0]) % m1 + m1) % m1;
        s1[0] = s1[1];
        s1[1] = s1[2];
        s1[2] = p1;
        const std::int64_t p2 = ((527612 * s2[2] - 1370589 * s2[0]) % m2 + m2) % m2;
        s2[0] = s2[1];
        s2[1] = s2[2];
        s2[2] = p2;
        const std::int64_t z = ((p1 - p2) % m1 + m1) % m1;
        const long double u = z == 0 ? static_cast<long double>(m1) / (m1 + 1)
                                     : static_cast<long double>(z) / (m1 + 1);
        long double w = static_cast<long double>(p1) / m1 - static_cast<long double>(p2) / m2;
        w -= std::floor(w);
        const long double d = std::fabs(u - w);
        most = std::max(most, static_cast<double>(std::min(d, 1 - d)));
    }
    EXPECT_LE(most, bound);
    EXPECT_GT(most, bound / 10);
}

TEST(Combined, RefusesModuliThatShareAFactor) {
    EXPECT_THROW(combinedEquivalent({{WideInt(6), {1}}, {WideInt(9), {2}}}), std::invalid_argument);
    EXPECT_THROW(combinedEquivalent({}), std::invalid_argument);
}

// A multiply-with-carry generator x' = (a*x + c) mod b, c' = (a*x + c) div b, stepped until its
// state returns, has the period the order of b mod a*b^r - 1.
TEST(Mwc, PeriodOfTheEquivalentLcg) {
    struct Case {
        std::uint64_t a;
        std::uint64_t b;
    };
    for (const Case c : {Case{6, 10}, Case{7, 16}, Case{200, 256}, Case{1000, 1024}}) {
        SCOPED_TRACE(c.a);
        FamilyRequest request;
        request.definition.kind = FamilyKind::Mwc;
        request.definition.mwc = {1, c.a, c.b};
        request.definition.seeds = {{1, 0}};
        request.dimensions = 4;
        const FamilyAnalysis analysis = analyzeFamily(request);
        ASSERT_TRUE(analysis.lcg);
        EXPECT_EQ(analysis.lcg->modulus, WideInt(c.a * c.b - 1));
        EXPECT_EQ(analysis.lcg->multiplier * c.b % analysis.lcg->modulus, 1);
        std::uint64_t x = 1;
        std::uint64_t carry = 0;
        std::uint64_t steps = 0;
        do {
            const std::uint64_t v = c.a * x + carry;
            x = v % c.b;
            carry = v / c.b;
            ++steps;
        } while (x != 1 || carry != 0);
        ASSERT_TRUE(analysis.period);
        EXPECT_EQ(*analysis.period, BigInt(steps));
        EXPECT_TRUE(analysis.spectral);
    }
    FamilyRequest bad;
    bad.definition.kind = FamilyKind::Mwc;
    bad.definition.mwc = {1, 0, 10};
    bad.definition.seeds = {{1, 0}};
    EXPECT_THROW(analyzeFamily(bad), std::invalid_argument);
}

}  // namespace
