#pragma once

#include <span>
#include <utility>
#include <vector>

#include "stats/distribution.h"

namespace pellucine {

// A density histogram: equal bins on [low, high], each the share of all the samples that
// fell in it divided by the bin's width, so that it compares with the density itself.
struct DensityHistogram {
    double low = 0;
    double high = 1;
    std::vector<double> densities;
};

// Bins on a range that holds the target's bulk (its bounds where it has them, else its
// 0.1% and 99.9% quantiles) and the samples' own 0.1% to 99.9%, their width by the
// Freedman-Diaconis rule, between kFewestBins and kMostBins. sorted holds the finite
// samples in increasing order; total counts every sample (the density's denominator).
DensityHistogram densityHistogram(std::span<const double> sorted, std::size_t total,
                                  const TargetDistribution& target);

inline constexpr int kFewestBins = 10;
inline constexpr int kMostBins = 120;

// The target density at points evenly spaced inside [low, high] (never on the ends, where
// a density may be infinite), each capped at ceiling.
std::vector<std::pair<double, double>> densityCurve(const TargetDistribution& target, double low,
                                                    double high, int points, double ceiling);

}  // namespace pellucine
