/*
 * Estimates the free parameters of the families by maximum likelihood and derives their standard
 * errors from the information matrix. fitFamily checks the samples against the bounds or shift
 * already in p, moves them to the family's natural scale where needed and hands them to a closed
 * form, a root finder or a Newton search. Given parameters must be in p beforehand, since the fits
 * read them from there and write the free ones beside them. familyStandardErrors runs afterwards
 * on the finished estimate: it fills an information matrix, picks the free indices and inverts
 * that block. Both need non-empty samples, and the order statistics rely on them being sorted.
 */
#include "stats/familyfit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/trigamma.hpp>

#include "stats/roots.h"

namespace pellucine {

namespace {

using Kind = DistributionKind;
namespace bm = boost::math;

// Digamma and trigamma with NaN for arguments they do not take, never an exception.
using Quiet = bm::policies::policy<bm::policies::domain_error<bm::policies::ignore_error>,
                                   bm::policies::pole_error<bm::policies::ignore_error>,
                                   bm::policies::overflow_error<bm::policies::ignore_error>,
                                   bm::policies::evaluation_error<bm::policies::ignore_error>>;

// The quiet policy lets a bad argument come back as NaN, which fails the ordered comparisons in
// the searches below instead of throwing through them.
double digamma(double x) {
    return bm::digamma(x, Quiet());
}

double trigamma(double x) {
    return bm::trigamma(x, Quiet());
}

// Sums distances from the first sample rather than the samples themselves, so a large common
// offset costs no digits: 1e9 + 1, 1e9 + 2 and 1e9 + 3 add up 0 + 1 + 2 and give 1e9 + 2. The
// samples must not be empty, as the first one is read unconditionally.
double meanOf(std::span<const double> x) {
    const double origin = x.front();
    double sum = 0;
    for (const double v : x) {
        sum += v - origin;
    }
    return origin + sum / static_cast<double>(x.size());
}

// A symmetric matrix of up to four parameters.
using Matrix = std::array<std::array<double, kMostParameters>, kMostParameters>;

// The inverse of the block of m over the indices in free, by Gauss-Jordan elimination with
// the block written back in place; false where the block is not positive definite.
bool invertBlock(Matrix& m, const std::vector<std::size_t>& free) {
    // Works on a k by 2k copy, the block on the left and the identity on the right, so m is
    // untouched when the elimination gives up.
    const std::size_t k = free.size();
    std::vector<std::vector<double>> a(k, std::vector<double>(2 * k, 0));
    for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t j = 0; j < k; ++j) {
            a[i][j] = m[free[i]][free[j]];
        }
        a[i][k + i] = 1;
    }
    for (std::size_t c = 0; c < k; ++c) {
        // Positive pivots down the diagonal without exchanges: the block is positive definite.
        if (!(a[c][c] > 0) || !std::isfinite(a[c][c])) {
            // For {{1, 2}, {2, 1}} the second pivot is 1 - 2 * 2 = -3 and the block is refused;
            // {{2, 1}, {1, 2}} has pivots 2 and 1.5 and passes.
            return false;
        }
        const double pivot = a[c][c];
        for (double& v : a[c]) {
            v /= pivot;
        }
        // Clears the column above the pivot as well as below it, so the left half ends as the
        // identity and the right half as the inverse, with no back substitution.
        for (std::size_t r = 0; r < k; ++r) {
            if (r != c) {
                const double factor = a[r][c];
                for (std::size_t j = 0; j < 2 * k; ++j) {
                    a[r][j] -= factor * a[c][j];
                }
            }
        }
    }
    // Entries of m outside the free rows and columns keep their old values and are not part of the
    // inverse.
    for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t j = 0; j < k; ++j) {
            m[free[i]][free[j]] = a[i][k + j];
        }
    }
    return true;
}

// The standard errors from the information matrix over the free indices.
std::array<std::optional<double>, kMostParameters> errorsFromInformation(
    Matrix information, const std::vector<std::size_t>& free) {
    // The matrix comes in by value, so the inversion spoils just this copy. Inverting over the
    // free indices alone treats the given parameters as known, and they add nothing to the errors
    // of the others. A block that cannot be inverted leaves every error empty.
    std::array<std::optional<double>, kMostParameters> errors;
    if (free.empty() || !invertBlock(information, free)) {
        return errors;
    }
    for (const std::size_t i : free) {
        // The diagonal of the inverse holds the variances: an uncoupled information of 25 gives
        // 0.04 and an error of 0.2.
        if (information[i][i] > 0 && std::isfinite(information[i][i])) {
            errors[i] = std::sqrt(information[i][i]);
        }
    }
    return errors;
}

// ---- Location-scale families: log density h(z) of the standard member, up to a constant,
// and its first two derivatives.

struct LogDensity {
    double h;
    double d1;
    double d2;
};

// Only Student's t reads df; the callers pass 0 for the other kinds. Any kind without a case of
// its own is treated as a t, so a new location-scale family needs its case here.
LogDensity standardLogDensity(Kind kind, double z, double df) {
    switch (kind) {
        case Kind::Logistic: {
            const double t = std::tanh(z / 2);
            const double a = std::fabs(z);
            // The density is even in z, so working with |z| keeps the exponential at most 1: z =
            // -800 gives -800, where exp(800) would overflow.
            return {-a - 2 * std::log1p(std::exp(-a)), -t, -0.5 * (1 - t * t)};
        }
        case Kind::Gumbel: {
            const double e = std::exp(-z);
            return {-z - e, -1 + e, -e};
        }
        case Kind::Cauchy: {
            const double q = 1 + z * z;
            // The second derivative turns positive for |z| > 1 (0.24 at z = 2), so the
            // log-likelihood is not concave and the Newton search needs its gradient step for far
            // samples. The t does the same where z^2 exceeds df.
            return {-std::log1p(z * z), -2 * z / q, -2 * (1 - z * z) / (q * q)};
        }
        default:
            break;
    }
    // Student's t with df degrees of freedom.
    const double q = df + z * z;
    // The terms dropped here depend on df, so these values may be compared only at the same df;
    // tDfSlope brings the missing part back.
    return {-(df + 1) / 2 * std::log1p(z * z / df), -(df + 1) * z / q,
            -(df + 1) * (df - z * z) / (q * q)};
}

// The log-likelihood of location and scale (without the constants), its gradient and its
// Hessian.
struct LocationScaleTerms {
    double value = 0;
    std::array<double, 2> gradient{};
    std::array<std::array<double, 2>, 2> hessian{};
};

LocationScaleTerms locationScaleTerms(Kind kind, std::span<const double> x, double location,
                                      double scale, double df) {
    LocationScaleTerms t;
    double s1 = 0;   // sum h'
    double sz1 = 0;  // sum z h'
    double s2 = 0;   // sum h''
    double sz2 = 0;  // sum z h''
    double szz = 0;  // sum z^2 h''
    for (const double v : x) {
        const double z = (v - location) / scale;
        const LogDensity d = standardLogDensity(kind, z, df);
        t.value += d.h;
        s1 += d.d1;
        sz1 += z * d.d1;
        s2 += d.d2;
        sz2 += z * d.d2;
        szz += z * z * d.d2;
    }
    const double n = static_cast<double>(x.size());
    // Each sample's density carries a factor 1 / scale, hence the n log(scale). The derivatives
    // below follow from dz/dlocation = -1 / scale and dz/dscale = -z / scale. The scale must be
    // positive.
    t.value -= n * std::log(scale);
    t.gradient = {-s1 / scale, (-n - sz1) / scale};
    const double ss = scale * scale;
    t.hessian[0][0] = s2 / ss;
    t.hessian[0][1] = (s1 + sz2) / ss;
    t.hessian[1][0] = t.hessian[0][1];
    t.hessian[1][1] = (n + 2 * sz1 + szz) / ss;
    return t;
}

// Newton's method with a line search on the free ones of location and scale (free[0],
// free[1]), from where they are; a gradient step where the Hessian is not negative definite.
bool newtonLocationScale(Kind kind, std::span<const double> x, double& location, double& scale,
                         double df, std::array<bool, 2> free) {
    constexpr int kMostSteps = 500;
    LocationScaleTerms t = locationScaleTerms(kind, x, location, scale, df);
    for (int step = 0; step < kMostSteps; ++step) {
        std::array<double, 2> g = t.gradient;
        auto h = t.hessian;
        for (std::size_t i = 0; i < 2; ++i) {
            // A given parameter gets a zero gradient, no coupling and a curvature of -1. Its
            // Newton step is then exactly zero, and the definiteness test below depends on the
            // free one alone. With both given the first step has size 0 and the search returns at
            // once.
            if (!free[i]) {
                g[i] = 0;
                h[i][0] = h[0][i] = 0;
                h[i][1] = h[1][i] = 0;
                h[i][i] = -1;
            }
        }
        std::array<double, 2> delta{};
        const double det = h[0][0] * h[1][1] - h[0][1] * h[1][0];
        // These two signs are the test for a negative definite 2 by 2 matrix. A NaN in either
        // fails it.
        const bool newton = h[0][0] < 0 && det > 0;
        if (newton) {
            delta = {-(h[1][1] * g[0] - h[0][1] * g[1]) / det,
                     -(-h[1][0] * g[0] + h[0][0] * g[1]) / det};
        } else {
            // Steepest ascent, a step of about the scale.
            const double norm = std::hypot(g[0], g[1]);
            if (norm == 0) {
                return true;
            }
            delta = {g[0] / norm * scale * 0.5, g[1] / norm * scale * 0.5};
        }
        // The step is measured relative to the parameters. The scale is added to the location's
        // size so that a location at or near 0 does not make a tiny step look large.
        const double size = std::max(std::fabs(delta[0]) / (std::fabs(location) + scale),
                                     std::fabs(delta[1]) / scale);
        if (newton && size <= 1e-6) {
            // Close to the root the likelihood's rounding hides its rise: Newton's steps are
            // taken whole, and one this small leaves an error near its square.
            location += delta[0];
            scale += delta[1];
            t = locationScaleTerms(kind, x, location, scale, df);
            if (size <= 1e-10) {
                return std::isfinite(t.value) && scale > 0;
            }
            continue;
        }
        double factor = 1;
        bool moved = false;
        // Halves the step until the scale stays positive and the likelihood does not fall. From
        // scale 2 with a step of -5 the factors 1 and 0.5 give -3 and -0.5 and are skipped, and
        // 0.25 gives 0.75, the first to be evaluated. A NaN likelihood fails the comparison and is
        // halved away too.
        for (int halving = 0; halving < 60; ++halving, factor /= 2) {
            const double nextLocation = location + factor * delta[0];
            const double nextScale = scale + factor * delta[1];
            if (!(nextScale > 0)) {
                continue;
            }
            const LocationScaleTerms next =
                locationScaleTerms(kind, x, nextLocation, nextScale, df);
            if (next.value >= t.value) {
                moved = nextLocation != location || nextScale != scale;
                location = nextLocation;
                scale = nextScale;
                t = next;
                break;
            }
        }
        // No step length changed the point without lowering the likelihood, so the current point
        // is taken as the maximum.
        if (!moved) {
            return std::isfinite(t.value);
        }
    }
    return std::isfinite(t.value);
}

// Location and scale to start from: the median and the interquartile range matched with
// the standard member's.
void startLocationScale(Kind kind, std::span<const double> x, double df, double& location,
                        double& scale, std::array<bool, 2> free) {
    const TargetDistribution standard = TargetDistribution::of(kind, {0, 1, df, 0});
    // Linear interpolation between order statistics at position p (n - 1). For 2, 3, 5, 6 the
    // quartiles sit at positions 0.75 and 2.25, giving 2.75 and 5.25 and a range of 2.5.
    const auto at = [&x](double p) {
        const double position = p * static_cast<double>(x.size() - 1);
        const auto below = static_cast<std::size_t>(position);
        const std::size_t above = std::min(below + 1, x.size() - 1);
        return x[below] + (position - static_cast<double>(below)) * (x[above] - x[below]);
    };
    const double spread = standard.quantile(0.75) - standard.quantile(0.25);
    double range = at(0.75) - at(0.25);
    // Ties in the middle can make the interquartile range 0, and a zero scale would break the
    // search. The full range over n stands in: 1, 5, 5, 5, 9 gives 8 / 5 = 1.6, positive as long
    // as two samples differ.
    if (!(range > 0)) {
        range = (x.back() - x.front()) / static_cast<double>(x.size());
    }
    if (free[1]) {
        scale = range / spread;
    }
    // Must follow the scale, which it uses, whether just set or given. The shift matters for the
    // Gumbel, whose median is not 0.
    if (free[0]) {
        location = at(0.5) - scale * standard.quantile(0.5);
    }
}

// The slope of the t's log-likelihood in its degrees of freedom.
double tDfSlope(std::span<const double> x, double location, double scale, double df) {
    double sum = 0;
    for (const double v : x) {
        const double z = (v - location) / scale;
        const double zz = z * z;
        sum += -0.5 * std::log1p(zz / df) + (df + 1) / 2 * zz / (df * (df + zz));
    }
    const double n = static_cast<double>(x.size());
    // The derivative of the normalizing constant, once for each sample. The whole is the slope
    // with location and scale held fixed; at their own maximum for this df it is also the slope of
    // the likelihood maximized over them, which lets fitT search in df alone.
    return sum + n * (0.5 * digamma((df + 1) / 2) - 0.5 * digamma(df / 2) - 0.5 / df);
}

// The degrees of freedom a t takes at least and at most while estimated.
constexpr double kLeastDf = 1.0 / 64;
constexpr double kMostDf = 1e6;

bool fitT(std::span<const double> x, const ParameterChoice& choice, ParameterValues& p,
          std::string& reason) {
    const std::array<bool, 2> free{!choice[0], !choice[1]};
    if (choice[2]) {
        startLocationScale(Kind::StudentT, x, p[2], p[0], p[1], free);
        if (!newtonLocationScale(Kind::StudentT, x, p[0], p[1], p[2], free)) {
            reason = "the t's location and scale have no maximum-likelihood value";
            return false;
        }
        return true;
    }
    // Each step of the degrees of freedom starts the location and scale from the last ones.
    double location = p[0];
    // Location and scale are worked on as copies, and p receives them only after the last fit
    // succeeds.
    double scale = p[1];
    startLocationScale(Kind::StudentT, x, 1, location, scale, free);
    bool failed = false;
    auto fitAt = [&](double df) {
        // The fit stands before the || so that it runs even after an earlier failure, while the
        // flag, once set, stays set.
        failed = !newtonLocationScale(Kind::StudentT, x, location, scale, df, free) || failed;
    };
    // Each call also moves location and scale to the fit for that df. Searching in the logarithm
    // keeps df positive and makes the steps proportional.
    auto slope = [&](double logDf) {
        const double df = std::exp(logDf);
        fitAt(df);
        return tDfSlope(x, location, scale, df);
    };
    // The bracket starts where degrees of freedom usually lie and widens, by factors of 4,
    // only as far as the slope asks.
    double low = std::log(0.5);
    double high = std::log(50.0);
    double atLow = slope(low);
    // Steps down from 0.5 through 0.125 and 0.03125 to the limit 1 / 64 until the slope is
    // positive. The old low end becomes the high one, so the bracket stays narrow.
    while (!failed && !(atLow > 0) && low > std::log(kLeastDf)) {
        high = low;
        low = std::max(std::log(kLeastDf), low - std::log(4.0));
        atLow = slope(low);
    }
    double atHigh = atLow > 0 ? slope(high) : atLow;
    // Steps up through 50, 200, 800 and so on while the likelihood still rises with df.
    while (!failed && atLow > 0 && !(atHigh < 0) && high < std::log(kMostDf)) {
        low = high;
        atLow = atHigh;
        high = std::min(std::log(kMostDf), high + std::log(4.0));
        atHigh = slope(high);
    }
    // A maximum needs the slope to go from positive to negative across the bracket. A slope still
    // not negative at the upper limit is the case reported as looking normal.
    if (failed || !(atLow > 0 && atHigh < 0)) {
        reason = !failed && atHigh >= 0
                     ? "the t's degrees of freedom grow without bound: the samples look normal"
                     : "the t's degrees of freedom have no maximum-likelihood value";
        return false;
    }
    std::uintmax_t iterations = 200;
    const auto [a, b] = bm::tools::toms748_solve(slope, low, high, atLow, atHigh,
                                                 bm::tools::eps_tolerance<double>(50), iterations);
    p[2] = std::exp(0.5 * (a + b));
    // The solver's last evaluation need not have been at the midpoint taken as the answer, so
    // location and scale are fitted once more at exactly this df.
    fitAt(p[2]);
    if (failed) {
        reason = "the t's location and scale have no maximum-likelihood value";
        return false;
    }
    p[0] = location;
    p[1] = scale;
    return true;
}

bool fitLocationScale(Kind kind, std::span<const double> x, const ParameterChoice& choice,
                      ParameterValues& p, std::string& reason) {
    if (kind == Kind::StudentT) {
        return fitT(x, choice, p, reason);
    }
    // The Laplace has a closed form: the median, then the mean distance from it or from the given
    // location. For 2, 3, 5, 6 that is 4 and 6 / 4 = 1.5. The median is read by index and needs
    // sorted samples.
    if (kind == Kind::Laplace) {
        const std::size_t n = x.size();
        if (!choice[0]) {
            p[0] = n % 2 == 1 ? x[n / 2] : x[n / 2 - 1] + (x[n / 2] - x[n / 2 - 1]) / 2;
        }
        if (!choice[1]) {
            double sum = 0;
            for (const double v : x) {
                sum += std::fabs(v - p[0]);
            }
            p[1] = sum / static_cast<double>(n);
        }
        return true;
    }
    const std::array<bool, 2> free{!choice[0], !choice[1]};
    startLocationScale(kind, x, 0, p[0], p[1], free);
    if (!newtonLocationScale(kind, x, p[0], p[1], 0, free)) {
        reason = "the location and scale have no maximum-likelihood value for these samples";
        return false;
    }
    return true;
}

// ---- Families with a fixed lower bound or shift.

bool fitGamma(std::span<const double> y, const ParameterChoice& choice, ParameterValues& p,
              std::string& reason) {
    const double n = static_cast<double>(y.size());
    const double m = meanOf(y);
    double meanLog = 0;
    for (const double v : y) {
        meanLog += std::log(v) / n;
    }
    if (!choice[2] && !choice[1]) {
        // Putting scale = mean / shape into the likelihood leaves one equation in the shape. The
        // log of the mean exceeds the mean of the logs unless all samples are equal, and then no
        // finite shape is best. For 1, 2, 3 s is about 0.0959 and k0 about 5.37.
        const double s = std::log(m) - meanLog;
        if (!(s > 0)) {
            reason = "the gamma shape has no maximum-likelihood value for these samples";
            return false;
        }
        // Minka's approximation brackets the root of ln k - digamma(k) = s.
        const double k0 = (3 - s + std::sqrt((s - 3) * (s - 3) + 24 * s)) / (12 * s);
        const auto root =
            positiveRoot([s](double k) { return std::log(k) - digamma(k) - s; }, k0 / 2, k0 * 2);
        if (!root) {
            reason = "the gamma shape has no maximum-likelihood value for these samples";
            return false;
        }
        p[2] = *root;
    } else if (!choice[2]) {
        // With the scale given, the shape solves digamma(k) = mean log(y / scale). Digamma
        // increases through all real values for positive k, so there is exactly one root.
        const double target = meanLog - std::log(p[1]);
        const auto root =
            positiveRoot([target](double k) { return digamma(k) - target; }, 0.5, 2.0);
        if (!root) {
            reason = "the gamma shape has no maximum-likelihood value for this scale";
            return false;
        }
        p[2] = *root;
    }
    // For a given or just fitted shape the best scale is mean / shape, so this has to come after
    // the shape.
    if (!choice[1]) {
        p[1] = m / p[2];
    }
    return true;
}

bool fitBeta(std::span<const double> u, const ParameterChoice& choice, ParameterValues& p,
             std::string& reason) {
    // The samples must lie strictly between 0 and 1, or a logarithm below is infinite. The fit
    // needs the data only through these two mean logs, apart from the starting point.
    const double n = static_cast<double>(u.size());
    double g1 = 0;
    double g2 = 0;
    for (const double v : u) {
        g1 += std::log(v) / n;
        g2 += std::log1p(-v) / n;
    }
    const auto fail = [&reason] {
        reason = "the beta shapes have no maximum-likelihood value for these samples";
        return false;
    };
    if (choice[2] && choice[3]) {
        return true;
    }
    if (choice[2] || choice[3]) {
        // One shape given: its partner's equation is monotone in the free one.
        const std::size_t k = choice[2] ? 3 : 2;
        // The two shapes swap roles when u becomes 1 - u, so one equation serves both, with the
        // mean log that belongs to the free shape. Its left side rises from minus infinity towards
        // 0 and g is negative, so a root exists.
        const double other = choice[2] ? p[2] : p[3];
        const double g = choice[2] ? g2 : g1;
        const auto root = positiveRoot(
            [other, g](double a) { return digamma(a) - digamma(a + other) - g; }, 0.5, 2.0);
        if (!root) {
            return fail();
        }
        p[k] = *root;
        return true;
    }
    // Both free: Newton's method on the concave log-likelihood from the moments' estimates.
    const double m = meanOf(u);
    double v = 0;
    for (const double x : u) {
        v += (x - m) * (x - m) / n;
    }
    // Matching mean and variance gives a + b = m (1 - m) / v - 1. With m = 0.5 and v = 0.05 that
    // is 4, and both shapes start at 2. Where the moments give no positive sum, both start at 1.
    const double common = v > 0 ? m * (1 - m) / v - 1 : 0;
    double a = common > 0 ? m * common : 1;
    double b = common > 0 ? (1 - m) * common : 1;
    const auto logLikelihood = [g1, g2](double a0, double b0) {
        return (a0 - 1) * g1 + (b0 - 1) * g2 -
               (std::lgamma(a0) + std::lgamma(b0) - std::lgamma(a0 + b0));
    };
    double value = logLikelihood(a, b);
    for (int step = 0; step < 500; ++step) {
        const double f1 = digamma(a) - digamma(a + b) - g1;
        const double f2 = digamma(b) - digamma(a + b) - g2;
        const double tab = trigamma(a + b);
        const double j11 = trigamma(a) - tab;
        const double j22 = trigamma(b) - tab;
        const double j12 = -tab;
        // The j terms are the negated second derivatives per sample, so a positive determinant
        // goes with a concave likelihood. NaN fails the test as well.
        const double det = j11 * j22 - j12 * j12;
        if (!(det > 0)) {
            return fail();
        }
        const double da = -(j22 * f1 - j12 * f2) / det;
        const double db = -(-j12 * f1 + j11 * f2) / det;
        double factor = 1;
        bool moved = false;
        for (int halving = 0; halving < 60; ++halving, factor /= 2) {
            const double na = a + factor * da;
            const double nb = b + factor * db;
            if (!(na > 0 && nb > 0)) {
                continue;
            }
            const double next = logLikelihood(na, nb);
            if (next >= value) {
                moved = na != a || nb != b;
                a = na;
                b = nb;
                value = next;
                break;
            }
        }
        // The break above skips the halving, so factor is still the one of the accepted step, and
        // the test measures the move really made.
        if (!moved ||
            (std::fabs(factor * da) <= 1e-15 * a && std::fabs(factor * db) <= 1e-15 * b)) {
            break;
        }
    }
    if (!(std::isfinite(a) && std::isfinite(b))) {
        return fail();
    }
    p[2] = a;
    p[3] = b;
    return true;
}

}  // namespace

// A kind not listed here counts as true, including one added to the enumeration later.
bool isInvertedFamily(DistributionKind kind) {
    switch (kind) {
        case Kind::Uniform:
        case Kind::Exponential:
        case Kind::Triangular:
        case Kind::Weibull:
        case Kind::Normal:
            return false;
        default:
            break;
    }
    return true;
}

bool fitFamily(DistributionKind kind, const ParameterChoice& choice, std::span<const double> sorted,
               ParameterValues& p, std::string& reason) {
    const double n = static_cast<double>(sorted.size());
    switch (kind) {
        case Kind::Logistic:
        case Kind::Gumbel:
        case Kind::Cauchy:
        case Kind::Laplace:
        case Kind::StudentT:
            return fitLocationScale(kind, sorted, choice, p, reason);
        case Kind::Beta: {
            // The comparison is strict because a sample on a bound would map to 0 or 1 and make a
            // mean log infinite. The bounds are read from p and not changed here.
            if (!(sorted.front() > p[0] && sorted.back() < p[1])) {
                reason =
                    "a sample lies at or outside the beta's bounds, where its likelihood has "
                    "no maximum";
                return false;
            }
            std::vector<double> u;
            u.reserve(sorted.size());
            for (const double v : sorted) {
                u.push_back((v - p[0]) / (p[1] - p[0]));
            }
            return fitBeta(u, choice, p, reason);
        }
        case Kind::Pareto: {
            // Unlike the shifted families, a sample may equal the bound: it adds log(1) = 0 to the
            // sum. For bound 1 and samples 2, 4, 8 the sum is log(64) and the shape 3 / 4.159,
            // about 0.72.
            if (!(p[0] > 0) || sorted.front() < p[0]) {
                reason = "a sample lies below the Pareto's scale, its lower bound";
                return false;
            }
            if (!choice[1]) {
                double sum = 0;
                for (const double v : sorted) {
                    sum += std::log(v / p[0]);
                }
                if (!(sum > 0)) {
                    reason = "every sample lies on the Pareto's lower bound";
                    return false;
                }
                p[1] = n / sum;
            }
            return true;
        }
        default:
            break;
    }
    // Lognormal, gamma and Rayleigh: measured from their shift, which no sample may reach.
    if (!(sorted.front() > p[0])) {
        reason = "a sample lies at or below the given lower bound";
        return false;
    }
    std::vector<double> y;
    y.reserve(sorted.size());
    for (const double v : sorted) {
        y.push_back(v - p[0]);
    }
    if (kind == Kind::Gamma) {
        return fitGamma(y, choice, p, reason);
    }
    if (kind == Kind::Rayleigh) {
        // The scale is the root of half the mean square: distances 3 and 4 give sqrt(25 / 4) =
        // 2.5.
        if (!choice[1]) {
            double squares = 0;
            for (const double v : y) {
                squares += v * v;
            }
            p[1] = std::sqrt(squares / (2 * n));
        }
        return true;
    }
    // Lognormal.
    for (double& v : y) {
        // The logs of lognormal distances are normal, so the rest is a normal fit on y,
        // overwritten in place.
        v = std::log(v);
    }
    if (!choice[1]) {
        p[1] = meanOf(y);
    }
    // The spread is taken about p[1], given or just fitted, and so must come second. The divisor
    // is n, as maximum likelihood has it.
    if (!choice[2]) {
        double squares = 0;
        for (const double v : y) {
            squares += (v - p[1]) * (v - p[1]);
        }
        p[2] = std::sqrt(squares / n);
    }
    return true;
}

std::array<std::optional<double>, kMostParameters> familyStandardErrors(
    DistributionKind kind, const ParameterChoice& choice, const ParameterValues& p,
    std::span<const double> sorted) {
    const double n = static_cast<double>(sorted.size());
    Matrix information{};
    std::vector<std::size_t> free;
    // Each case names the parameters that may have an error; of these the free ones are kept.
    // Bounds and shifts are not named and stay without one. The matrix may be filled for given
    // parameters too, since the inversion reads only the free block.
    const auto freeOf = [&](std::initializer_list<std::size_t> indices) {
        for (const std::size_t i : indices) {
            if (!choice[i]) {
                free.push_back(i);
            }
        }
    };
    switch (kind) {
        case Kind::Lognormal:
            freeOf({1, 2});
            information[1][1] = n / (p[2] * p[2]);
            information[2][2] = 2 * n / (p[2] * p[2]);
            break;
        case Kind::Rayleigh:
            freeOf({1});
            information[1][1] = 4 * n / (p[1] * p[1]);
            break;
        case Kind::Pareto:
            freeOf({1});
            information[1][1] = n / (p[1] * p[1]);
            break;
        case Kind::Laplace:
            freeOf({0, 1});
            // This is the expected information: the log density is straight on both sides of its
            // peak, so its second derivative in the location would give 0.
            information[0][0] = n / (p[1] * p[1]);
            information[1][1] = n / (p[1] * p[1]);
            break;
        case Kind::Gamma: {
            freeOf({1, 2});
            double sum = 0;
            for (const double v : sorted) {
                sum += v - p[0];
            }
            const double scale = p[1];
            const double shape = p[2];
            information[2][2] = n * trigamma(shape);
            information[1][2] = information[2][1] = n / scale;
            // The negated second derivative in the scale at the actual samples. Where the scale
            // was fitted, sum = n shape scale and this reduces to n shape / scale^2.
            information[1][1] = -n * shape / (scale * scale) + 2 * sum / (scale * scale * scale);
            break;
        }
        case Kind::Beta: {
            freeOf({2, 3});
            const double tab = trigamma(p[2] + p[3]);
            information[2][2] = n * (trigamma(p[2]) - tab);
            information[3][3] = n * (trigamma(p[3]) - tab);
            information[2][3] = information[3][2] = -n * tab;
            break;
        }
        case Kind::Logistic:
        case Kind::Gumbel:
        case Kind::Cauchy: {
            freeOf({0, 1});
            const LocationScaleTerms t = locationScaleTerms(kind, sorted, p[0], p[1], 0);
            for (std::size_t i = 0; i < 2; ++i) {
                for (std::size_t j = 0; j < 2; ++j) {
                    information[i][j] = -t.hessian[i][j];
                }
            }
            break;
        }
        case Kind::StudentT: {
            freeOf({0, 1, 2});
            // The gradient is exact; its derivatives by central differences.
            const auto gradient = [&sorted](const ParameterValues& q) {
                const LocationScaleTerms t =
                    locationScaleTerms(Kind::StudentT, sorted, q[0], q[1], q[2]);
                return std::array<double, 3>{t.gradient[0], t.gradient[1],
                                             tDfSlope(sorted, q[0], q[1], q[2])};
            };
            // The location's step is tied to the scale because the location may be 0. The other
            // two steps are small fractions of their own parameter, so scale and df stay positive.
            const std::array<double, 3> steps{1e-5 * p[1], 1e-5 * p[1], 1e-5 * p[2]};
            for (std::size_t j = 0; j < 3; ++j) {
                ParameterValues up = p;
                ParameterValues down = p;
                up[j] += steps[j];
                down[j] -= steps[j];
                const std::array<double, 3> gu = gradient(up);
                const std::array<double, 3> gd = gradient(down);
                for (std::size_t i = 0; i < 3; ++i) {
                    // Each difference goes in half at [i][j] and half at [j][i], so the matrix is
                    // exactly symmetric: off the diagonal the two estimates are averaged, on it
                    // the halves add up to the whole. Subtracting turns the Hessian into the
                    // information.
                    information[i][j] -= (gu[i] - gd[i]) / (2 * steps[j]) / 2;
                    information[j][i] -= (gu[i] - gd[i]) / (2 * steps[j]) / 2;
                }
            }
            break;
        }
        // Other kinds leave free empty, and the result then holds no errors at all.
        default:
            break;
    }
    return errorsFromInformation(information, free);
}

}  // namespace pellucine
