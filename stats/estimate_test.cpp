#include "stats/estimate.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace pellucine;

namespace {

using K = DistributionKind;
constexpr std::nullopt_t kFree = std::nullopt;

// Lieblein and Zelen's (1956) ball bearings: millions of revolutions to failure, in order.
const std::vector<double> kBearings{17.88, 28.92, 33.00,  41.52,  42.12,  45.60,  48.48, 51.84,
                                    51.96, 54.12, 55.56,  67.80,  68.64,  68.64,  68.88, 84.12,
                                    93.12, 98.64, 105.12, 105.84, 127.92, 128.04, 173.40};

// References: the normal's mean and sd (divisor n) in exact rational arithmetic (Python
// fractions); the Weibull's likelihood equations solved by mpmath.findroot at 40 digits; the
// triangular mode by the likelihood of every sample as the mode, with mpmath.
TEST(Estimate, MaximumLikelihoodMatchesIndependentSolutions) {
    const struct {
        K kind;
        ParameterChoice choice;
        ParameterValues expected;
        double tolerance;
    } cases[] = {
        {K::Normal, {kFree, kFree, kFree}, {72.22434782608696, 36.664669384796156, 0}, 1e-12},
        {K::Normal, {kFree, 30.0, kFree}, {72.22434782608696, 30, 0}, 1e-12},
        {K::Exponential, {0.0, kFree, kFree}, {0, 72.22434782608696, 0}, 1e-12},
        {K::Weibull, {0.0, kFree, kFree}, {0, 81.878334051631545, 2.1020588751946214}, 1e-9},
        {K::Weibull, {0.0, 80.0, kFree}, {0, 80, 2.0763829010923015}, 1e-9},
        {K::Weibull, {0.0, kFree, 2.0}, {0, 80.997866638572649, 2}, 1e-9},
        {K::Triangular, {0.0, 200.0, kFree}, {0, 200, 45.6}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        std::string reason;
        const auto estimate = estimateParameters(c.kind, c.choice, kBearings, reason);
        ASSERT_TRUE(estimate) << reason;
        for (std::size_t i = 0; i < kMostParameters; ++i) {
            EXPECT_NEAR(c.expected[i], (*estimate)[i], c.tolerance * std::fabs(c.expected[i])) << i;
        }
    }
}

// Bounds from the extreme samples, widened by the mean spacing: nothing sits where F is 0.
TEST(Estimate, BoundsFromOrderStatistics) {
    const std::vector<double> x{2, 3, 5, 6};  // range 4, mean spacing 4/3
    std::string reason;
    const auto both = estimateParameters(K::Uniform, {kFree, kFree, kFree}, x, reason);
    ASSERT_TRUE(both);
    EXPECT_DOUBLE_EQ(2 - 4.0 / 3, (*both)[0]);
    EXPECT_DOUBLE_EQ(6 + 4.0 / 3, (*both)[1]);
    // One bound given: the other lies (its distance to the given one) / n beyond the samples.
    const auto upper = estimateParameters(K::Uniform, {0.0, kFree, kFree}, x, reason);
    ASSERT_TRUE(upper);
    EXPECT_DOUBLE_EQ(6 + 6.0 / 4, (*upper)[1]);
    // The exponential's unbiased pair: scale n (mean - min) / (n - 1), bound min - scale / n.
    const auto exponential = estimateParameters(K::Exponential, {kFree, kFree, kFree}, x, reason);
    ASSERT_TRUE(exponential);
    EXPECT_DOUBLE_EQ(2 - 2.0 / 3, (*exponential)[0]);
    EXPECT_DOUBLE_EQ(2 - 2.0 / 3 + 4 * 2.0 / 3, (*exponential)[1]);
}

TEST(Estimate, RefusesWhatTheSamplesCannotGive) {
    const struct {
        K kind;
        ParameterChoice choice;
        std::vector<double> samples;
        const char* reason;
    } cases[] = {
        {K::Normal, {kFree, kFree, kFree}, {1}, "at least two different samples"},
        {K::Normal, {kFree, kFree, kFree}, {3, 3, 3}, "at least two different samples"},
        {K::Uniform, {0.0, 1.0, kFree}, {0.5, 2}, "outside the given bounds"},
        {K::Exponential, {1.0, kFree, kFree}, {0.5, 2}, "below the given lower bound"},
        {K::Weibull, {1.0, kFree, kFree}, {1, 2, 3}, "at or below the given location"},
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_FALSE(estimateParameters(c.kind, c.choice, c.samples, reason));
        EXPECT_NE(std::string::npos, reason.find(c.reason)) << reason;
    }
}

// The inverse information: sd / sqrt(n) and sd / sqrt(2n) for the normal; for the Weibull
// 0.7797 k / sqrt(n) and 1.0530 scale / (k sqrt(n)) (6/pi^2 and 1.1087 as variances).
TEST(Estimate, StandardErrorsFromTheInformation) {
    const auto normal = standardErrors(K::Normal, {kFree, kFree, kFree}, {5, 2, 0}, 100);
    EXPECT_DOUBLE_EQ(0.2, *normal[0]);
    EXPECT_DOUBLE_EQ(2 / std::sqrt(200.0), *normal[1]);
    const auto weibull = standardErrors(K::Weibull, {0.0, kFree, kFree}, {0, 3, 2}, 100);
    EXPECT_NEAR(0.7797 * 2 / 10, *weibull[2], 1e-4);
    EXPECT_NEAR(1.0530 * 3 / 2 / 10, *weibull[1], 1e-4);
    EXPECT_FALSE(weibull[0]);
    EXPECT_FALSE(standardErrors(K::Uniform, {kFree, kFree, kFree}, {0, 1, 0}, 100)[0]);
}

}  // namespace
