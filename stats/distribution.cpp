#include "stats/distribution.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>

#include <boost/math/distributions/exponential.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/triangular.hpp>
#include <boost/math/distributions/uniform.hpp>
#include <boost/math/distributions/weibull.hpp>

namespace pellucine {

namespace {

namespace bm = boost::math;

// Out-of-range arguments and overflows give NaN or infinity instead of an exception:
// the callers meet NaN samples and extreme shapes and report them as missing values.
using Quiet = bm::policies::policy<bm::policies::domain_error<bm::policies::ignore_error>,
                                   bm::policies::pole_error<bm::policies::ignore_error>,
                                   bm::policies::overflow_error<bm::policies::ignore_error>,
                                   bm::policies::underflow_error<bm::policies::ignore_error>,
                                   bm::policies::evaluation_error<bm::policies::ignore_error>,
                                   bm::policies::rounding_error<bm::policies::ignore_error>>;

struct NamedKind {
    std::string_view name;
    DistributionKind kind;
};

constexpr std::array<NamedKind, 5> kNames{{
    {"uniform", DistributionKind::Uniform},
    {"exponential", DistributionKind::Exponential},
    {"triangular", DistributionKind::Triangular},
    {"weibull", DistributionKind::Weibull},
    {"normal", DistributionKind::Normal},
}};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Calls f(distribution, shift) with the Boost distribution of the target; the target is
// that distribution moved right by shift.
template <class F>
auto withBoost(DistributionKind kind, const std::array<double, 3>& p, F f) {
    switch (kind) {
        case DistributionKind::Uniform:
            return f(bm::uniform_distribution<double, Quiet>(p[0], p[1]), 0.0);
        case DistributionKind::Exponential:
            return f(bm::exponential_distribution<double, Quiet>(1 / (p[1] - p[0])), p[0]);
        case DistributionKind::Triangular:
            return f(bm::triangular_distribution<double, Quiet>(p[0], p[2], p[1]), 0.0);
        case DistributionKind::Weibull:
            return f(bm::weibull_distribution<double, Quiet>(p[2], p[1]), p[0]);
        case DistributionKind::Normal:
            break;
    }
    return f(bm::normal_distribution<double, Quiet>(p[0], p[1]), 0.0);
}

}  // namespace

std::optional<DistributionKind> distributionKindNamed(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const NamedKind& entry : kNames) {
        if (entry.name == lower) {
            return entry.kind;
        }
    }
    return std::nullopt;
}

std::string_view distributionName(DistributionKind kind) {
    for (const NamedKind& entry : kNames) {
        if (entry.kind == kind) {
            return entry.name;
        }
    }
    return "";
}

TargetDistribution TargetDistribution::uniform(double min, double max) {
    return {DistributionKind::Uniform, {min, max, 0}};
}

TargetDistribution TargetDistribution::exponential(double min, double mean) {
    return {DistributionKind::Exponential, {min, mean, 0}};
}

TargetDistribution TargetDistribution::triangular(double min, double max, double mode) {
    return {DistributionKind::Triangular, {min, max, mode}};
}

TargetDistribution TargetDistribution::weibull(double location, double scale, double shape) {
    return {DistributionKind::Weibull, {location, scale, shape}};
}

TargetDistribution TargetDistribution::of(DistributionKind kind, std::array<double, 3> parameters) {
    return TargetDistribution(kind, parameters);
}

TargetDistribution TargetDistribution::normal(double mean, double sd) {
    return {DistributionKind::Normal, {mean, sd, 0}};
}

double TargetDistribution::pdf(double x) const {
    if (std::isnan(x)) {
        return kNaN;
    }
    if (x < lowest() || x > highest()) {
        return 0.0;
    }
    const double density = withBoost(
        kind_, parameters_, [x](const auto& d, double shift) { return bm::pdf(d, x - shift); });
    // Far in a Weibull tail Boost multiplies a power that overflows by an exponential that
    // vanishes; the density there is 0.
    return std::isnan(density) ? 0.0 : density;
}

double TargetDistribution::cdf(double x) const {
    if (std::isnan(x)) {
        return kNaN;
    }
    if (x <= lowest() || x >= highest()) {
        return x <= lowest() ? 0.0 : 1.0;
    }
    return withBoost(kind_, parameters_,
                     [x](const auto& d, double shift) { return bm::cdf(d, x - shift); });
}

double TargetDistribution::sf(double x) const {
    if (std::isnan(x)) {
        return kNaN;
    }
    if (x <= lowest() || x >= highest()) {
        return x <= lowest() ? 1.0 : 0.0;
    }
    return withBoost(kind_, parameters_, [x](const auto& d, double shift) {
        return bm::cdf(bm::complement(d, x - shift));
    });
}

double TargetDistribution::quantile(double p) const {
    return withBoost(kind_, parameters_, [p, this](const auto& d, double shift) {
        if (!(p >= 0 && p <= 1)) {
            return kNaN;
        }
        if (p == 0) {
            return lowest();
        }
        if (p == 1) {
            return highest();
        }
        // Rounding in Boost's formula or in the shift can step just outside the support.
        return std::clamp(bm::quantile(d, p) + shift, lowest(), highest());
    });
}

double TargetDistribution::lowest() const {
    switch (kind_) {
        case DistributionKind::Uniform:
        case DistributionKind::Exponential:
        case DistributionKind::Triangular:
        case DistributionKind::Weibull:
            return parameters_[0];
        case DistributionKind::Normal:
            break;
    }
    return -std::numeric_limits<double>::infinity();
}

double TargetDistribution::highest() const {
    switch (kind_) {
        case DistributionKind::Uniform:
        case DistributionKind::Triangular:
            return parameters_[1];
        case DistributionKind::Exponential:
        case DistributionKind::Weibull:
        case DistributionKind::Normal:
            break;
    }
    return std::numeric_limits<double>::infinity();
}

Moments TargetDistribution::moments() const {
    return withBoost(kind_, parameters_, [](const auto& d, double shift) {
        return Moments{bm::mean(d) + shift, bm::variance(d), bm::skewness(d),
                       bm::kurtosis_excess(d)};
    });
}

}  // namespace pellucine
