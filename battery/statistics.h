#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pellucine {

// The distributions the battery's statistics follow under the null hypothesis, and the
// two-sided p-value every grade is taken from.

// What one test found: the statistic, the probabilities of a value at least as small and at
// least as large under the null hypothesis, and the degrees of freedom or mean it used.
struct Finding {
    double statistic = 0;
    double lower = 1;  // P(X <= statistic)
    double upper = 1;  // P(X >= statistic)
    double parameter = 0;
    // 2 * min(lower, upper), at most 1: the p-value the grades are set on.
    double twoSided() const;
};

// Pearson's chi-square of observed counts against probabilities summing to 1, with
// neighbouring categories merged from the left until each expects at least 5 (a remainder
// joins the last); parameter is the degrees of freedom. Fewer than two categories after
// merging give a neutral finding (both tails 1).
Finding chiSquareTest(std::span<const std::uint64_t> observed,
                      std::span<const double> probabilities);

// A chi-square statistic with the given degrees of freedom.
Finding chiSquareFinding(double statistic, double degrees);

// A count against a Poisson law of the given mean, with mid-p tails: P(X < x) + P(X = x)/2
// and P(X > x) + P(X = x)/2, so that the two-sided p-value is not conservative.
Finding poissonFinding(std::uint64_t count, double mean);

// The smallest of `count` independent two-sided p-values, as one finding whose upper tail
// is the chance of one at least that small, 1 - (1 - smallest)^count (Sidak); the lower
// tail is 1, since too even a set of p-values is no fault these tests look for.
Finding smallestPFinding(double smallest, double count);

// A standard normal statistic.
Finding normalFinding(double z);

// A sum of `shape` independent unit exponentials.
Finding gammaFinding(double sum, double shape);

// S(n, k), the Stirling numbers of the second kind, as doubles; n up to 64.
double stirling2(int n, int k);

// P(rank = r) for r = 0 .. n of a uniformly random n x n matrix over GF(2).
std::vector<double> binaryRankProbabilities(int n);

// P(L = l) for l = 0 .. n of the linear complexity of n random bits.
std::vector<double> linearComplexityProbabilities(int n);

}  // namespace pellucine
