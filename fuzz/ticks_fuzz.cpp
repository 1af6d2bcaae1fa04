// Axis ticks for any range and count, as samples can give them: a usable range is finite,
// ordered and within the axis limit; the ticks ascend inside it (give or take rounding), at most
// the count asked for (taken as 3 to 1000) and at least one, on multiples of a 1, 2 or 5 step; and
// each has a label of its own.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "chart/ticks.h"

using namespace pellucine;

namespace {

double anyDouble(FuzzedDataProvider& input) {
    if (input.ConsumeBool()) {
        return std::ldexp(static_cast<double>(input.ConsumeIntegralInRange<int>(-100000, 100000)),
                          input.ConsumeIntegralInRange(-1074, 1000));
    }
    const std::uint64_t bits = input.ConsumeIntegral<std::uint64_t>();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

[[noreturn]] void fail(const char* what, double low, double high, int count) {
    std::fprintf(stderr, "%s: low %.17g high %.17g count %d\n", what, low, high, count);
    std::abort();
}

// 1, 2 or 5 times a power of ten, within rounding.
bool isStep(double step) {
    if (!(step > 0) || !std::isfinite(step)) {
        return false;
    }
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
    return std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 ||
           std::fabs(mantissa - 5) < 1e-9 || std::fabs(mantissa - 10) < 1e-8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const double low = anyDouble(input);
    const double high = anyDouble(input);
    const int count = input.ConsumeIntegral<int>();

    const auto [from, to] = usableRange(low, high);
    if (!(std::isfinite(from) && std::isfinite(to) && from < to && from >= -kAxisLimit &&
          to <= kAxisLimit)) {
        fail("range", low, high, count);
    }
    const AxisTicks ticks = chooseTicks(low, high, count);
    const auto most = static_cast<std::size_t>(std::clamp(count, 3, 1000));
    if (ticks.values.empty() || ticks.values.size() > most || !isStep(ticks.step)) {
        fail("tick count or step", low, high, count);
    }
    // The ends may be missed by rounding, up to a billionth of a step.
    const double slack = ticks.step * 1e-9;
    for (std::size_t i = 0; i < ticks.values.size(); ++i) {
        const double v = ticks.values[i];
        const double multiple = v / ticks.step;
        if (!(v >= from - slack && v <= to + slack) || (i > 0 && !(v > ticks.values[i - 1])) ||
            std::fabs(multiple - std::round(multiple)) >
                1e-6 * std::max(1.0, std::fabs(multiple))) {
            fail("tick value", low, high, count);
        }
    }
    const std::vector<std::string> labels = tickLabels(ticks);
    if (labels.size() != ticks.values.size() ||
        std::set<std::string>(labels.begin(), labels.end()).size() != labels.size()) {
        fail("labels", low, high, count);
    }
    return 0;
}
