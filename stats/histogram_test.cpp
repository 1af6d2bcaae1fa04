#include "stats/histogram.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

using namespace pellucine;

namespace {

std::vector<double> evenlySpread(double low, double high, int n) {
    std::vector<double> values;
    for (int i = 0; i < n; ++i) {
        values.push_back(low + (high - low) * (i + 0.5) / n);
    }
    return values;
}

double area(const DensityHistogram& h) {
    const double width = (h.high - h.low) / static_cast<double>(h.densities.size());
    return std::accumulate(h.densities.begin(), h.densities.end(), 0.0) * width;
}

TEST(DensityHistogram, RangeAndBins) {
    // A bounded target keeps its bounds; the bins follow the Freedman-Diaconis width:
    // IQR 0.5, n 1000 gives 2 * 0.5 / 10 = 0.1, ten bins on [0, 1].
    const std::vector<double> uniform = evenlySpread(0, 1, 1000);
    const DensityHistogram h =
        densityHistogram(uniform, uniform.size(), TargetDistribution::uniform(0, 1));
    EXPECT_EQ(0.0, h.low);
    EXPECT_EQ(1.0, h.high);
    ASSERT_EQ(10u, h.densities.size());
    for (const double density : h.densities) {
        EXPECT_NEAR(1.0, density, 1e-12);
    }

    // An unbounded side uses the 0.1% quantile, widened to take in stray samples.
    std::vector<double> normal = evenlySpread(-3, 3, 999);
    normal.push_back(40);
    normal.insert(normal.begin(), {-50, -45});
    const DensityHistogram wide =
        densityHistogram(normal, normal.size(), TargetDistribution::normal(0, 1));
    EXPECT_NEAR(-45, wide.low, 1e-12);
    EXPECT_NEAR(3.090232306167813, wide.high, 1e-9);
    EXPECT_NEAR(1.0 - 2.0 / 1002, area(wide), 1e-12);

    // Without a variance the 1% and 99% quantiles (scipy.stats.cauchy.ppf(0.01)).
    const std::vector<double> bulk = evenlySpread(-3, 3, 999);
    const DensityHistogram heavy = densityHistogram(
        bulk, bulk.size(), TargetDistribution::of(DistributionKind::Cauchy, {0, 1}));
    EXPECT_NEAR(-31.820515953773853, heavy.low, 1e-9);
    EXPECT_NEAR(31.820515953774077, heavy.high, 1e-9);

    // Many samples in a narrow bulk ask for more bins than a picture can hold.
    const std::vector<double> narrow = evenlySpread(0.49, 0.51, 1000);
    EXPECT_EQ(std::size_t{kMostBins},
              densityHistogram(narrow, narrow.size(), TargetDistribution::uniform(0, 1))
                  .densities.size());
}

TEST(DensityHistogram, FewSamplesAndNone) {
    const TargetDistribution target = TargetDistribution::exponential(0, 1);
    const DensityHistogram none = densityHistogram({}, 0, target);
    EXPECT_EQ(std::size_t{kFewestBins}, none.densities.size());
    EXPECT_EQ(0.0, none.low);
    EXPECT_GT(none.high, 6.0);
    const std::vector<double> equal(5, 0.5);
    const DensityHistogram same = densityHistogram(equal, 8, target);
    EXPECT_EQ(std::size_t{kFewestBins}, same.densities.size());
    EXPECT_NEAR(5.0 / 8, area(same), 1e-12);
}

TEST(DensityCurve, InteriorPointsCapped) {
    const auto curve = densityCurve(TargetDistribution::weibull(0, 1, 0.5), 0, 4, 8, 0.5);
    ASSERT_EQ(8u, curve.size());
    EXPECT_EQ(0.25, curve.front().first);
    EXPECT_EQ(0.5, curve.front().second);
    EXPECT_EQ(3.75, curve.back().first);
    EXPECT_NEAR(TargetDistribution::weibull(0, 1, 0.5).pdf(3.75), curve.back().second, 1e-15);
}

}  // namespace
