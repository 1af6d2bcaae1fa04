#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A density histogram with the density it should follow drawn over it.
struct HistogramChart {
    std::string title;  // one or two lines, '\n' separates
    std::string xLabel;
    std::string yLabel;             // e.g. "density"
    double low = 0, high = 1;       // range of the bins
    std::vector<double> densities;  // height of each of the equal bins on [low, high]
    std::vector<std::pair<double, double>> curve;  // the target density, (x, f(x)) in order
};

enum class ChartFormat { Png, Svg };

// ".svg" (any case) is Svg, else Png.
ChartFormat chartFormatFor(std::string_view path);

// Draws the chart at width x height pixels and writes it to out; false with error on failure.
// Non-finite values and curve points are left out; out is flushed but not closed. It frees
// cairo's and fontconfig's global caches when done, so no other thread may use cairo then.
bool writeHistogramChart(const HistogramChart& chart, ChartFormat format, int width, int height,
                         std::FILE* out, std::string& error);
