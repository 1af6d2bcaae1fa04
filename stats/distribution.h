#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pellucine {

// The target distributions of the sampling commands: the dialog's five, then the families
// that `sample` and `fit` add, drawn by inversion.
enum class DistributionKind {
    Uniform,
    Exponential,
    Triangular,
    Weibull,
    Normal,
    Lognormal,
    Gamma,
    Beta,
    Logistic,
    Gumbel,
    Pareto,
    Cauchy,
    Laplace,
    Rayleigh,
    StudentT,
};

// Every kind, in the order above.
std::span<const DistributionKind> distributionKinds();

// The most parameters a kind takes (the beta's bounds and two shapes).
inline constexpr std::size_t kMostParameters = 4;
using ParameterValues = std::array<double, kMostParameters>;

// The kind of a lower-case or mixed-case name ("Weibull", "normal"); none for others.
std::optional<DistributionKind> distributionKindNamed(std::string_view name);

// The lower-case name of a kind.
std::string_view distributionName(DistributionKind kind);

// "uniform, exponential, ..., t": every name, for the messages that list them.
std::string distributionNameList();

// Exact moments of a distribution; infinite or NaN where one does not exist as a double.
struct Moments {
    double mean = 0;
    double variance = 0;
    double skewness = 0;
    double excessKurtosis = 0;
};

// One fully specified target distribution. The factories require sound parameters
// (bounds in order, scale, shape and sd above 0); the commands check them first.
class TargetDistribution {
  public:
    static TargetDistribution uniform(double min, double max);
    // min is the lower bound, mean the mean, above min.
    static TargetDistribution exponential(double min, double mean);
    static TargetDistribution triangular(double min, double max, double mode);
    static TargetDistribution weibull(double location, double scale, double shape);
    static TargetDistribution normal(double mean, double sd);
    // The kind with its parameters in the order of its factory above, and for the others
    // (unused ones ignored): lognormal (min, meanlog, sdlog), gamma (min, scale, shape), beta
    // (min, max, shape1, shape2), logistic, Gumbel, Cauchy and Laplace (location, scale),
    // Pareto (scale, the lower bound, and shape), Rayleigh (min, scale), Student's t
    // (location, scale, df).
    static TargetDistribution of(DistributionKind kind, ParameterValues parameters);

    DistributionKind kind() const { return kind_; }

    // The same distribution with pdf, cdf, sf and quantile computed in double throughout
    // rather than long double inside: several times faster and within a few ulps (the
    // bounds are in distribution_test.cpp), for the bootstrap's many resamples.
    TargetDistribution inDouble() const {
        TargetDistribution copy = *this;
        copy.inDouble_ = true;
        return copy;
    }

    // Density at x; 0 outside the support, NaN for NaN.
    double pdf(double x) const;
    // P(X <= x); 0 below the support, 1 above it, NaN for NaN.
    double cdf(double x) const;
    // P(X > x), accurate where it is small.
    double sf(double x) const;
    // The x with cdf(x) = p for p in [0, 1]; the ends of the support for 0 and 1.
    double quantile(double p) const;
    // The ends of the support; infinite where it is unbounded.
    double lowest() const;
    double highest() const;

    Moments moments() const;

  private:
    TargetDistribution(DistributionKind kind, ParameterValues parameters)
        : kind_(kind), parameters_(parameters) {}

    DistributionKind kind_;
    ParameterValues parameters_;
    bool inDouble_ = false;
};

}  // namespace pellucine
