#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "chart/chart.h"
#include "stats/distribution.h"
#include "stats/fit.h"
#include "stats/plotdata.h"

namespace pellucine {

// One picture of a fit: its kind, the histogram's look, the count of all samples (the
// histogram's denominator) and the level of the Q-Q and P-P bands.
struct PlotRequest {
    PlotKind kind = PlotKind::Histogram;
    HistogramLook look;
    std::uint64_t total = 0;
    double level = 0.05;
};

// The chart of sorted (finite, increasing) samples against the target with the title and
// the corner's lines (the verdict and p-values) in its legend; summary gets a phrase saying
// what it shows, for the report.
Chart fitChart(const PlotRequest& request, std::span<const double> sorted,
               const TargetDistribution& target, const std::string& title,
               const std::vector<std::string>& corner, std::string& summary);

// The plots of a fit's picture, in their order, with the lines that every plot shows.
struct FitPlots {
    std::vector<PlotKind> kinds{PlotKind::Histogram};
    HistogramLook look;
    std::string title;
    std::vector<std::string> corner;
};

// The charts of the report's samples against its fitted distribution, one per kind, the
// corner's lines in one of them only (the first but an ECDF); summary gets their phrases
// joined by "; ".
std::vector<Chart> fitCharts(const FitReport& report, const FitPlots& plots, std::string& summary);

// The picture's size where none is asked: 800 x 500 for each cell of the charts' grid.
std::pair<int, int> fitPictureSize(std::size_t charts);

}  // namespace pellucine
