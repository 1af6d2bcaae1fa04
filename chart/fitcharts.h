#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "chart/chart.h"
#include "stats/distribution.h"
#include "stats/plotdata.h"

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
