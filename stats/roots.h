#pragma once

// The root finding that the estimators share.

#include <cmath>
#include <cstdint>
#include <optional>

#include <boost/math/tools/roots.hpp>

namespace pellucine {

// The root of a monotone f that changes sign between low and high (both above 0), which are
// widened by factors of two until it does; none when no sign change is found.
template <class F>
std::optional<double> positiveRoot(F f, double low, double high) {
    constexpr int kMostWidenings = 60;
    double fLow = f(low);
    double fHigh = f(high);
    for (int i = 0; i < kMostWidenings && fLow * fHigh > 0; ++i) {
        if (std::fabs(fLow) < std::fabs(fHigh)) {
            low /= 2;
            fLow = f(low);
        } else {
            high *= 2;
            fHigh = f(high);
        }
    }
    if (!(fLow * fHigh <= 0)) {
        return std::nullopt;
    }
    if (fLow == 0 || fHigh == 0) {
        return fLow == 0 ? low : high;
    }
    std::uintmax_t iterations = 200;
    const auto [a, b] = boost::math::tools::toms748_solve(
        f, low, high, fLow, fHigh, boost::math::tools::eps_tolerance<double>(50), iterations);
    return 0.5 * (a + b);
}

}  // namespace pellucine
