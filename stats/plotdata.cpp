#include "stats/plotdata.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <boost/math/special_functions/beta.hpp>

namespace pellucine {

namespace {

constexpr std::array<std::pair<std::string_view, PlotKind>, 4> kKinds{{
    {"histogram", PlotKind::Histogram},
    {"qq", PlotKind::Qq},
    {"pp", PlotKind::Pp},
    {"ecdf", PlotKind::Ecdf},
}};

// The ranks (from 0) that a plot shows: all, or at most kMostPlotPoints spread evenly.
std::vector<std::size_t> plottedRanks(std::size_t n) {
    std::vector<std::size_t> ranks;
    const std::size_t shown = std::min(n, kMostPlotPoints);
    for (std::size_t k = 0; k < shown; ++k) {
        ranks.push_back(shown == n ? k : k * (n - 1) / (shown - 1));
    }
    return ranks;
}

// The band of the uniform order statistic of rank i (from 0) of n: its Beta quantiles.
std::pair<double, double> rankBand(std::size_t i, std::size_t n, double level) {
    const double a = static_cast<double>(i + 1);
    const double b = static_cast<double>(n - i);
    return {boost::math::ibeta_inv(a, b, level / 2), boost::math::ibeta_inv(a, b, 1 - level / 2)};
}

double plottingPosition(std::size_t i, std::size_t n) {
    return (static_cast<double>(i) + 0.5) / static_cast<double>(n);
}

// Equal bins on [low, high] of the values, as densities over total.
DensityHistogram binned(std::span<const double> values, std::size_t total, double low, double high,
                        int bins) {
    DensityHistogram histogram;
    histogram.low = low;
    histogram.high = high;
    histogram.densities.assign(static_cast<std::size_t>(bins), 0.0);
    if (total == 0 || !(high > low)) {
        return histogram;
    }
    const double width = (high - low) / bins;
    for (const double x : values) {
        if (x < low || x > high) {
            continue;
        }
        const double index = std::min(std::floor((x - low) / width), bins - 1.0);
        histogram.densities[static_cast<std::size_t>(index)] += 1;
    }
    for (double& density : histogram.densities) {
        density /= static_cast<double>(total) * width;
    }
    return histogram;
}

}  // namespace

std::optional<PlotKind> plotKindNamed(std::string_view name) {
    for (const auto& [text, kind] : kKinds) {
        if (text == name) {
            return kind;
        }
    }
    return std::nullopt;
}

DensityHistogram lookedHistogram(std::span<const double> sorted, std::size_t total,
                                 const TargetDistribution& target, const HistogramLook& look) {
    std::vector<double> logs;
    std::span<const double> values = sorted;
    if (look.logX) {
        for (const double x : sorted) {
            if (x > 0) {
                logs.push_back(std::log10(x));
            }
        }
        values = logs;
    }
    DensityHistogram histogram;
    if (!look.logX && !look.range && !look.bins) {
        histogram = densityHistogram(sorted, total, target);
    } else {
        double low = 0;
        double high = 1;
        if (look.range) {
            low = look.logX ? std::log10(look.range->first) : look.range->first;
            high = look.logX ? std::log10(look.range->second) : look.range->second;
        } else if (!values.empty()) {
            // The samples' own 0.1% to 99.9%, where a heavy tail would squeeze the rest.
            const auto at = [&values](double p) {
                return values[static_cast<std::size_t>(
                    std::floor(p * static_cast<double>(values.size() - 1)))];
            };
            low = look.logX ? values.front() : at(0.001);
            high = look.logX ? values.back() : at(0.999);
        }
        if (!(high > low)) {
            high = low + 1;
        }
        int bins = look.bins.value_or(0);
        if (bins == 0) {
            // Freedman and Diaconis on the axis the bins are drawn on.
            const double n = static_cast<double>(values.size());
            double spread = 0;
            if (values.size() >= 4) {
                spread = values[values.size() * 3 / 4] - values[values.size() / 4];
            }
            const double width = 2 * spread / std::cbrt(std::max(n, 1.0));
            const double wanted = width > 0 ? std::ceil((high - low) / width) : kFewestBins;
            bins = static_cast<int>(std::clamp(std::isnan(wanted) ? kFewestBins : wanted,
                                               double{kFewestBins}, double{kMostBins}));
        }
        histogram = binned(values, total, low, high, bins);
    }
    if (look.logY) {
        for (double& density : histogram.densities) {
            density = density > 0 ? std::log10(density) : std::numeric_limits<double>::quiet_NaN();
        }
    }
    return histogram;
}

std::vector<std::pair<double, double>> lookedCurve(const TargetDistribution& target,
                                                   const DensityHistogram& histogram,
                                                   const HistogramLook& look, int points,
                                                   double ceiling) {
    std::vector<std::pair<double, double>> curve;
    const double step = (histogram.high - histogram.low) / points;
    for (int i = 0; i < points; ++i) {
        const double t = histogram.low + (i + 0.5) * step;
        const double x = look.logX ? std::pow(10.0, t) : t;
        // Per log10 unit: f(x) dx/dt with x = 10^t.
        double y = target.pdf(x) * (look.logX ? x * std::numbers::ln10 : 1);
        if (std::isnan(y)) {
            continue;
        }
        y = std::min(y, ceiling);
        if (look.logY) {
            y = y > 0 ? std::log10(y) : std::numeric_limits<double>::quiet_NaN();
        }
        curve.emplace_back(t, y);
    }
    return curve;
}

ProbabilityPlot quantilePlot(std::span<const double> sorted, const TargetDistribution& target,
                             double level) {
    ProbabilityPlot plot;
    const std::size_t n = sorted.size();
    for (const std::size_t i : plottedRanks(n)) {
        const double x = target.quantile(plottingPosition(i, n));
        const auto [low, high] = rankBand(i, n, level);
        plot.points.emplace_back(x, sorted[i]);
        plot.reference.emplace_back(x, x);
        plot.lower.emplace_back(x, target.quantile(low));
        plot.upper.emplace_back(x, target.quantile(high));
    }
    return plot;
}

ProbabilityPlot probabilityPlot(std::span<const double> sorted, const TargetDistribution& target,
                                double level) {
    ProbabilityPlot plot;
    const std::size_t n = sorted.size();
    plot.reference = {{0, 0}, {1, 1}};
    for (const std::size_t i : plottedRanks(n)) {
        const double p = plottingPosition(i, n);
        const auto [low, high] = rankBand(i, n, level);
        plot.points.emplace_back(p, target.cdf(sorted[i]));
        plot.lower.emplace_back(p, low);
        plot.upper.emplace_back(p, high);
    }
    return plot;
}

EcdfPlot ecdfPlot(std::span<const double> sorted, const TargetDistribution& target) {
    EcdfPlot plot;
    const std::size_t n = sorted.size();
    if (n == 0) {
        return plot;
    }
    const double count = static_cast<double>(n);
    double widest = -1;
    for (std::size_t i = 0; i < n; ++i) {
        const double f = target.cdf(sorted[i]);
        const double before = static_cast<double>(i) / count;
        const double after = static_cast<double>(i + 1) / count;
        if (after - f > widest) {
            widest = after - f;
            plot = {plot.steps, plot.target, sorted[i], f, after};
        }
        if (f - before > widest) {
            widest = f - before;
            plot = {plot.steps, plot.target, sorted[i], f, before};
        }
    }
    for (const std::size_t i : plottedRanks(n)) {
        const double before = static_cast<double>(i) / count;
        const double after = static_cast<double>(i + 1) / count;
        plot.steps.emplace_back(sorted[i], before);
        plot.steps.emplace_back(sorted[i], after);
    }
    constexpr int kCurvePoints = 400;
    const double low = sorted.front();
    const double high = sorted.back();
    for (int k = 0; k <= kCurvePoints; ++k) {
        const double x = low + (high - low) * k / kCurvePoints;
        plot.target.emplace_back(x, target.cdf(x));
    }
    return plot;
}

}  // namespace pellucine
