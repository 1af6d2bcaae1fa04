#include "chart/ticks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace pellucine {

namespace {

// More ticks than any axis can show; bounds the work for any maxCount.
constexpr int kMaxTicks = 1000;
// Spare room for the rounding of step multiples.
constexpr double kSlack = 1e-9;
// Narrowest range, absolute and relative to its magnitude, that still ticks cleanly.
constexpr double kMinWidth = 1e-290;
constexpr double kMinRelativeWidth = 1e-9;
// Labels switch to exponent notation outside [kSmallAxis, kLargeAxis).
constexpr double kSmallAxis = 1e-3;
constexpr double kLargeAxis = 1e6;

// Decimal exponent of a value's magnitude, robust to log10 rounding at powers of ten; 0 for
// zero, infinities and NaN.
int decimalExponent(double value) {
    const double exponent = std::floor(std::log10(std::abs(value)) + kSlack);
    return std::isfinite(exponent) ? static_cast<int>(std::clamp(exponent, -400.0, 400.0)) : 0;
}

// The smallest 1, 2 or 5 times a power of ten that is not below raw (positive, finite).
double niceStepAtLeast(double raw) {
    const double base = std::pow(10.0, decimalExponent(raw));
    for (const double multiple : {1.0, 2.0, 5.0}) {
        if (multiple * base >= raw * (1 - kSlack)) {
            return multiple * base;
        }
    }
    return 10.0 * base;
}

// The next 1-2-5 step below a 1-2-5 step.
double finerNiceStep(double step) {
    const double base = std::pow(10.0, decimalExponent(step));
    const double multiple = std::round(step / base);
    return multiple >= 5 ? 2 * base : multiple >= 2 ? base : base / 2;
}

// A value in exponent notation with the given significant digits: "1.5e6", "2e-5".
std::string exponentLabel(double value, int digits) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.*e", digits - 1, value);
    std::string mantissa(text.data());
    const std::size_t e = mantissa.find('e');
    if (e == std::string::npos) {
        return mantissa;
    }
    const int exponent = std::atoi(mantissa.c_str() + e + 1);
    mantissa.resize(e);
    if (mantissa.find('.') != std::string::npos) {
        while (mantissa.back() == '0') {
            mantissa.pop_back();
        }
        if (mantissa.back() == '.') {
            mantissa.pop_back();
        }
    }
    return mantissa + "e" + std::to_string(exponent);
}

}  // namespace

std::pair<double, double> usableRange(double low, double high) {
    if (!std::isfinite(low)) {
        low = high;
    }
    if (!std::isfinite(high)) {
        high = low;
    }
    if (!std::isfinite(low)) {
        return {0, 1};
    }
    if (low > high) {
        std::swap(low, high);
    }
    low = std::clamp(low, -kAxisLimit, kAxisLimit);
    high = std::clamp(high, -kAxisLimit, kAxisLimit);
    const double magnitude = std::max(std::abs(low), std::abs(high));
    const double minWidth = std::max(magnitude * kMinRelativeWidth, kMinWidth);
    if (high - low >= minWidth) {
        return {low, high};
    }
    // A tenth of a tiny magnitude can vanish; the narrowest width cannot.
    const double half =
        low == high ? (magnitude == 0 ? 1 : std::max(magnitude * 0.1, minWidth)) : minWidth;
    // Widened at the limit, the range moves inward rather than past it.
    const double middle = std::clamp(low / 2 + high / 2, -kAxisLimit + half, kAxisLimit - half);
    return {middle - half, middle + half};
}

AxisTicks chooseTicks(double low, double high, int maxCount) {
    const auto [from, to] = usableRange(low, high);
    const int count = std::clamp(maxCount, 3, kMaxTicks);
    AxisTicks ticks;
    ticks.step = niceStepAtLeast((to - from) / (count - 1));
    // A step above the width can miss every multiple; the next finer one cannot, and it
    // still gives at most three.
    for (int attempt = 0; attempt < 2 && ticks.values.empty(); ++attempt) {
        if (attempt == 1) {
            ticks.step = finerNiceStep(ticks.step);
        }
        // A usable range is at least 1e-9 of its magnitude wide, so the multiples stay far
        // below 2^53 and k += 1 always moves on.
        const double first = std::ceil(from / ticks.step - kSlack);
        const double last = std::floor(to / ticks.step + kSlack);
        // k * step rounds too: a multiple that lands past an end by more than the slack is
        // left out.
        const double lowest = from - ticks.step * kSlack;
        const double highest = to + ticks.step * kSlack;
        for (double k = first; k <= last && ticks.values.size() < static_cast<std::size_t>(count);
             k += 1) {
            const double value = k * ticks.step + 0.0;  // + 0.0 turns -0 into 0
            if (value >= lowest && value <= highest) {
                ticks.values.push_back(value);
            }
        }
    }
    return ticks;
}

std::vector<std::string> tickLabels(const AxisTicks& ticks) {
    double largest = 0;
    for (const double value : ticks.values) {
        largest = std::max(largest, std::abs(value));
    }
    const bool exponent = largest >= kLargeAxis || largest < kSmallAxis;
    const int stepExponent = decimalExponent(ticks.step);
    std::vector<std::string> labels;
    for (const double value : ticks.values) {
        const bool zero = std::abs(value) < ticks.step * kSlack;
        if (zero && exponent) {
            labels.push_back("0");
        } else if (exponent) {
            const int digits = decimalExponent(std::abs(value)) - stepExponent + 1;
            labels.push_back(exponentLabel(value, std::clamp(digits, 1, 17)));
        } else {
            std::array<char, 64> text{};
            std::snprintf(text.data(), text.size(), "%.*f", std::clamp(-stepExponent, 0, 20),
                          zero ? 0.0 : value);
            labels.push_back(text.data());
        }
    }
    return labels;
}

}  // namespace pellucine
