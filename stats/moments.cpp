#include "stats/moments.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pellucine {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

void RunningMoments::add(double value) {
    if (count_ == 0) {
        origin_ = std::isfinite(value) ? value : 0;
    }
    const double x = value - origin_;
    const double before = static_cast<double>(count_);
    ++count_;
    const double n = static_cast<double>(count_);
    const double delta = x - mean_;
    const double deltaN = delta / n;
    const double deltaN2 = deltaN * deltaN;
    const double term = delta * deltaN * before;
    mean_ += deltaN;
    m4_ += term * deltaN2 * (n * n - 3 * n + 3) + 6 * deltaN2 * m2_ - 4 * deltaN * m3_;
    m3_ += term * deltaN * (n - 2) - 3 * deltaN * m2_;
    m2_ += term;
}

double RunningMoments::mean() const {
    return count_ == 0 ? kNaN : origin_ + mean_;
}

double RunningMoments::variance() const {
    return count_ < 2 ? kNaN : m2_ / static_cast<double>(count_ - 1);
}

double RunningMoments::skewness() const {
    if (count_ < 2 || !(m2_ > 0)) {
        return kNaN;
    }
    const double n = static_cast<double>(count_);
    return std::sqrt(n) * m3_ / std::pow(m2_, 1.5);
}

double RunningMoments::excessKurtosis() const {
    if (count_ < 2 || !(m2_ > 0)) {
        return kNaN;
    }
    const double n = static_cast<double>(count_);
    return n * m4_ / (m2_ * m2_) - 3;
}

void LagCorrelation::add(double value) {
    if (!started_) {
        started_ = true;
        origin_ = std::isfinite(value) ? value : 0;
        previous_ = value - origin_;
        return;
    }
    const double x = value - origin_;
    ++pairs_;
    const double n = static_cast<double>(pairs_);
    const double dx = previous_ - meanX_;
    const double dy = x - meanY_;
    meanX_ += dx / n;
    meanY_ += dy / n;
    sxx_ += dx * (previous_ - meanX_);
    syy_ += dy * (x - meanY_);
    sxy_ += dx * (x - meanY_);
    previous_ = x;
}

double LagCorrelation::correlation() const {
    if (pairs_ < 2 || !(sxx_ > 0) || !(syy_ > 0)) {
        return kNaN;
    }
    // Where one member barely varies, rounding in its sum can carry the ratio past 1.
    return std::clamp(sxy_ / std::sqrt(sxx_ * syy_), -1.0, 1.0);
}

}  // namespace pellucine
