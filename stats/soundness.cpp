#include "stats/soundness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pellucine {

namespace {

using Values = ParameterValues;

// The checks in order, on the parameters in the kind's factory order.
struct Check {
    DistributionKind kind;
    bool (*holds)(const Values& p);
    const char* message;
};

const Check kChecks[] = {
    {DistributionKind::Uniform, [](const Values& p) { return p[1] > p[0]; },
     "--max must be above --min"},
    {DistributionKind::Uniform, [](const Values& p) { return std::isfinite(p[1] - p[0]); },
     "--max - --min is beyond the range of a double"},
    {DistributionKind::Exponential, [](const Values& p) { return p[1] > p[0]; },
     "--mean must be above --min"},
    {DistributionKind::Exponential, [](const Values& p) { return std::isfinite(p[1] - p[0]); },
     "--mean - --min is beyond the range of a double"},
    {DistributionKind::Triangular, [](const Values& p) { return p[1] > p[0]; },
     "--max must be above --min"},
    {DistributionKind::Triangular, [](const Values& p) { return std::isfinite(p[1] - p[0]); },
     "--max - --min is beyond the range of a double"},
    {DistributionKind::Triangular, [](const Values& p) { return p[2] >= p[0] && p[2] <= p[1]; },
     "--mode must lie within [--min, --max]"},
    {DistributionKind::Weibull, [](const Values& p) { return p[1] > 0; },
     "--scale must be above 0"},
    {DistributionKind::Weibull, [](const Values& p) { return p[2] > 0; },
     "--shape must be above 0"},
    {DistributionKind::Normal, [](const Values& p) { return p[1] > 0; }, "--sd must be above 0"},
    {DistributionKind::Lognormal, [](const Values& p) { return p[2] > 0; },
     "--sdlog must be above 0"},
    {DistributionKind::Gamma, [](const Values& p) { return p[1] > 0; }, "--scale must be above 0"},
    {DistributionKind::Gamma, [](const Values& p) { return p[2] > 0; }, "--shape must be above 0"},
    {DistributionKind::Beta, [](const Values& p) { return p[1] > p[0]; },
     "--max must be above --min"},
    {DistributionKind::Beta, [](const Values& p) { return std::isfinite(p[1] - p[0]); },
     "--max - --min is beyond the range of a double"},
    {DistributionKind::Beta, [](const Values& p) { return p[2] > 0; }, "--shape1 must be above 0"},
    {DistributionKind::Beta, [](const Values& p) { return p[3] > 0; }, "--shape2 must be above 0"},
    {DistributionKind::Logistic, [](const Values& p) { return p[1] > 0; },
     "--scale must be above 0"},
    {DistributionKind::Gumbel, [](const Values& p) { return p[1] > 0; }, "--scale must be above 0"},
    {DistributionKind::Pareto, [](const Values& p) { return p[0] > 0; }, "--scale must be above 0"},
    {DistributionKind::Pareto, [](const Values& p) { return p[1] > 0; }, "--shape must be above 0"},
    {DistributionKind::Cauchy, [](const Values& p) { return p[1] > 0; }, "--scale must be above 0"},
    {DistributionKind::Laplace, [](const Values& p) { return p[1] > 0; },
     "--scale must be above 0"},
    {DistributionKind::Rayleigh, [](const Values& p) { return p[1] > 0; },
     "--scale must be above 0"},
    {DistributionKind::StudentT, [](const Values& p) { return p[1] > 0; },
     "--scale must be above 0"},
    {DistributionKind::StudentT, [](const Values& p) { return p[2] > 0; }, "--df must be above 0"},
};

// The largest magnitude of a draw by inversion: the quantiles of the extreme unit values,
// U = e^-tail and the largest below 1 that is at most 1 - U.
double largestInverse(DistributionKind kind, const Values& p, double tail) {
    const double low = std::min(0.5, std::exp(-tail));
    const double high = std::max(0.5, std::min(1 - low, std::nextafter(1.0, 0.0)));
    const TargetDistribution target = TargetDistribution::of(kind, p);
    return std::max(std::fabs(target.quantile(low)), std::fabs(target.quantile(high)));
}

// The largest magnitude a draw can reach; infinite where a reachable draw overflows.
double largestDraw(DistributionKind kind, const Values& p, double tail) {
    switch (kind) {
        case DistributionKind::Normal:
            return std::fabs(p[0]) + p[1] * tail;
        case DistributionKind::Exponential:
            return std::fabs(p[0]) + (p[1] - p[0]) * tail;
        case DistributionKind::Weibull:
            return std::fabs(p[0]) + p[1] * std::pow(tail, 1 / p[2]);
        case DistributionKind::Uniform:
        case DistributionKind::Triangular:
            return 0;
        default:
            break;
    }
    return largestInverse(kind, p, tail);
}

// What overflows, for each kind whose draws can.
constexpr std::pair<DistributionKind, const char*> kReach[] = {
    {DistributionKind::Normal, "|--mean| + --sd times the largest |z|"},
    {DistributionKind::Exponential, "|--min| + (--mean - --min) times the largest -ln U"},
    {DistributionKind::Weibull, "|--min| + --scale times the largest -ln U to 1/--shape"},
};

}  // namespace

std::string unsoundParameters(DistributionKind kind, const ParameterValues& parameters,
                              double largestTail) {
    for (const Check& check : kChecks) {
        if (check.kind == kind && !check.holds(parameters)) {
            return check.message;
        }
    }
    if (std::isfinite(largestDraw(kind, parameters, largestTail))) {
        return "";
    }
    std::string reach = "the quantile of the extreme unit values U and 1 - U with the -ln U";
    for (const auto& [reaching, text] : kReach) {
        reach = reaching == kind ? text : reach;
    }
    char tail[32];
    std::snprintf(tail, sizeof tail, "%.4g", largestTail);
    return "draws can overflow: " + reach + " this generator gives (" + tail +
           ") lies beyond the range of a double";
}

}  // namespace pellucine
