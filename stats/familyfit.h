#pragma once

// Maximum likelihood for the families that `sample` and `fit` draw by inversion (lognormal,
// gamma, beta, logistic, Gumbel, Pareto, Cauchy, Laplace, Rayleigh, Student's t), with
// standard errors from the observed information. stats/estimate.h sets the bounds first and
// calls these for the rest.

#include <array>
#include <optional>
#include <span>
#include <string>

#include "stats/distribution.h"

namespace pellucine {

using ParameterChoice = std::array<std::optional<double>, kMostParameters>;

// Whether the kind is one of the families above.
bool isInvertedFamily(DistributionKind kind);

// Sets the parameters of p that choice leaves free, other than the bounds and shifts (which
// p holds already), to their maximum-likelihood values for the sorted samples: closed forms
// for the lognormal, Laplace, Pareto and Rayleigh; Newton's method on the likelihood
// equations for the gamma, beta, logistic, Gumbel, Cauchy and t (its degrees of freedom by a
// root of the profile likelihood's slope). False, with the reason, where there is none.
bool fitFamily(DistributionKind kind, const ParameterChoice& choice, std::span<const double> sorted,
               ParameterValues& p, std::string& reason);

// The standard errors of the free parameters other than bounds and shifts: the square roots
// of the diagonal of the inverse observed information at p (for the Laplace, whose density
// has no second derivative at its location, the inverse expected information). None where
// the information is not positive definite.
std::array<std::optional<double>, kMostParameters> familyStandardErrors(
    DistributionKind kind, const ParameterChoice& choice, const ParameterValues& p,
    std::span<const double> sorted);

}  // namespace pellucine
