#include "battery/statistics.h"

#include <cmath>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

using namespace pellucine;

namespace {

TEST(ChiSquareTest, StatisticDegreesAndTailsOfHandCases) {
    struct Case {
        std::vector<std::uint64_t> observed;
        std::vector<double> probabilities;
        double statistic;
        double degrees;
        double upper;  // chi-square with 2 degrees: exp(-x/2)
    };
    const Case cases[] = {
        {{10, 20, 30}, {1.0 / 3, 1.0 / 3, 1.0 / 3}, 10, 2, std::exp(-5.0)},
        // Expected 4, 4, 12, 20: the first two merge into 8 against 7.
        {{3, 4, 13, 20},
         {0.1, 0.1, 0.3, 0.5},
         1.0 / 8 + 1.0 / 12,
         2,
         std::exp(-(1.0 / 8 + 1.0 / 12) / 2)},
    };
    for (const Case& c : cases) {
        const Finding f = chiSquareTest(c.observed, c.probabilities);
        EXPECT_NEAR(f.statistic, c.statistic, 1e-12);
        EXPECT_EQ(f.parameter, c.degrees);
        EXPECT_NEAR(f.upper, c.upper, 1e-12);
        EXPECT_NEAR(f.lower, 1 - c.upper, 1e-12);
    }
}

TEST(ChiSquareTest, OneCategoryAfterMergingIsNeutral) {
    const Finding f =
        chiSquareTest(std::vector<std::uint64_t>{1, 2, 17}, std::vector<double>{0.05, 0.05, 0.9});
    EXPECT_EQ(f.twoSided(), 1);
}

TEST(Findings, TailsOfTheOtherLaws) {
    struct Case {
        Finding finding;
        double lower;
        double upper;
    };
    const double e = std::exp(-1.0);
    const Case cases[] = {
        // Mid-p tails of Poisson(1) at 3: P(X < 3) + P(X = 3)/2, P(X > 3) + P(X = 3)/2,
        // with P(X = 3) = e / 6.
        {poissonFinding(3, 1), e * (1 + 1 + 0.5 + 1.0 / 12), 1 - e * (2.5 + 1.0 / 12)},
        {poissonFinding(0, 2), std::exp(-2.0) / 2, 1 - std::exp(-2.0) / 2},
        // The smallest of 10 p-values 0.01: 1 - 0.99^10 = 0.0956179..., halved.
        {smallestPFinding(0.01, 10), 1, (1 - std::pow(0.99, 10)) / 2},
        {normalFinding(1.959963984540054), 0.975, 0.025},
        {gammaFinding(1, 1), 1 - e, e},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.finding.lower, c.lower, 1e-12);
        EXPECT_NEAR(c.finding.upper, c.upper, 1e-12);
    }
    EXPECT_NEAR(poissonFinding(3, 1).twoSided(), 2 * (1 - e * (2.5 + 1.0 / 12)), 1e-12);
}

TEST(Combinatorics, StirlingNumbers) {
    struct Case {
        int n, k;
        double value;
    };
    for (const Case c :
         {Case{5, 2, 15}, Case{5, 3, 25}, Case{7, 3, 301}, Case{5, 5, 1}, Case{5, 6, 0}}) {
        EXPECT_EQ(stirling2(c.n, c.k), c.value) << c.n << " " << c.k;
    }
}

// NIST SP 800-22 rev. 1a, section 3.5: 32 x 32 ranks 32, 31 and at most 30.
TEST(Combinatorics, BinaryRanksOfThe32By32Matrices) {
    const std::vector<double> p = binaryRankProbabilities(32);
    EXPECT_NEAR(p[32], 0.2888, 1e-4);
    EXPECT_NEAR(p[31], 0.5776, 1e-4);
    EXPECT_NEAR(std::accumulate(p.begin(), p.begin() + 31, 0.0), 0.1336, 1e-4);
    EXPECT_NEAR(std::accumulate(p.begin(), p.end(), 0.0), 1, 1e-12);
}

// NIST SP 800-22 rev. 1a, section 3.10: pi_0 .. pi_6 of T = L - M/2 (M even, up to 2^-M).
TEST(Combinatorics, LinearComplexityClassesOfNist) {
    const std::vector<double> p = linearComplexityProbabilities(512);
    const double nist[] = {0.010417, 0.03125, 0.125, 0.5, 0.25, 0.0625, 0.020833};
    double classes[7] = {};
    for (std::size_t l = 0; l < p.size(); ++l) {
        classes[std::min<std::size_t>(std::max<std::size_t>(l, 253), 259) - 253] += p[l];
    }
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(classes[i], nist[i], 1e-6) << i;
    }
    EXPECT_EQ(linearComplexityProbabilities(2), (std::vector<double>{0.25, 0.5, 0.25}));
}

}  // namespace
