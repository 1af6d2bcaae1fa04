#include "stats/distribution.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include <algorithm>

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

// The double-precision functions against the long-double ones, as the largest relative
// error over quantiles from 1e-300 to 1 - 2^-53 (absolute below 1, where a location's
// shift cancels) and the cdf and sf at those points. The
// bootstrap's p-values count resamples whose statistics pass the observed one, so errors of
// this size move a count only where a statistic ties the observed within it.
TEST(TargetDistribution, InDoubleStaysCloseToLongDouble) {
    struct Case {
        TargetDistribution target;
        double quantileError;
        double cdfError;
    };
    const Case cases[] = {
        {TargetDistribution::normal(1, 2), 1e-15, 4e-16},
        {TargetDistribution::exponential(1, 3), 4e-16, 4e-16},
        {TargetDistribution::weibull(0, 2, 1.5), 4e-16, 4e-16},
        {TargetDistribution::uniform(-1, 3), 4e-16, 4e-16},
        {TargetDistribution::triangular(0, 4, 1), 4e-16, 4e-16},
    };
    std::vector<double> ps{1e-300, 1e-100, 1e-20, 1e-8, 0x1p-53, 1 - 0x1p-53, 1 - 1e-8};
    for (int k = 1; k < 1000; ++k) {
        ps.push_back(k / 1000.0);
    }
    for (const Case& c : cases) {
        const TargetDistribution fast = c.target.inDouble();
        double quantileWorst = 0;
        double cdfWorst = 0;
        const auto relative = [](double a, double b) {
            return a == b ? 0.0 : std::fabs(a - b) / std::max(std::fabs(a), std::fabs(b));
        };
        for (const double p : ps) {
            const double x = c.target.quantile(p);
            quantileWorst = std::max(quantileWorst,
                                     std::fabs(fast.quantile(p) - x) / std::max(std::fabs(x), 1.0));
            cdfWorst = std::max(cdfWorst, relative(fast.cdf(x), c.target.cdf(x)));
            cdfWorst = std::max(cdfWorst, relative(fast.sf(x), c.target.sf(x)));
        }
        SCOPED_TRACE(std::string(distributionName(c.target.kind())));
        EXPECT_LE(quantileWorst, c.quantileError);
        EXPECT_LE(cdfWorst, c.cdfError);
    }
}

}  // namespace
