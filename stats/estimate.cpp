#include "stats/estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "stats/familyfit.h"
#include "stats/roots.h"

namespace pellucine {

namespace {

using Kind = DistributionKind;

double mean(std::span<const double> x) {
    // Around the first value, so that a large location keeps the digits of the spread.
    const double origin = x.front();
    double sum = 0;
    for (const double v : x) {
        sum += v - origin;
    }
    return origin + sum / static_cast<double>(x.size());
}

// The spread of the smallest or largest order statistic from its bound: the mean spacing.
double spacing(std::span<const double> x) {
    return (x.back() - x.front()) / static_cast<double>(x.size() - 1);
}

// The Weibull shape and scale of y > 0 by maximum likelihood; shape given when fixed[2].
bool weibullScaleShape(std::span<const double> y, const ParameterChoice& choice, ParameterValues& p,
                       std::string& reason) {
    const double n = static_cast<double>(y.size());
    const double top = y.back();
    std::vector<double> logs;  // ln(y / top), at most 0
    logs.reserve(y.size());
    double meanLog = 0;
    for (const double v : y) {
        logs.push_back(std::log(v / top));
        meanLog += logs.back() / n;
    }
    // sum (y/top)^k, and the same weighted by ln(y/top).
    auto sums = [&logs](double k) {
        double s0 = 0;
        double s1 = 0;
        for (const double t : logs) {
            const double w = std::exp(k * t);
            s0 += w;
            s1 += w * t;
        }
        return std::pair{s0, s1};
    };
    if (!choice[2] && !choice[1]) {
        // d/dk of the profile likelihood: increasing in k.
        const auto root = positiveRoot(
            [&](double k) {
                const auto [s0, s1] = sums(k);
                return s1 / s0 - 1 / k - meanLog;
            },
            0.5, 2.0);
        if (!root) {
            reason = "the Weibull shape has no maximum-likelihood value for these samples";
            return false;
        }
        p[2] = *root;
    } else if (!choice[2]) {
        // Scale given: n/k + sum t - sum e^(k t) t = 0 with t = ln(y / scale), decreasing in k.
        const double shift = std::log(top / p[1]);
        const auto root = positiveRoot(
            [&](double k) {
                double sum = 0;
                double weighted = 0;
                for (const double t0 : logs) {
                    const double t = t0 + shift;
                    sum += t;
                    weighted += std::exp(k * t) * t;
                }
                return -(n / k + sum - weighted);
            },
            0.5, 2.0);
        if (!root) {
            reason = "the Weibull shape has no maximum-likelihood value for these samples";
            return false;
        }
        p[2] = *root;
    }
    if (!choice[1]) {
        const double k = p[2];
        p[1] = top * std::pow(sums(k).first / n, 1 / k);
    }
    return true;
}

// The triangular mode by maximum likelihood with the bounds known: at an order statistic
// or a bound (Oliver 1972), found with running sums of ln u and ln(1 - u).
double triangularMode(std::span<const double> x, double low, double high) {
    const std::size_t n = x.size();
    std::vector<double> u(n);
    for (std::size_t i = 0; i < n; ++i) {
        u[i] = std::clamp((x[i] - low) / (high - low), 0.0, 1.0);
    }
    std::vector<double> belowSums(n + 1, 0);  // sum of ln u over the first i
    for (std::size_t i = 0; i < n; ++i) {
        belowSums[i + 1] = belowSums[i] + std::log(u[i]);
    }
    double aboveSum = 0;  // sum of ln(1 - u) over the last ones
    for (std::size_t i = 0; i < n; ++i) {
        aboveSum += std::log1p(-u[i]);
    }
    double best = aboveSum;  // the mode at the lower bound
    double mode = 0;
    double above = aboveSum;
    for (std::size_t j = 0; j < n; ++j) {
        above -= std::log1p(-u[j]);
        const double c = u[j];
        const double below = static_cast<double>(j);
        const double rest = static_cast<double>(n - 1 - j);
        double value = belowSums[j] - below * std::log(c) + above - rest * std::log1p(-c);
        if (c <= 0) {
            value = below == 0 ? above : -std::numeric_limits<double>::infinity();
        }
        if (c >= 1) {
            value = rest == 0 ? belowSums[j] : -std::numeric_limits<double>::infinity();
        }
        if (value > best) {
            best = value;
            mode = c;
        }
    }
    if (belowSums[n] > best) {
        mode = 1;
    }
    return low + mode * (high - low);
}

}  // namespace

int parameterCount(DistributionKind kind) {
    switch (kind) {
        case Kind::Triangular:
        case Kind::Weibull:
        case Kind::Lognormal:
        case Kind::Gamma:
        case Kind::StudentT:
            return 3;
        case Kind::Beta:
            return 4;
        default:
            break;
    }
    return 2;
}

bool isBoundParameter(DistributionKind kind, int index) {
    switch (kind) {
        case Kind::Uniform:
            return true;
        case Kind::Exponential:
        case Kind::Weibull:
        case Kind::Lognormal:
        case Kind::Gamma:
        case Kind::Pareto:
        case Kind::Rayleigh:
            return index == 0;
        case Kind::Triangular:
        case Kind::Beta:
            return index < 2;
        default:
            break;
    }
    return false;
}

std::optional<ParameterValues> estimateParameters(DistributionKind kind,
                                                  const ParameterChoice& choice,
                                                  std::span<const double> sorted,
                                                  std::string& reason) {
    ParameterValues p{};
    for (std::size_t i = 0; i < kMostParameters; ++i) {
        p[i] = choice[i].value_or(0);
    }
    const std::size_t count = sorted.size();
    if (count < 2 || !(sorted.back() > sorted.front())) {
        reason = "estimating needs at least two different samples";
        return std::nullopt;
    }
    const double n = static_cast<double>(count);
    const double first = sorted.front();
    const double last = sorted.back();
    switch (kind) {
        case Kind::Normal: {
            if (!choice[0]) {
                p[0] = mean(sorted);
            }
            if (!choice[1]) {
                double squares = 0;
                for (const double v : sorted) {
                    squares += (v - p[0]) * (v - p[0]);
                }
                p[1] = std::sqrt(squares / n);
            }
            break;
        }
        case Kind::Exponential: {
            const double average = mean(sorted);
            if (!choice[0]) {
                // Unbiased: the smallest sample lies a mean spacing (scale / n) above the bound.
                p[0] = first - (average - first) / (n - 1);
            } else if (first < p[0]) {
                reason = "a sample lies below the given lower bound";
                return std::nullopt;
            }
            if (!choice[1]) {
                p[1] = choice[0] ? average : p[0] + n * (average - first) / (n - 1);
            }
            break;
        }
        case Kind::Beta:
        case Kind::Uniform:
        case Kind::Triangular: {
            if (!choice[0]) {
                p[0] = first - (choice[1] ? (p[1] - first) / n : spacing(sorted));
            }
            if (!choice[1]) {
                p[1] = last + (choice[0] ? (last - p[0]) / n : spacing(sorted));
            }
            if (kind == Kind::Beta && (first < p[0] || last > p[1])) {
                reason =
                    "a sample lies outside the beta's bounds, --min and --max (0 and 1 unless "
                    "given); --estimate-bounds fits them";
                return std::nullopt;
            }
            if (first < p[0] || last > p[1]) {
                reason = "a sample lies outside the given bounds";
                return std::nullopt;
            }
            if (kind == Kind::Triangular && !choice[2]) {
                p[2] = triangularMode(sorted, p[0], p[1]);
            }
            if (kind == Kind::Beta && !fitFamily(kind, choice, sorted, p, reason)) {
                return std::nullopt;
            }
            break;
        }
        case Kind::Lognormal:
        case Kind::Gamma:
        case Kind::Rayleigh:
            if (!choice[0]) {
                // As for the exponential.
                p[0] = first - (mean(sorted) - first) / (n - 1);
            }
            if (!fitFamily(kind, choice, sorted, p, reason)) {
                return std::nullopt;
            }
            break;
        case Kind::Pareto:
            if (!choice[0]) {
                if (!(first > 0)) {
                    reason = "the Pareto takes samples above 0 only";
                    return std::nullopt;
                }
                // The smallest sample lies above the bound by the factor 1 / (1 - 1 / (n shape)).
                ParameterChoice atFirst = choice;
                atFirst[0] = first;
                ParameterValues q = p;
                q[0] = first;
                if (!fitFamily(kind, atFirst, sorted, q, reason)) {
                    return std::nullopt;
                }
                p[0] = first * std::max(0.5, 1 - 1 / (n * q[1]));
            }
            if (!fitFamily(kind, choice, sorted, p, reason)) {
                return std::nullopt;
            }
            break;
        case Kind::Logistic:
        case Kind::Gumbel:
        case Kind::Cauchy:
        case Kind::Laplace:
        case Kind::StudentT:
            if (!fitFamily(kind, choice, sorted, p, reason)) {
                return std::nullopt;
            }
            break;
        case Kind::Weibull: {
            if (!choice[0]) {
                // As for the exponential, the Weibull of shape 1.
                p[0] = first - (mean(sorted) - first) / (n - 1);
            } else if (!(first > p[0])) {
                reason = "a sample lies at or below the given location";
                return std::nullopt;
            }
            std::vector<double> y;
            y.reserve(count);
            for (const double v : sorted) {
                y.push_back(v - p[0]);
            }
            if (!weibullScaleShape(y, choice, p, reason)) {
                return std::nullopt;
            }
            break;
        }
    }
    for (const double v : p) {
        if (!std::isfinite(v)) {
            reason = "the estimate lies beyond the range of a double";
            return std::nullopt;
        }
    }
    return p;
}

std::array<std::optional<double>, kMostParameters> standardErrors(DistributionKind kind,
                                                                  const ParameterChoice& choice,
                                                                  const ParameterValues& p,
                                                                  std::size_t count) {
    std::array<std::optional<double>, kMostParameters> errors;
    const double root = std::sqrt(static_cast<double>(count));
    if (count == 0) {
        return errors;
    }
    switch (kind) {
        case Kind::Normal:
            if (!choice[0]) {
                errors[0] = p[1] / root;
            }
            if (!choice[1]) {
                errors[1] = p[1] / (std::numbers::sqrt2 * root);
            }
            break;
        case Kind::Exponential:
            if (!choice[1] && choice[0]) {
                errors[1] = (p[1] - p[0]) / root;
            }
            break;
        case Kind::Weibull: {
            if (!choice[0]) {
                break;  // the location moves the others' information
            }
            // The inverse of the information per sample (1/k^2 (pi^2/6 + (1 - gamma)^2),
            // k^2 / scale^2 and the cross term), for one or both free.
            const double g = 1 - std::numbers::egamma;
            const double kk = std::numbers::pi * std::numbers::pi / 6 + g * g;
            if (!choice[1] && !choice[2]) {
                errors[2] = p[2] * std::sqrt(6 / (std::numbers::pi * std::numbers::pi)) / root;
                errors[1] =
                    p[1] / p[2] * std::sqrt(kk * 6 / (std::numbers::pi * std::numbers::pi)) / root;
            } else if (!choice[2]) {
                errors[2] = p[2] / std::sqrt(kk) / root;
            } else if (!choice[1]) {
                errors[1] = p[1] / p[2] / root;
            }
            break;
        }
        default:
            break;
    }
    return errors;
}

std::array<std::optional<double>, kMostParameters> standardErrors(DistributionKind kind,
                                                                  const ParameterChoice& choice,
                                                                  const ParameterValues& estimate,
                                                                  std::span<const double> sorted) {
    if (!isInvertedFamily(kind)) {
        return standardErrors(kind, choice, estimate, sorted.size());
    }
    // The bounds' estimates are not regular: no information gives their errors.
    ParameterChoice kept = choice;
    for (std::size_t i = 0; i < kMostParameters; ++i) {
        if (isBoundParameter(kind, static_cast<int>(i))) {
            kept[i] = estimate[i];
        }
    }
    return familyStandardErrors(kind, kept, estimate, sorted);
}

}  // namespace pellucine
