#include "chart/fitcharts.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string_view>

#include "chart/chartstyle.h"

// GCC 12 warns of overlapping copies in std::string assignments that cannot overlap
// (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace pellucine {

namespace {

constexpr int kCurvePoints = 400;
// The curve may rise this far above the tallest bar (a Weibull density below shape 1 is
// infinite at its location); the bars set the scale of the picture.
constexpr double kCurveHeadroom = 3;
constexpr std::uint32_t kBandColour = 0x7F7F7F;

// The parts one after the other (appended, which also keeps GCC's overlap warning quiet).
std::string joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts) {
        text.append(part);
    }
    return text;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// The bars' outline as a step line, for log10 densities, which have no base to stand on.
Points outline(const DensityHistogram& histogram) {
    Points steps;
    const double count = static_cast<double>(histogram.densities.size());
    for (std::size_t i = 0; i < histogram.densities.size(); ++i) {
        const double a = histogram.low + (histogram.high - histogram.low) * (i / count);
        const double b = histogram.low + (histogram.high - histogram.low) * ((i + 1) / count);
        steps.emplace_back(a, histogram.densities[i]);
        steps.emplace_back(b, histogram.densities[i]);
    }
    return steps;
}

void histogramChart(Chart& chart, const PlotRequest& request, std::span<const double> sorted,
                    const TargetDistribution& target, std::string& summary) {
    const HistogramLook& look = request.look;
    const DensityHistogram histogram =
        lookedHistogram(sorted, static_cast<std::size_t>(request.total), target, look);
    double tallest = 0;
    for (const double d : histogram.densities) {
        if (std::isfinite(d)) {
            tallest = std::max(tallest, look.logY ? std::pow(10.0, d) : d);
        }
    }
    const double ceiling =
        tallest > 0 ? kCurveHeadroom * tallest : std::numeric_limits<double>::infinity();
    chart.xLabel = look.logX ? "log10 x" : "x";
    chart.yLabel =
        std::string(look.logY ? "log10 " : "") + (look.logX ? "density per log10 unit" : "density");
    chart.low = histogram.low;
    chart.high = histogram.high;
    chart.curve = lookedCurve(target, histogram, look, kCurvePoints, ceiling);
    if (look.logY) {
        chart.marks.push_back({outline(histogram), kChartBarEdge, false, false, "samples"});
        chart.yFromZero = false;
    } else {
        chart.densities = histogram.densities;
    }
    summary = joined({"the samples' density in ", std::to_string(histogram.densities.size()),
                      " bins on [", number(histogram.low), ", ", number(histogram.high), "]",
                      look.logX ? " of log10 x" : "", " with the distribution's density over it"});
}

void probabilityChart(Chart& chart, const PlotRequest& request, std::span<const double> sorted,
                      const TargetDistribution& target, std::string& summary) {
    const bool qq = request.kind == PlotKind::Qq;
    const ProbabilityPlot plot = qq ? quantilePlot(sorted, target, request.level)
                                    : probabilityPlot(sorted, target, request.level);
    chart.xLabel = qq ? "quantile of the distribution" : "plotting position (i - 1/2)/n";
    chart.yLabel = qq ? "sample" : "F(sample)";
    chart.yFromZero = false;
    chart.curveLabel = qq ? "y = x" : "y = x";
    chart.curve = plot.reference;
    if (!plot.points.empty()) {
        chart.low = qq ? plot.points.front().first : 0;
        chart.high = qq ? plot.points.back().first : 1;
    }
    const std::string band = joined({number(100 * (1 - request.level)), "% pointwise band"});
    chart.marks.push_back({plot.lower, kBandColour, false, true, band});
    chart.marks.push_back({plot.upper, kBandColour, false, true, ""});
    chart.marks.push_back({plot.points, kChartBarEdge, true, false, "samples"});
    summary = joined({qq ? "Q-Q" : "P-P", " plot of ", std::to_string(plot.points.size()),
                      " points with the line y = x and a ", band});
}

void ecdfChart(Chart& chart, std::span<const double> sorted, const TargetDistribution& target,
               std::string& summary) {
    const EcdfPlot plot = ecdfPlot(sorted, target);
    chart.xLabel = "x";
    chart.yLabel = "probability";
    chart.curveLabel = "target F(x)";
    chart.curve = plot.target;
    if (!sorted.empty()) {
        chart.low = sorted.front();
        chart.high = sorted.back();
    }
    // Probabilities: the axis ends at 1, with no headroom above it.
    chart.yRange = std::pair{0.0, 1.0};
    chart.marks.push_back({plot.steps, kChartBarEdge, false, false, "samples' F_n(x)"});
    const std::string distance =
        joined({"largest distance D = ", number(std::fabs(plot.to - plot.from))});
    chart.marks.push_back(
        {{{plot.x, plot.from}, {plot.x, plot.to}}, 0x2CA02C, false, false, distance});
    summary = joined({"the empirical distribution function against the distribution's, ", distance,
                      " at x = ", number(plot.x)});
}

}  // namespace

Chart fitChart(const PlotRequest& request, std::span<const double> sorted,
               const TargetDistribution& target, const std::string& title,
               const std::vector<std::string>& corner, std::string& summary) {
    Chart chart;
    chart.title = title;
    chart.notes = corner;
    std::string part;
    switch (request.kind) {
        case PlotKind::Histogram:
            histogramChart(chart, request, sorted, target, part);
            break;
        case PlotKind::Qq:
        case PlotKind::Pp:
            probabilityChart(chart, request, sorted, target, part);
            break;
        case PlotKind::Ecdf:
            ecdfChart(chart, sorted, target, part);
            break;
    }
    summary.append(summary.empty() ? "" : "; ").append(part);
    return chart;
}

std::vector<Chart> fitCharts(const FitReport& report, const FitPlots& plots, std::string& summary) {
    const TargetDistribution target = TargetDistribution::of(report.kind, report.parameters);
    // The corner once a picture: in the first plot but the ECDF, whose top holds its curve.
    const auto ecdf = [](PlotKind kind) { return kind == PlotKind::Ecdf; };
    const auto holder = std::find_if_not(plots.kinds.begin(), plots.kinds.end(), ecdf);
    const std::size_t cornered =
        holder == plots.kinds.end() ? 0 : static_cast<std::size_t>(holder - plots.kinds.begin());
    std::vector<Chart> charts;
    for (std::size_t i = 0; i < plots.kinds.size(); ++i) {
        const PlotRequest request{plots.kinds[i], plots.look, report.count, report.alpha};
        charts.push_back(fitChart(request, report.sorted, target, plots.title,
                                  i == cornered ? plots.corner : std::vector<std::string>{},
                                  summary));
    }
    return charts;
}

std::pair<int, int> fitPictureSize(std::size_t charts) {
    constexpr int kCellWidth = 800;
    constexpr int kCellHeight = 500;
    const auto [columns, rows] = chartGrid(static_cast<int>(charts));
    return {kCellWidth * columns, kCellHeight * rows};
}

}  // namespace pellucine
