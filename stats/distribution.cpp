#include "stats/distribution.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/cauchy.hpp>
#include <boost/math/distributions/exponential.hpp>
#include <boost/math/distributions/extreme_value.hpp>
#include <boost/math/distributions/gamma.hpp>
#include <boost/math/distributions/laplace.hpp>
#include <boost/math/distributions/logistic.hpp>
#include <boost/math/distributions/lognormal.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/pareto.hpp>
#include <boost/math/distributions/rayleigh.hpp>
#include <boost/math/distributions/students_t.hpp>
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

// The families drawn by inversion compute in double rather than long double: their inverse
// incomplete beta and gamma functions run ten times faster so, within a few ulps.
using QuietDouble = bm::policies::policy<bm::policies::domain_error<bm::policies::ignore_error>,
                                         bm::policies::pole_error<bm::policies::ignore_error>,
                                         bm::policies::overflow_error<bm::policies::ignore_error>,
                                         bm::policies::underflow_error<bm::policies::ignore_error>,
                                         bm::policies::evaluation_error<bm::policies::ignore_error>,
                                         bm::policies::rounding_error<bm::policies::ignore_error>,
                                         bm::policies::promote_double<false>>;

struct NamedKind {
    std::string_view name;
    DistributionKind kind;
};

// In the order of the kinds; a kind's first name is its own, later ones are other spellings.
constexpr std::array<NamedKind, 17> kNames{{
    {"uniform", DistributionKind::Uniform},
    {"exponential", DistributionKind::Exponential},
    {"triangular", DistributionKind::Triangular},
    {"weibull", DistributionKind::Weibull},
    {"normal", DistributionKind::Normal},
    {"lognormal", DistributionKind::Lognormal},
    {"gamma", DistributionKind::Gamma},
    {"beta", DistributionKind::Beta},
    {"logistic", DistributionKind::Logistic},
    {"gumbel", DistributionKind::Gumbel},
    {"pareto", DistributionKind::Pareto},
    {"cauchy", DistributionKind::Cauchy},
    {"laplace", DistributionKind::Laplace},
    {"rayleigh", DistributionKind::Rayleigh},
    {"t", DistributionKind::StudentT},
    {"student", DistributionKind::StudentT},
    {"students-t", DistributionKind::StudentT},
}};

constexpr std::array<DistributionKind, 15> kKinds{
    DistributionKind::Uniform, DistributionKind::Exponential, DistributionKind::Triangular,
    DistributionKind::Weibull, DistributionKind::Normal,      DistributionKind::Lognormal,
    DistributionKind::Gamma,   DistributionKind::Beta,        DistributionKind::Logistic,
    DistributionKind::Gumbel,  DistributionKind::Pareto,      DistributionKind::Cauchy,
    DistributionKind::Laplace, DistributionKind::Rayleigh,    DistributionKind::StudentT,
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Calls f(distribution, shift, stretch) with the Boost distribution of the target; the target
// is that distribution stretched by stretch (above 0) and moved right by shift. Original is
// the policy of the dialog's five kinds.
template <class Original, class F>
auto withBoostPolicy(DistributionKind kind, const ParameterValues& p, F f) {
    switch (kind) {
        case DistributionKind::Uniform:
            return f(bm::uniform_distribution<double, Original>(p[0], p[1]), 0.0, 1.0);
        case DistributionKind::Exponential:
            return f(bm::exponential_distribution<double, Original>(1 / (p[1] - p[0])), p[0], 1.0);
        case DistributionKind::Triangular:
            return f(bm::triangular_distribution<double, Original>(p[0], p[2], p[1]), 0.0, 1.0);
        case DistributionKind::Weibull:
            return f(bm::weibull_distribution<double, Original>(p[2], p[1]), p[0], 1.0);
        case DistributionKind::Normal:
            break;
        case DistributionKind::Lognormal:
            return f(bm::lognormal_distribution<double, QuietDouble>(p[1], p[2]), p[0], 1.0);
        case DistributionKind::Gamma:
            return f(bm::gamma_distribution<double, QuietDouble>(p[2], p[1]), p[0], 1.0);
        case DistributionKind::Beta:
            return f(bm::beta_distribution<double, QuietDouble>(p[2], p[3]), p[0], p[1] - p[0]);
        case DistributionKind::Logistic:
            return f(bm::logistic_distribution<double, QuietDouble>(p[0], p[1]), 0.0, 1.0);
        case DistributionKind::Gumbel:
            return f(bm::extreme_value_distribution<double, QuietDouble>(p[0], p[1]), 0.0, 1.0);
        case DistributionKind::Pareto:
            return f(bm::pareto_distribution<double, QuietDouble>(p[0], p[1]), 0.0, 1.0);
        case DistributionKind::Cauchy:
            return f(bm::cauchy_distribution<double, QuietDouble>(p[0], p[1]), 0.0, 1.0);
        case DistributionKind::Laplace:
            return f(bm::laplace_distribution<double, QuietDouble>(p[0], p[1]), 0.0, 1.0);
        case DistributionKind::Rayleigh:
            return f(bm::rayleigh_distribution<double, QuietDouble>(p[1]), p[0], 1.0);
        case DistributionKind::StudentT:
            return f(bm::students_t_distribution<double, QuietDouble>(p[2]), p[0], p[1]);
    }
    return f(bm::normal_distribution<double, Original>(p[0], p[1]), 0.0, 1.0);
}

template <class F>
auto withBoost(bool inDouble, DistributionKind kind, const ParameterValues& p, F f) {
    return inDouble ? withBoostPolicy<QuietDouble>(kind, p, f) : withBoostPolicy<Quiet>(kind, p, f);
}

}  // namespace

std::span<const DistributionKind> distributionKinds() {
    return kKinds;
}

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

std::string distributionNameList() {
    std::string list;
    for (const DistributionKind kind : kKinds) {
        list += (list.empty() ? "" : ", ") + std::string(distributionName(kind));
    }
    return list;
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

TargetDistribution TargetDistribution::of(DistributionKind kind, ParameterValues parameters) {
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
    const double density =
        withBoost(inDouble_, kind_, parameters_, [x](const auto& d, double shift, double stretch) {
            return bm::pdf(d, (x - shift) / stretch) / stretch;
        });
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
    return withBoost(inDouble_, kind_, parameters_,
                     [x](const auto& d, double shift, double stretch) {
                         return bm::cdf(d, (x - shift) / stretch);
                     });
}

double TargetDistribution::sf(double x) const {
    if (std::isnan(x)) {
        return kNaN;
    }
    if (x <= lowest() || x >= highest()) {
        return x <= lowest() ? 1.0 : 0.0;
    }
    return withBoost(inDouble_, kind_, parameters_,
                     [x](const auto& d, double shift, double stretch) {
                         return bm::cdf(bm::complement(d, (x - shift) / stretch));
                     });
}

double TargetDistribution::quantile(double p) const {
    return withBoost(
        inDouble_, kind_, parameters_, [p, this](const auto& d, double shift, double stretch) {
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
            return std::clamp(bm::quantile(d, p) * stretch + shift, lowest(), highest());
        });
}

double TargetDistribution::lowest() const {
    switch (kind_) {
        case DistributionKind::Uniform:
        case DistributionKind::Exponential:
        case DistributionKind::Triangular:
        case DistributionKind::Weibull:
        case DistributionKind::Lognormal:
        case DistributionKind::Gamma:
        case DistributionKind::Beta:
        case DistributionKind::Pareto:
        case DistributionKind::Rayleigh:
            return parameters_[0];
        case DistributionKind::Normal:
        case DistributionKind::Logistic:
        case DistributionKind::Gumbel:
        case DistributionKind::Cauchy:
        case DistributionKind::Laplace:
        case DistributionKind::StudentT:
            break;
    }
    return -std::numeric_limits<double>::infinity();
}

double TargetDistribution::highest() const {
    switch (kind_) {
        case DistributionKind::Uniform:
        case DistributionKind::Triangular:
        case DistributionKind::Beta:
            return parameters_[1];
        default:
            break;
    }
    return std::numeric_limits<double>::infinity();
}

Moments TargetDistribution::moments() const {
    return withBoost(
        inDouble_, kind_, parameters_, [](const auto& d, double shift, double stretch) {
            if constexpr (std::is_same_v<std::decay_t<decltype(d)>,
                                         bm::cauchy_distribution<double, QuietDouble>>) {
                // Boost refuses at compile time: the Cauchy has no moments.
                return Moments{kNaN, kNaN, kNaN, kNaN};
            } else {
                return Moments{bm::mean(d) * stretch + shift, bm::variance(d) * stretch * stretch,
                               bm::skewness(d), bm::kurtosis_excess(d)};
            }
        });
}

}  // namespace pellucine
