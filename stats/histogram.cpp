#include "stats/histogram.h"

#include <algorithm>
#include <cmath>

namespace pellucine {

namespace {

constexpr double kTailShare = 0.001;
constexpr double kHeavyTailShare = 0.01;

// The sample at rank floor(p (n - 1)) of sorted, which is not empty.
double sampleQuantile(std::span<const double> sorted, double p) {
    const double rank = std::floor(p * static_cast<double>(sorted.size() - 1));
    return sorted[static_cast<std::size_t>(rank)];
}

}  // namespace

DensityHistogram densityHistogram(std::span<const double> sorted, std::size_t total,
                                  const TargetDistribution& target) {
    DensityHistogram histogram;
    const double lowest = target.lowest();
    const double highest = target.highest();
    // Without a variance (the Cauchy, a t of 2 degrees of freedom or fewer) the 0.1% tails
    // reach so far that the bulk would fill one bin.
    const double tail = std::isfinite(target.moments().variance) ? kTailShare : kHeavyTailShare;
    double low = std::isfinite(lowest) ? lowest : target.quantile(tail);
    double high = std::isfinite(highest) ? highest : target.quantile(1 - tail);
    if (!sorted.empty()) {
        low = std::min(low, sampleQuantile(sorted, tail));
        high = std::max(high, sampleQuantile(sorted, 1 - tail));
    }
    if (!(high > low) || !std::isfinite(high - low)) {
        high = low + 1;
    }
    histogram.low = low;
    histogram.high = high;

    double bins = kFewestBins;
    if (sorted.size() >= 2) {
        const double spread = sampleQuantile(sorted, 0.75) - sampleQuantile(sorted, 0.25);
        const double width = 2 * spread / std::cbrt(static_cast<double>(sorted.size()));
        if (width > 0) {
            bins = std::ceil((high - low) / width);
        }
    }
    bins =
        std::clamp(std::isnan(bins) ? kFewestBins : bins, double{kFewestBins}, double{kMostBins});
    const auto count = static_cast<std::size_t>(bins);
    histogram.densities.assign(count, 0.0);
    if (total == 0) {
        return histogram;
    }
    const double binWidth = (high - low) / bins;
    for (const double x : sorted) {
        if (x < low || x > high) {
            continue;
        }
        const double index = std::min(std::floor((x - low) / binWidth), bins - 1);
        histogram.densities[static_cast<std::size_t>(index)] += 1;
    }
    const double scale = 1 / (static_cast<double>(total) * binWidth);
    for (double& density : histogram.densities) {
        density *= scale;
    }
    return histogram;
}

std::vector<std::pair<double, double>> densityCurve(const TargetDistribution& target, double low,
                                                    double high, int points, double ceiling) {
    std::vector<std::pair<double, double>> curve;
    const double step = (high - low) / points;
    for (int i = 0; i < points; ++i) {
        const double x = low + (i + 0.5) * step;
        const double y = target.pdf(x);
        if (!std::isnan(y)) {
            curve.emplace_back(x, std::min(y, ceiling));
        }
    }
    return curve;
}

}  // namespace pellucine
