#include "stats/distribution.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "stats/fixedsamples_test.h"

using namespace pellucine;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void expectClose(double expected, double actual, const char* what) {
    EXPECT_NEAR(expected, actual, 1e-12 * std::max(1.0, std::fabs(expected))) << what;
}

TEST(TargetDistribution, MatchesReferenceValues) {
    for (const FixedSampleSet& set : fixedSampleSets()) {
        SCOPED_TRACE(set.name);
        const Moments m = set.target.moments();
        expectClose(set.exact.mean, m.mean, "mean");
        expectClose(set.exact.variance, m.variance, "variance");
        expectClose(set.exact.skewness, m.skewness, "skewness");
        expectClose(set.exact.excessKurtosis, m.excessKurtosis, "excess kurtosis");
        expectClose(set.pdf, set.target.pdf(set.probeX), "pdf");
        expectClose(set.cdf, set.target.cdf(set.probeX), "cdf");
        expectClose(set.sf, set.target.sf(set.probeX), "sf");
        expectClose(set.quantile30, set.target.quantile(0.3), "quantile");
    }
}

// Outside the support and at the non-finite points the functions have plain values
// rather than the library's domain errors.
TEST(TargetDistribution, OutsideTheSupport) {
    struct Case {
        const char* name;
        TargetDistribution target;
        double below;  // a point below the support
    };
    const Case cases[] = {
        {"uniform", TargetDistribution::uniform(1, 2), 0.5},
        {"exponential", TargetDistribution::exponential(1, 3), 0.5},
        {"triangular", TargetDistribution::triangular(1, 3, 2), 0.5},
        {"weibull", TargetDistribution::weibull(1, 2, 0.7), 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(0.0, c.target.cdf(c.below));
        EXPECT_EQ(1.0, c.target.sf(c.below));
        EXPECT_EQ(0.0, c.target.pdf(c.below));
        EXPECT_EQ(0.0, c.target.cdf(-kInf));
        EXPECT_EQ(1.0, c.target.cdf(kInf));
        EXPECT_EQ(0.0, c.target.sf(kInf));
        EXPECT_TRUE(std::isnan(c.target.cdf(kNaN)));
        EXPECT_TRUE(std::isnan(c.target.pdf(kNaN)));
        EXPECT_EQ(1.0, c.target.lowest());
        EXPECT_EQ(1.0, c.target.quantile(0));
    }
    const TargetDistribution normal = TargetDistribution::normal(0, 1);
    EXPECT_EQ(0.0, normal.cdf(-kInf));
    EXPECT_EQ(1.0, normal.cdf(kInf));
    EXPECT_EQ(-kInf, normal.quantile(0));
    EXPECT_EQ(kInf, normal.quantile(1));
}

TEST(TargetDistribution, ExtremeShapes) {
    // A shape below 1 has an infinite density at the location.
    EXPECT_EQ(kInf, TargetDistribution::weibull(0, 1, 0.5).pdf(0));
    // A large shape far in the tail: a power beyond the doubles times a vanishing exponential.
    EXPECT_EQ(0.0, TargetDistribution::weibull(0, 1, 1500).pdf(405));
    // A tiny shape has moments beyond the doubles: they are not finite, not an exception.
    EXPECT_FALSE(std::isfinite(TargetDistribution::weibull(0, 1, 0.001).moments().variance));
    // The upper tail keeps its digits where 1 - cdf would be 0.
    EXPECT_NEAR(std::exp(-40.0), TargetDistribution::exponential(0, 1).sf(40), 1e-30);
}

TEST(TargetDistribution, QuantileStaysInTheSupport) {
    // The mode at the minimum of a wide range: max - sqrt(...) cancels to just below min.
    const TargetDistribution wide = TargetDistribution::triangular(
        0.18631386756896973, 9401548800.1863136, 0.18631386756896973);
    EXPECT_GE(wide.quantile(6.5052130349130266e-19), wide.lowest());
}

TEST(DistributionKind, NamesInAnyCase) {
    EXPECT_EQ(DistributionKind::Weibull, distributionKindNamed("WeiBull"));
    EXPECT_EQ(DistributionKind::Uniform, distributionKindNamed("uniform"));
    EXPECT_EQ(DistributionKind::Normal, distributionKindNamed("NORMAL"));
    EXPECT_FALSE(distributionKindNamed("weilbull"));
    EXPECT_FALSE(distributionKindNamed(""));
    EXPECT_EQ("triangular", distributionName(DistributionKind::Triangular));
}

}  // namespace
