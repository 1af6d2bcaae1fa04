#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stats/distribution.h"
#include "stats/edftable.h"
#include "stats/kolmogorov.h"

namespace pellucine {

// The Kolmogorov-Smirnov statistic D = sup |F_n(x) - F(x)| of samples sorted in
// increasing order, none NaN; NaN when there are none.
double ksStatistic(std::span<const double> sorted, const TargetDistribution& target);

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

// The statistics of sorted samples, none NaN, in one pass over their F(x) and 1 - F(x):
// D, the counts over the equal-probability bins and A^2 (as the functions above and below
// define them); Kuiper's V = D+ + D-, Cramer-von Mises W^2 = 1/(12n) + sum (F(x_i) -
// (2i - 1)/(2n))^2 and Watson's U^2 = W^2 - n (mean F(x) - 1/2)^2. NaN without samples.
// outside counts the samples below or above the target's support, which no sample of it
// can be.
struct GoodnessOfFit {
    double ksStatistic;
    EqualProbabilityBins bins;
    double andersonDarling;
    double kuiper = std::numeric_limits<double>::quiet_NaN();
    double cramerVonMises = std::numeric_limits<double>::quiet_NaN();
    double watson = std::numeric_limits<double>::quiet_NaN();
    std::uint64_t outside = 0;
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
// target: infinite when a sample lies outside the target's support; NaN when there are
// none or a sample sits where F is 0 or 1 within it (an end of a bounded support, or a
// tail beyond a double's reach).
double andersonDarlingStatistic(std::span<const double> sorted, const TargetDistribution& target);

// P(A^2 >= a2) for n samples: exact for one and two samples (a closed form; a quadrature
// over smooth pieces, to a relative 1e-11); from 3 to kEdfTableLargest the simulated table
// (stats/edftable.h); beyond, andersonDarlingMarsagliaPValue. 0 for an infinite A^2.
double andersonDarlingPValue(std::uint64_t n, double a2);

// Marsaglia and Marsaglia's (2004) limiting distribution with their correction for n
// (exact for n 1 and 2), within 3e-3 at n 3, 5e-4 at n 4 and 2e-4 from n 5; in the tail
// beyond p 0.003 the correction takes the share of the limit's exact tail that it takes at
// n 2, within about 1% of the value.
double andersonDarlingMarsagliaPValue(std::uint64_t n, double a2);

// P(A^2 < z) for the limiting distribution by the series of Anderson and Darling (1954),
// each term's integral by quadrature: good to about 1e-15 absolute.
double andersonDarlingLimitSeriesCdf(double z);

// The exact P(A^2 >= a2) for n 1 and 2; NaN for other counts.
double andersonDarlingExactSf(std::uint64_t n, double a2);

// The p-values of Cramer-von Mises W^2, Watson U^2 and Kuiper V for n samples: exact for
// one sample (V = 1 and U^2 = 1/12 always; P(W^2 >= w) = 1 - 2 sqrt(w - 1/12)), for all
// three at two (W^2 by the area of a disk within a triangle) and for V and U^2 at three
// (U^2 by an ellipse's); then the
// simulated table (stats/edftable.h), for V and U^2 at every count, for W^2 up to
// kEdfTableLargest and beyond it cramerVonMisesExpansionPValue.
double cramerVonMisesPValue(std::uint64_t n, double w2);
double watsonPValue(std::uint64_t n, double u2);
double kuiperPValue(std::uint64_t n, double v);

// W^2 by Csorgo and Faraway's (1996) expansion to 1/n of its distribution, as SciPy and R's
// goftest compute it: 1e-4 from n 10.
double cramerVonMisesExpansionPValue(std::uint64_t n, double w2);

// How each p-value above is found for n samples: "exact", "table" or the asymptotic
// formula's name.
std::string_view andersonDarlingMethod(std::uint64_t n);
std::string_view cramerVonMisesMethod(std::uint64_t n);
std::string_view watsonMethod(std::uint64_t n);
std::string_view kuiperMethod(std::uint64_t n);

// The upper tails of the limiting distributions of W^2 and of sqrt(n) V.
double cramerVonMisesLimitSf(double x);
double kuiperLimitSf(double lambda);

// P(|Z| >= |r| sqrt(n)) for a standard normal Z: the two-sided p-value of a lag-1
// serial correlation r of n independent samples, whose sqrt(n) r tends to N(0, 1).
double serialCorrelationPValue(std::uint64_t n, double r);

// A p-value with the word for how it was found.
struct MethodPValue {
    double pValue;
    std::string_view method;
};

// The classical p-values of fit's EDF statistics for its n samples. A sample outside the
// support cannot come from the target, so then each is 0 by the method "impossible".
struct EdfPValues {
    MethodPValue ks;
    MethodPValue andersonDarling;
    MethodPValue kuiper;
    MethodPValue cramerVonMises;
    MethodPValue watson;
};
EdfPValues edfPValues(const GoodnessOfFit& fit, std::uint64_t n);

// The level at which the verdict rejects unless told otherwise.
inline constexpr double kRejectionLevel = 0.01;

// One test's outcome for the verdict; pValue NaN when the test has no value.
struct TestOutcome {
    std::string_view name;
    double pValue;
    std::string_view shownP = {};  // how the verdict says it ("p < 0.001"); "": p = two digits
};

// The verdict: consistent, rejected (by tests or by samples that are not numbers), or
// untested (no samples); the tests that reject; the one-line text.
struct Verdict {
    std::string_view grade;
    std::vector<std::string> rejectedBy;
    std::string text;
};

// The verdict at level alpha: consistent, or which tests reject and with what p-value; tests
// without a value and samples that are not numbers are said too.
Verdict judge(std::uint64_t count, std::uint64_t notNumbers, std::span<const TestOutcome> tests,
              double alpha = kRejectionLevel);

// judge(...).text.
std::string verdict(std::uint64_t count, std::uint64_t notNumbers,
                    std::span<const TestOutcome> tests, double alpha = kRejectionLevel);

}  // namespace pellucine
