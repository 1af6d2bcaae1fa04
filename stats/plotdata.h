#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "stats/distribution.h"
#include "stats/histogram.h"

namespace pellucine {

// The pictures of a fit.
enum class PlotKind { Histogram, Qq, Pp, Ecdf };

// "histogram", "qq", "pp", "ecdf"; none for other names.
std::optional<PlotKind> plotKindNamed(std::string_view name);

// How the histogram is drawn: over log10 x, with log10 densities, on a given range, with a
// given number of bins.
struct HistogramLook {
    bool logX = false;
    bool logY = false;
    std::optional<std::pair<double, double>> range;
    std::optional<int> bins;
};

// The histogram of sorted (finite, increasing) samples as HistogramLook asks, with total
// samples in the denominator: over log10 x the positive samples only, as a density per
// log10 unit; the default range and bins as densityHistogram chooses them.
DensityHistogram lookedHistogram(std::span<const double> sorted, std::size_t total,
                                 const TargetDistribution& target, const HistogramLook& look);

// The target density on the histogram's axis: per log10 unit over log10 x.
std::vector<std::pair<double, double>> lookedCurve(const TargetDistribution& target,
                                                   const DensityHistogram& histogram,
                                                   const HistogramLook& look, int points,
                                                   double ceiling);

using Points = std::vector<std::pair<double, double>>;

// A Q-Q or P-P plot: the samples against the target, with the line they should follow and
// a pointwise band that each point leaves with chance 1 - level (from the Beta law of the
// uniform order statistics).
struct ProbabilityPlot {
    Points points;
    Points reference;
    Points lower;
    Points upper;
};

// At most kMostPlotPoints points, spread evenly over the ranks.
inline constexpr std::size_t kMostPlotPoints = 2000;

// Q-Q: (the target's quantile at (i - 1/2)/n, the i-th sample).
ProbabilityPlot quantilePlot(std::span<const double> sorted, const TargetDistribution& target,
                             double level);

// P-P: ((i - 1/2)/n, F(the i-th sample)).
ProbabilityPlot probabilityPlot(std::span<const double> sorted, const TargetDistribution& target,
                                double level);

// The empirical distribution function as steps, the target's over it, and where their
// distance is largest: at x, from one to the other.
struct EcdfPlot {
    Points steps;
    Points target;
    double x = 0;
    double from = 0;
    double to = 0;
};
EcdfPlot ecdfPlot(std::span<const double> sorted, const TargetDistribution& target);

}  // namespace pellucine
