#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>

#include "stats/distribution.h"
#include "stats/familyfit.h"

namespace pellucine {

// A ParameterChoice (stats/familyfit.h) holds the parameters of a distribution in the order
// of TargetDistribution::of, each given (a value) or to be estimated from the samples (none).

// How many parameters the kind takes (2 to 4).
int parameterCount(DistributionKind kind);

// Whether parameter index of the kind is a bound or a location (estimated from the extreme
// order statistics) rather than a mean, spread, scale, shape or mode.
bool isBoundParameter(DistributionKind kind, int index);

// The free parameters estimated from sorted samples (finite, increasing), the given ones
// kept: by maximum likelihood for the normal mean and sd, the exponential mean, the Weibull
// scale and shape (a root finder where there is no closed form) and the triangular mode;
// bounds and locations by their order statistics, widened by the mean spacing so that no
// sample sits where F is 0 or 1 (the Pareto's lower bound the smallest sample shrunk by the
// bias of the minimum, 1 / (n shape)); the families of stats/familyfit.h as it says. None,
// with the reason, where the samples cannot give them.
std::optional<ParameterValues> estimateParameters(DistributionKind kind,
                                                  const ParameterChoice& choice,
                                                  std::span<const double> sorted,
                                                  std::string& reason);

// The asymptotic standard errors of the estimated parameters from their information,
// where such a formula holds (normal, exponential mean, Weibull scale and shape), for n
// samples; none for given parameters and where no formula holds.
std::array<std::optional<double>, kMostParameters> standardErrors(DistributionKind kind,
                                                                  const ParameterChoice& choice,
                                                                  const ParameterValues& estimate,
                                                                  std::size_t n);

// The same for every kind, the others from the observed information of the sorted samples.
std::array<std::optional<double>, kMostParameters> standardErrors(DistributionKind kind,
                                                                  const ParameterChoice& choice,
                                                                  const ParameterValues& estimate,
                                                                  std::span<const double> sorted);

}  // namespace pellucine
