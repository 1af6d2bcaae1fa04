#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellucine {

// A series drawn over the bars and the curve: dots at its points or a line through them.
struct ChartMarks {
    std::vector<std::pair<double, double>> points;
    std::uint32_t colour = 0x333333;  // 0xRRGGBB
    bool dots = false;
    bool dashed = false;
    std::string label;  // its legend entry; none when empty
};

// Points drawn as small squares of pixels, for clouds too dense for dots.
struct ChartPixels {
    std::vector<std::pair<double, double>> points;
    std::uint32_t colour = 0x333333;  // 0xRRGGBB
    int size = 1;                     // the side of each point's square, in pixels
    // Each point's opacity: below 1 a cloud denser than the pixels shows its density, the
    // points on a pixel adding up, rather than one solid colour.
    double opacity = 1;
};

// One chart: its frame (title, axis labels, the x range [low, high], a y range, the legend's
// notes) and its marks, each kind drawn in chart/chartmarks.cpp: density bars of equal bins
// on [low, high], the target curve, series of dots or lines, and single-pixel points. Every
// picture of the tool is one of these, its kind only choosing the marks; with no bins the
// x range is [low, high], or the data's when they are equal or not finite.
struct Chart {
    std::string title;  // one or two lines, '\n' separates
    std::string xLabel;
    std::string yLabel;             // e.g. "density"
    double low = 0, high = 1;       // range of the bins
    std::vector<double> densities;  // height of each of the equal bins on [low, high]
    std::vector<std::pair<double, double>> curve;  // the target density, (x, f(x)) in order
    std::string barsLabel = "samples";
    std::string curveLabel = "target density";
    std::vector<ChartMarks> marks;
    std::vector<std::string> notes;  // lines of text in the legend, below its entries
    bool yFromZero = true;           // the y axis takes in 0
    ChartPixels pixels;
    // The y range as given, without headroom; else from the data.
    std::optional<std::pair<double, double>> yRange;
};

enum class ChartFormat { Png, Svg };

// ".svg" (any case) is Svg, else Png.
ChartFormat chartFormatFor(std::string_view path);

// Draws the chart at width x height pixels and writes it to out; false with error on failure.
// Non-finite values and curve points are left out; out is flushed but not closed. It frees
// cairo's and fontconfig's global caches when done, so no other thread may use cairo then.
bool writeChart(const Chart& chart, ChartFormat format, int width, int height, std::FILE* out,
                std::string& error);

// The columns and rows of the grid that holds count charts: 1 x 1, 2 x 1, 2 x 2, 3 x 2...
std::pair<int, int> chartGrid(int count);

// The charts in one picture of width x height, in the cells of chartGrid(charts.size()),
// row by row.
bool writeCharts(const std::vector<Chart>& charts, ChartFormat format, int width, int height,
                 std::FILE* out, std::string& error);

}  // namespace pellucine
