#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stats/distribution.h"

// Counts up to this use the exact distribution of the Kolmogorov-Smirnov statistic;
// larger ones its limit.
inline constexpr std::uint64_t kKsExactLargestCount = 1000;

// The Kolmogorov-Smirnov statistic D = sup |F_n(x) - F(x)| of samples sorted in
// increasing order, none NaN; NaN when there are none.
double ksStatistic(std::span<const double> sorted, const TargetDistribution& target);

// P(D_n < d) for n samples from the distribution itself, n in 1..kKsExactLargestCount,
// by the matrix method of Marsaglia, Tsang and Wang (2003), with their closed form far in
// the upper tail where it agrees to about five digits.
double kolmogorovExactCdf(int n, double d);

// P(K > lambda) for Kolmogorov's limiting distribution of sqrt(n) D_n.
double kolmogorovLimitSf(double lambda);

// P(D_n >= d): exact up to kKsExactLargestCount samples, the limit beyond; NaN for n 0.
double ksPValue(std::uint64_t n, double d);

// Counts of samples over K equal-probability bins of the target: bin j holds the samples
// whose F(x) lies in [j/K, (j+1)/K), F(x) = 1 falling in the last.
class EqualProbabilityBins {
  public:
    // bins at least 2.
    explicit EqualProbabilityBins(int bins);

    // probability is F(x) of one sample, in [0, 1].
    void add(double probability);

    int bins() const { return static_cast<int>(counts_.size()); }
    std::uint64_t count() const { return count_; }
    const std::vector<std::uint64_t>& counts() const { return counts_; }
    // Adds the counts of other, which has as many bins.
    void merge(const EqualProbabilityBins& other);
    // Pearson's sum of (observed - expected)^2 / expected; NaN without samples.
    double statistic() const;
    // Its upper tail on bins - 1 degrees of freedom.
    double pValue() const;

  private:
    std::vector<std::uint64_t> counts_;
    std::uint64_t count_ = 0;
};

// The three statistics of sorted samples, none NaN, in one pass over their F(x) and
// 1 - F(x): D, the counts over the equal-probability bins and A^2 (as the functions
// above and below define them).
struct GoodnessOfFit {
    double ksStatistic;
    EqualProbabilityBins bins;
    double andersonDarling;
};
// When progress is given, it grows by the number of samples done, now and then. The work is
// shared by up to threads threads; the result does not depend on their number.
GoodnessOfFit goodnessOfFit(std::span<const double> sorted, const TargetDistribution& target,
                            int bins, std::atomic<std::int64_t>* progress = nullptr,
                            unsigned threads = 1);

// Sorts values in increasing order: pieces sorted on up to threads threads, then merged.
// progress, when given, grows by the size of each piece once it is sorted. Merging may take
// up to half the values' memory more for a while. NaN must not occur.
void sortOnThreads(std::vector<double>& values, unsigned threads,
                   std::atomic<std::int64_t>* progress = nullptr);

// P(X > statistic) for a chi-square variable with the given degrees of freedom.
double chiSquareSf(double statistic, double degrees);

// The Anderson-Darling A^2 of sorted samples, none NaN, against the fully specified
// target; NaN when there are none or a sample sits where F is 0 or 1 (A^2 is infinite).
double andersonDarlingStatistic(std::span<const double> sorted, const TargetDistribution& target);

// P(A^2 >= a2) for n samples, by Marsaglia and Marsaglia (2004): the limiting
// distribution with their correction for n; good to about 1e-5 absolute.
double andersonDarlingPValue(std::uint64_t n, double a2);

// P(|Z| >= |r| sqrt(n)) for a standard normal Z: the two-sided p-value of a lag-1
// serial correlation r of n independent samples, whose sqrt(n) r tends to N(0, 1).
double serialCorrelationPValue(std::uint64_t n, double r);

// The level at which the verdict rejects.
inline constexpr double kRejectionLevel = 0.01;

// One test's outcome for the verdict; pValue NaN when the test has no value.
struct TestOutcome {
    std::string_view name;
    double pValue;
};

// The one-line verdict: consistent at the 1% level, or which tests reject and with what
// p-value; tests without a value and samples that are not numbers are said too.
std::string verdict(std::uint64_t count, std::uint64_t notNumbers,
                    std::span<const TestOutcome> tests);
