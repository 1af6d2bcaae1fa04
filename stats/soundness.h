#pragma once

#include <array>
#include <string>

#include "stats/distribution.h"

namespace pellucine {

// Whether a distribution's parameters give a sound run: bounds in order, a positive scale,
// shape and sd, and no reachable draw beyond the range of a double.

// The reason the parameters (in the order of TargetDistribution::of) are not sound, the
// first check that fails, naming the parameters as their options do; "" when they are.
// largestTail is -ln U of the smallest positive unit value the generator gives (the largest
// |z| of a normal draw, the largest -ln U of the exponential and Weibull ones).
std::string unsoundParameters(DistributionKind kind, const ParameterValues& parameters,
                              double largestTail);

}  // namespace pellucine
