#pragma once

#include <cstdint>
#include <string_view>

namespace pellucine {

// The distribution of the Kolmogorov-Smirnov statistic D_n of n samples from a fully
// specified continuous distribution.

// P(D_n < d) by the matrix method of Marsaglia, Tsang and Wang (2003) in double precision;
// its cost grows as (n d)^3 log n, so callers keep n d small.
double kolmogorovExactCdf(std::uint64_t n, double d);

// P(K > lambda) for Kolmogorov's limiting distribution of sqrt(n) D_n.
double kolmogorovLimitSf(double lambda);

// P(D_n^+ >= d) for the one-sided statistic, by the finite sum of Smirnov and of Birnbaum
// and Tingey (1951), whose terms are all positive; twice it is P(D_n >= d) exactly for
// d >= 1/2 and to a relative 1e-8 once n d^2 >= kSmirnovFrom.
double smirnovSf(std::uint64_t n, double d);

// P(D_n < d) by the asymptotic series of Pelz and Good (1976), with terms to n^(-3/2).
double pelzGoodCdf(std::uint64_t n, double d);

// Where ksPValue turns to each method: the two-sided tail as twice the one-sided from
// n d^2 = kSmirnovFrom; the matrix method below it while n d <= kMatrixLargestNd, the
// series of Pelz and Good beyond (which is then used only from n 3334 on).
inline constexpr double kSmirnovFrom = 3;
inline constexpr double kMatrixLargestNd = 100;

// How ksPValue computes P(D_n >= d).
enum class KsMethod { Exact, Smirnov, PelzGood };
KsMethod ksMethod(std::uint64_t n, double d);
std::string_view ksMethodName(KsMethod method);

// P(D_n >= d) to at least 7 significant digits at every n; NaN for n 0 or d NaN.
double ksPValue(std::uint64_t n, double d);

}  // namespace pellucine
