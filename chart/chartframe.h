#pragma once

// The parts of a chart shared by its frame (chart/chart.cpp: layout, axes, title, legend,
// files) and its marks (chart/chartmarks.cpp: bars, curve, series, pixels). Not installed.

#include "chart/chart.h"
#include "chart/ticks.h"

#include <cairo.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pellucine {

namespace chartframe {

// Every length is a multiple of the base font size, which grows with the picture.
inline constexpr double kMinFont = 9;
inline constexpr double kFontPerSide = 1.0 / 48;  // of sqrt(width * height)
inline constexpr double kTitleScale = 1.25;
inline constexpr double kLineHeight = 1.3;
inline constexpr double kPad = 0.8;
inline constexpr double kTickLength = 0.45;
inline constexpr double kGap = 0.4;
inline constexpr double kCapHeight = 0.72;  // of the font size, to centre digits on a tick
inline constexpr int kMaxTitleLines = 3;
// Data headroom above the highest bar or curve point, as a share of the range.
inline constexpr double kHeadroom = 0.05;
// Normalised coordinates past this far outside the plot only need to stay outside it.
inline constexpr double kFar = 1e6;
inline constexpr double kCurveMargin = 0.01;

inline constexpr const char* kFontFamily = "sans-serif";

struct Bar {
    double from, to, height;  // finite data coordinates, from <= to
};

using Run = std::vector<std::pair<double, double>>;

// A series of marks as runs of finite points.
struct MarkRuns {
    const ChartMarks* marks;
    std::vector<Run> runs;
};

// What gets drawn, cleaned of non-finite values and clamped to the axis limit.
struct ChartData {
    std::vector<Bar> bars;
    std::vector<std::vector<std::pair<double, double>>> curvePieces;  // runs of finite points
    std::vector<MarkRuns> marks;
    std::string barsLabel, curveLabel;
    std::vector<std::string> notes;
    double xLow = 0, xHigh = 1;
    double yLow = 0, yHigh = 1;
    bool yGiven = false;  // the chart's own y range, which the legend should not stretch
};

struct Axis {
    AxisTicks ticks;
    std::vector<std::string> labels;
};

struct Legend {
    bool shown = false;
    bool right = true;
    bool bottom = false;
    double width = 0, height = 0, inset = 0;
};

struct Layout {
    double font = kMinFont;
    bool decorated = true;  // axes, labels, title and legend; off when they would not fit
    double left = 0, top = 0, width = 0, height = 0;  // the plot area, pixels
    double xLow = 0, xHigh = 1, yLow = 0, yHigh = 1;
    Axis x, y;
    std::vector<std::string> title;
    std::size_t titleHead = 1;  // the title's first lines in the larger bold face: its first
                                // line, wrapped
    std::string xLabel, yLabel;
    Legend legend;

    double toNormalX(double x) const {
        return std::clamp((x - xLow) / (xHigh - xLow), -kFar, kFar);
    }
    double toNormalY(double y) const {
        return std::clamp((y - yLow) / (yHigh - yLow), -kFar, kFar);
    }
    double toPixelX(double x) const { return left + toNormalX(x) * width; }
    double toPixelY(double y) const { return top + (1 - toNormalY(y)) * height; }
    double fromPixelX(double px) const { return xLow + (px - left) / width * (xHigh - xLow); }
};

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// Sets cairo's source to the colour 0xRRGGBB.
void setColour(cairo_t* cr, std::uint32_t rgb);

// The bars of data as filled, edged rectangles; the edges left out when bars are too thin.
void drawBars(cairo_t* cr, const Layout& layout, const ChartData& data);

// The target curve, clipped to just past the plot area; a lone point as a dot.
void drawCurve(cairo_t* cr, const Layout& layout, const ChartData& data);

// Every series of marks, as dots or as a line, in its colour and dash.
void drawMarks(cairo_t* cr, const Layout& layout, const ChartData& data);

// Each point as the one pixel of the plot area it falls in.
void drawPixels(cairo_t* cr, const Layout& layout, const ChartPixels& pixels);

// The legend's swatch of each kind of mark, in the row whose middle is at y, from x.
void drawBarsSwatch(cairo_t* cr, const Layout& layout, double x, double y);
void drawCurveSwatch(cairo_t* cr, const Layout& layout, double x, double y);
void drawMarksSwatch(cairo_t* cr, const Layout& layout, const ChartMarks& marks, double x,
                     double y);

}  // namespace chartframe

}  // namespace pellucine
