#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pellucine {

// Tick values for a chart axis at 1-2-5 steps, and their short labels.

// Largest magnitude an axis works with; larger finite values are drawn at this bound.
inline constexpr double kAxisLimit = 1e300;

// A range that can be divided and ticked: finite, within +-kAxisLimit, low < high and wide
// enough for distinct tick values. Non-finite ends are dropped, reversed ends swapped, and a
// single value or a too narrow range widened around its middle.
std::pair<double, double> usableRange(double low, double high);

struct AxisTicks {
    double step = 1;
    std::vector<double> values;  // ascending multiples of step within the range
};

// The finest 1, 2 or 5 times a power of ten step that puts at most maxCount (taken as 3 to
// 1000) ticks in [low, high] (made usable first); there is always at least one tick.
AxisTicks chooseTicks(double low, double high, int maxCount);

// Short labels for the ticks of one axis: fixed notation with the decimals the step needs
// ("0.00", "0.05"), or "1.5e6" style, with 0 as "0", when the axis is very large or small.
std::vector<std::string> tickLabels(const AxisTicks& ticks);

}  // namespace pellucine
