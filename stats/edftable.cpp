#include "stats/edftable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <numbers>

#include "stats/goodness.h"
#include "stats/kolmogorov.h"

namespace pellucine {

namespace {

#include "stats/edfsmalltables.inc"

constexpr std::size_t kLevelCount = std::size(kTableLevels);
using Row = std::array<double, kLevelCount>;
using Rows = const double (*)[kLevelCount];

// The second count of the curve from the last count to the limit.
constexpr int kCurveCount = 50;
static_assert(std::find(std::begin(kTableCounts), std::end(kTableCounts), kCurveCount) !=
              std::end(kTableCounts));

// The quantiles at n, interpolated linearly in x = 1/n (1/sqrt(n) when rootScaled, the
// quantiles then taken as sqrt(count) times the statistic) between the two table counts
// around n, or between the last count and limit (x = 0) beyond it.
Row quantilesAt(Rows rows, const double* limit, bool rootScaled, std::uint64_t n) {
    const auto abscissa = [rootScaled](double count) {
        return rootScaled ? 1 / std::sqrt(count) : 1 / count;
    };
    const auto scale = [rootScaled](double count) { return rootScaled ? std::sqrt(count) : 1; };
    const double count = static_cast<double>(n);
    const auto* last = std::end(kTableCounts) - 1;
    const auto* above = std::lower_bound(std::begin(kTableCounts), std::end(kTableCounts),
                                         static_cast<int>(std::min<std::uint64_t>(n, *last + 1)));
    Row row{};
    if (above != std::end(kTableCounts) && *above == static_cast<int>(n)) {
        const auto k = static_cast<std::size_t>(above - std::begin(kTableCounts));
        for (std::size_t j = 0; j < kLevelCount; ++j) {
            row[j] = rows[k][j] * scale(count);
        }
        return row;
    }
    // Below the first count the first row serves; callers start there.
    if (above == std::begin(kTableCounts)) {
        for (std::size_t j = 0; j < kLevelCount; ++j) {
            row[j] = rows[0][j] * scale(kTableCounts[0]);
        }
        return row;
    }
    const auto k = static_cast<std::size_t>(above - std::begin(kTableCounts)) - 1;
    const double lowCount = kTableCounts[k];
    const bool toLimit = above == std::end(kTableCounts);
    if (toLimit && limit == nullptr) {
        for (std::size_t j = 0; j < kLevelCount; ++j) {
            row[j] = rows[k][j] * scale(lowCount);
        }
        return row;
    }
    const double x0 = abscissa(lowCount);
    const double x1 = toLimit ? 0 : abscissa(kTableCounts[k + 1]);
    const double t = (abscissa(count) - x0) / (x1 - x0);
    if (toLimit && rootScaled) {
        // sqrt(n) V bends in 1/sqrt(n) too much for a line to the limit (1% off at n 150,
        // about 2% at 400): a parabola through the limit, the last count and kCurveCount.
        const auto* middle =
            std::lower_bound(std::begin(kTableCounts), std::end(kTableCounts), kCurveCount);
        const auto m = static_cast<std::size_t>(middle - std::begin(kTableCounts));
        const double xm = abscissa(kCurveCount);
        const double x = abscissa(count);
        const double w0 = x * (x - xm) / (x0 * (x0 - xm));
        const double wm = x * (x - x0) / (xm * (xm - x0));
        const double wLimit = (x - x0) * (x - xm) / (x0 * xm);
        for (std::size_t j = 0; j < kLevelCount; ++j) {
            row[j] = w0 * rows[k][j] * scale(lowCount) + wm * rows[m][j] * scale(kCurveCount) +
                     wLimit * limit[j];
        }
        return row;
    }
    for (std::size_t j = 0; j < kLevelCount; ++j) {
        const double y0 = rows[k][j] * scale(lowCount);
        const double y1 = toLimit ? limit[j] : rows[k + 1][j] * scale(kTableCounts[k + 1]);
        row[j] = y0 + t * (y1 - y0);
    }
    return row;
}

// The segment of the increasing quantiles that holds s, its ends extended outwards.
std::size_t segmentOf(const Row& q, double s) {
    const auto* at = std::upper_bound(q.begin(), q.end(), s);
    const auto index = static_cast<std::size_t>(at - q.begin());
    return std::clamp<std::size_t>(index, 1, kLevelCount - 1) - 1;
}

// s carried piecewise linearly from the quantiles q onto the limit's quantiles at the same
// levels; beyond the end levels along the end segments.
double ontoLimit(const Row& q, const double* limit, double s) {
    const std::size_t j = segmentOf(q, s);
    const double width = q[j + 1] - q[j];
    const double t = width > 0 ? (s - q[j]) / width : 0;
    return limit[j] + t * (limit[j + 1] - limit[j]);
}

double logit(double p) {
    return std::log(p / (1 - p));
}

// P(S >= s) from the quantiles q at n: 1 at floor, the least possible value, linear from
// there to the first level, the logit linear between levels, and beyond the last level
// reference's tail scaled to meet it (or, where reference has no tail left there, the
// logit's last slope).
double fromQuantiles(const Row& q, double s, double floor, std::uint64_t n,
                     double (*reference)(std::uint64_t, double)) {
    if (s <= floor) {
        return 1;
    }
    if (s < q[0]) {
        return 1 - (1 - kTableLevels[0]) * (s - floor) / (q[0] - floor);
    }
    const std::size_t last = kLevelCount - 1;
    if (s > q[last]) {
        const double atLast = reference(n, q[last]);
        if (atLast > 0) {
            return std::clamp(kTableLevels[last] * reference(n, s) / atLast, 0.0,
                              kTableLevels[last]);
        }
    }
    const std::size_t j = segmentOf(q, s);
    const double width = q[j + 1] - q[j];
    const double t = width > 0 ? (s - q[j]) / width : 0;
    const double y =
        logit(kTableLevels[j]) + t * (logit(kTableLevels[j + 1]) - logit(kTableLevels[j]));
    return std::clamp(1 / (1 + std::exp(-y)), 0.0, 1.0);
}

}  // namespace

double kuiperTablePValue(std::uint64_t n, double v) {
    const Row q = quantilesAt(kTableKuiper, kLimitKuiper, true, n);
    const double root = std::sqrt(static_cast<double>(n));
    return kuiperLimitSf(ontoLimit(q, kLimitKuiper, v * root));
}

double watsonTablePValue(std::uint64_t n, double u2) {
    const Row q = quantilesAt(kTableWatson, kLimitWatson, false, n);
    const double limit = ontoLimit(q, kLimitWatson, u2);
    return limit <= 0 ? 1 : kolmogorovLimitSf(std::numbers::pi * std::sqrt(limit));
}

double cramerVonMisesTablePValue(std::uint64_t n, double w2,
                                 double (*reference)(std::uint64_t, double)) {
    const Row q = quantilesAt(kTableCramerVonMises, nullptr, false, n);
    return fromQuantiles(q, w2, 1 / (12 * static_cast<double>(n)), n, reference);
}

double andersonDarlingTablePValue(std::uint64_t n, double a2,
                                  double (*reference)(std::uint64_t, double)) {
    const Row q = quantilesAt(kTableAndersonDarling, nullptr, false, n);
    return fromQuantiles(q, a2, 0, n, reference);
}

}  // namespace pellucine
