#pragma once

#include <cstdint>

namespace pellucine {

// Count, mean and the central moments of a stream of values in constant memory, by
// one-pass updates of the values less the first one, so that a location large beside the
// spread costs no digits: the differences of nearby doubles are exact.
class RunningMoments {
  public:
    void add(double x);

    std::uint64_t count() const { return count_; }
    // NaN when there are no values.
    double mean() const;
    // With the n - 1 divisor; NaN for fewer than two values.
    double variance() const;
    // m3 / m2^(3/2) of the central moments m_k = sum (x - mean)^k / n; NaN when the values
    // are all equal or fewer than two.
    double skewness() const;
    // m4 / m2^2 - 3, the same way.
    double excessKurtosis() const;

  private:
    std::uint64_t count_ = 0;
    double origin_ = 0;  // the first value
    double mean_ = 0;    // of the values less origin_
    double m2_ = 0;      // sums of powers of the deviations from the mean
    double m3_ = 0;
    double m4_ = 0;
};

// The lag-1 serial correlation of a stream: the Pearson correlation of the pairs of
// consecutive values (x1, x2), (x2, x3), ..., in constant memory.
class LagCorrelation {
  public:
    void add(double x);

    // NaN for fewer than three values, or when either member of the pairs is constant.
    double correlation() const;

  private:
    bool started_ = false;
    double origin_ = 0;    // the first value; the pairs are taken less it
    double previous_ = 0;  // less origin_
    std::uint64_t pairs_ = 0;
    double meanX_ = 0;
    double meanY_ = 0;
    double sxx_ = 0;
    double syy_ = 0;
    double sxy_ = 0;
};

}  // namespace pellucine
