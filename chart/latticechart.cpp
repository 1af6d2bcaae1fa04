#include "chart/latticechart.h"

#include <string_view>

#include "chart/chartstyle.h"
#include "theory/planeview.h"

namespace pellucine {

namespace {

std::string listed(const std::vector<std::string>& names) {
    std::string text = "(";
    for (std::size_t i = 0; i < names.size(); ++i) {
        text.append(i == 0 ? "" : ", ").append(names[i]);
    }
    return text.append(")");
}

}  // namespace

namespace {

// Sizes the chart's points to their count against the plot's pixels (about three quarters of
// the picture's sides).
void sizePoints(Chart& chart, int width, int height) {
    if (width <= 0 || height <= 0) {
        return;
    }
    const double area = 0.75 * width * 0.75 * height;
    const auto count = static_cast<double>(chart.pixels.points.size());
    if (count <= area / 60) {
        chart.pixels.size = 3;
    } else if (count <= area / 12) {
        chart.pixels.size = 2;
    } else if (count > area / 2) {
        chart.pixels.opacity = area / (2 * count);
    }
}

}  // namespace

Chart latticeChart(const LatticeView& view, int width, int height) {
    Chart chart;
    const bool triples = view.names.size() == 3;
    std::string corner = "[0, " + view.sideText + ")^" + (triples ? "3" : "2");
    chart.title = view.constants + "\n" + (triples ? "triples " : "pairs ") + listed(view.names) +
                  " in " + corner;
    chart.pixels.colour = kChartBarEdge;
    chart.pixels.points.reserve(view.points.size());
    if (!triples) {
        chart.xLabel = view.names.at(0);
        chart.yLabel = view.names.at(1);
        chart.low = 0;
        chart.high = view.side;
        chart.yRange = {0, view.side};
        for (const std::array<double, 3>& p : view.points) {
            chart.pixels.points.emplace_back(p[0], p[1]);
        }
        sizePoints(chart, width, height);
        return chart;
    }
    chart.title += "\nseen along the planes " + view.planeText + " = const";
    chart.xLabel = "across the planes, one apart";
    chart.yLabel = "along the planes";
    const PlaneView planes(view.planes);
    const std::array<double, 4> bounds = planes.bounds(view.side);
    chart.low = bounds[0];
    chart.high = bounds[1];
    chart.yRange = {bounds[2], bounds[3]};
    for (const std::array<double, 3>& p : view.points) {
        const std::array<double, 2> shadow = planes.shadow(p[0], p[1], p[2]);
        chart.pixels.points.emplace_back(shadow[0], shadow[1]);
    }
    sizePoints(chart, width, height);
    return chart;
}

bool writeLatticeChart(const LatticeView& view, int width, int height, std::FILE* out,
                       std::string& error) {
    return writeChart(latticeChart(view, width, height), ChartFormat::Png, width, height, out,
                      error);
}

bool writeLatticeChart(const LatticeView& view, int side, std::FILE* out, std::string& error) {
    return writeLatticeChart(view, side, side, out, error);
}

}  // namespace pellucine
