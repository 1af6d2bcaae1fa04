#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <boost/math/quadrature/tanh_sinh.hpp>
#include <boost/math/special_functions/bessel.hpp>
#include <boost/math/tools/roots.hpp>

#include "stats/edftable.h"
#include "stats/goodness.h"

namespace pellucine {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The root of an increasing f on [low, high], where f(low) < 0 < f(high).
template <class F>
double increasingRoot(F f, double low, double high) {
    std::uintmax_t iterations = 200;
    const auto [a, b] = boost::math::tools::toms748_solve(
        f, low, high, boost::math::tools::eps_tolerance<double>(52), iterations);
    return 0.5 * (a + b);
}

// P(A^2 >= a) for two samples: twice the area of the ordered pairs u1 < u2 of the unit
// square where A^2 = -2 - (h(u1) + g(u2)) / 2 reaches a, with h(u) = ln u + 3 ln(1 - u) and
// g(u) = 3 ln u + ln(1 - u). For each u1 the u2 that do lie outside the interval around 3/4
// where g(u2) exceeds C - h(u1), C = -2 (a + 2). Where that bound is at least g's peak
// (u1 outside (p1, p2) around 1/4) every u2 does; inside, the measure bends where the
// interval's ends pass u1, at u1 (1 - u1) = e^(C/4). Each smooth piece is integrated on
// its own, the ends found in logarithms so that the far tail keeps its digits.
double andersonDarlingTwoSf(double a) {
    const double peak = 3 * std::log(0.75) + std::log(0.25);  // of g, at 3/4; h's at 1/4
    const double c = -2 * (a + 2);
    const double level = c - peak;  // h(u1) below it: every u2 counts
    if (level >= peak) {
        return 1;
    }
    const double p1 = std::exp(
        increasingRoot([level](double t) { return t + 3 * std::log1p(-std::exp(t)) - level; },
                       level - 1, std::log(0.25)));
    const double q2 = std::exp(increasingRoot(
        [level](double s) { return std::log1p(-std::exp(s)) + 3 * s - level; }, level / 3 - 1,
        std::log(0.75)));  // 1 - p2
    auto measure = [c, peak](double u1) {
        const double bound = c - std::log(u1) - 3 * std::log1p(-u1);
        if (bound >= peak) {
            return 1 - u1;
        }
        const double lowLog =
            increasingRoot([bound](double t) { return 3 * t + std::log1p(-std::exp(t)) - bound; },
                           bound / 3 - 1, std::log(0.75));
        const double highLog =
            increasingRoot([bound](double s) { return s + 3 * std::log1p(-std::exp(s)) - bound; },
                           bound - 1, std::log(0.25));
        return std::max(0.0, std::exp(lowLog) - u1) + std::min(std::exp(highLog), 1 - u1);
    };
    // The outer parts, where the measure is 1 - u1, in closed form.
    double area = p1 - p1 * p1 / 2 + q2 * q2 / 2;
    std::vector<double> cuts{p1, 1 - q2};
    const double w = std::exp(c / 4);
    if (4 * w < 1) {
        const double s1 = 2 * w / (1 + std::sqrt(1 - 4 * w));
        for (const double cut : {s1, 1 - s1}) {
            if (cut > p1 && cut < 1 - q2) {
                cuts.push_back(cut);
            }
        }
    }
    std::sort(cuts.begin(), cuts.end());
    boost::math::quadrature::tanh_sinh<double> integrator;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        if (cuts[i + 1] > cuts[i]) {
            area += integrator.integrate(measure, cuts[i], cuts[i + 1], 1e-13);
        }
    }
    return std::clamp(2 * area, 0.0, 1.0);
}

struct Point {
    double x;
    double y;
};

double cross(Point a, Point b) {
    return a.x * b.y - a.y * b.x;
}

// The signed area of the triangle (0, p, q) within the disk of radius r about 0: the segment
// split where it crosses the circle, each piece a triangle inside and a sector outside.
double diskTriangleArea(Point p, Point q, double r) {
    const Point d{q.x - p.x, q.y - p.y};
    const double a = d.x * d.x + d.y * d.y;
    const double b = 2 * (p.x * d.x + p.y * d.y);
    const double c = p.x * p.x + p.y * p.y - r * r;
    std::vector<double> cuts{0};
    const double discriminant = b * b - 4 * a * c;
    if (a > 0 && discriminant > 0) {
        const double root = std::sqrt(discriminant);
        for (const double t : {(-b - root) / (2 * a), (-b + root) / (2 * a)}) {
            if (t > 0 && t < 1) {
                cuts.push_back(t);
            }
        }
    }
    cuts.push_back(1);
    double area = 0;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const Point s{p.x + cuts[i] * d.x, p.y + cuts[i] * d.y};
        const Point e{p.x + cuts[i + 1] * d.x, p.y + cuts[i + 1] * d.y};
        const Point m{(s.x + e.x) / 2, (s.y + e.y) / 2};
        area += m.x * m.x + m.y * m.y <= r * r
                    ? cross(s, e) / 2
                    : r * r * std::atan2(cross(s, e), s.x * e.x + s.y * e.y) / 2;
    }
    return area;
}

// The area of the triangle, corners counter-clockwise, within the disk of radius r about 0.
double diskWithinTriangle(const Point (&corners)[3], double r) {
    double area = 0;
    for (int i = 0; i < 3; ++i) {
        area += diskTriangleArea(corners[i], corners[(i + 1) % 3], r);
    }
    return area;
}

// P(W^2 >= w) for two samples u1 < u2 (density 2 on their triangle): W^2 = 1/24 + (u1 -
// 1/4)^2 + (u2 - 3/4)^2, so below w they fill the disk of radius sqrt(w - 1/24) about
// (1/4, 3/4) as far as it lies within the triangle.
double cramerVonMisesTwoSf(double w2) {
    const double r = std::sqrt(std::max(0.0, w2 - 1.0 / 24));
    const Point corners[] = {{-0.25, -0.75}, {0.75, 0.25}, {-0.25, 0.25}};
    return std::clamp(1 - 2 * diskWithinTriangle(corners, r), 0.0, 1.0);
}

// P(U^2 >= u) for three samples. U^2 is the same on every turn of the circle, so take one
// at 0 and the others a < b (density 2): U^2 = 1/36 + (2/3)(x^2 - x y + y^2) with x = a -
// 1/3, y = b - 2/3. The map to ((x - y)/sqrt 2, (x + y)/sqrt 6), of determinant 1/sqrt 3,
// makes that ellipse a disk of radius sqrt(u - 1/36).
double watsonThreeSf(double u2) {
    const double r = std::sqrt(std::max(0.0, u2 - 1.0 / 36));
    Point corners[] = {{0, 0}, {1, 1}, {0, 1}};
    for (Point& p : corners) {
        const double x = p.x - 1.0 / 3;
        const double y = p.y - 2.0 / 3;
        p = {(x - y) / std::sqrt(2.0), (x + y) / std::sqrt(6.0)};
    }
    return std::clamp(1 - 2 * std::sqrt(3.0) * diskWithinTriangle(corners, r), 0.0, 1.0);
}

// P(W^2 <= x) for the limiting distribution of the Cramer-von Mises statistic, by the
// series of Anderson and Darling (1952) in the Bessel function K_1/4.
double cramerVonMisesLimitCdf(double x) {
    if (!(x > 0)) {
        return 0;
    }
    constexpr int kMostTerms = 200;
    const double pi = std::numbers::pi;
    double sum = 0;
    for (int k = 0; k < kMostTerms; ++k) {
        const double y = 4.0 * k + 1;
        const double q = y * y / (16 * x);
        if (q > 700) {
            break;
        }
        const double term = std::exp(std::lgamma(k + 0.5) - std::lgamma(k + 1.0) - q) *
                            std::sqrt(y) * boost::math::cyl_bessel_k(0.25, q);
        sum += term;
        if (term < 1e-17 * sum) {
            break;
        }
    }
    return std::clamp(sum / (pi * std::sqrt(pi * x)), 0.0, 1.0);
}

// Csorgo and Faraway's (1996) first-order term psi_1(x) of the distribution of n W^2, less
// the limit's own V(x)/12, as a sum over k of -A_k(x) / (pi k!), in the Bessel functions
// K_1/4, K_3/4 and K_5/4.
double cramerVonMisesFirstOrder(double x) {
    const double pi = std::numbers::pi;
    const double rootPi = std::sqrt(pi);
    auto bessel = [](double order, double z) { return boost::math::cyl_bessel_k(order, z); };
    // e^-z (y/2)^(3/2) (K_1/4(z) + K_3/4(z)) / sqrt(pi), z = y^2 / 4.
    auto second = [&](double y) {
        const double z = y * y / 4;
        if (z > 700) {
            return 0.0;
        }
        return std::exp(-z) * std::pow(y / 2, 1.5) * (bessel(0.25, z) + bessel(0.75, z)) / rootPi;
    };
    // e^-z (y/2)^(5/2) (2 K_1/4(z) + 3 K_3/4(z) - K_5/4(z)) / sqrt(pi).
    auto third = [&](double y) {
        const double z = y * y / 4;
        if (z > 700) {
            return 0.0;
        }
        return std::exp(-z) * std::pow(y / 2, 2.5) *
               (2 * bessel(0.25, z) + 3 * bessel(0.75, z) - bessel(1.25, z)) / rootPi;
    };
    const double twoRoot = 2 * std::sqrt(x);
    const double y1 = std::pow(x, 0.75);
    const double y2 = std::pow(x, 1.25);
    constexpr int kMostTerms = 200;
    double sum = 0;
    for (int k = 0; k < kMostTerms; ++k) {
        const double m = 2.0 * k + 1;
        const double g = std::tgamma(k + 0.5);
        const double a =
            m * g * second((4.0 * k + 3) / twoRoot) / (9 * y1) +
            g * third((4.0 * k + 1) / twoRoot) / (72 * y2) +
            2 * (m + 2) * std::tgamma(k + 1.5) * third((4.0 * k + 5) / twoRoot) / (12 * y2) +
            7 * m * g * second((4.0 * k + 1) / twoRoot) / (144 * y1) +
            7 * m * g * second((4.0 * k + 5) / twoRoot) / (144 * y1);
        const double term = -a / (pi * std::tgamma(k + 1.0));
        sum += term;
        if (std::fabs(term) < 1e-16 * std::max(1.0, std::fabs(sum))) {
            break;
        }
    }
    return sum;
}

}  // namespace

double andersonDarlingLimitSeriesCdf(double z) {
    if (!(z > 0)) {
        return 0;
    }
    // Anderson and Darling (1954): sqrt(2 pi)/z sum_j a_j (4j+1) e^(-(4j+1)^2 pi^2 / (8z))
    // int_0^inf exp(z / (8 (w^2 + 1)) - (4j+1)^2 pi^2 w^2 / (8z)) dw, with
    // a_j = (-1)^j Gamma(j + 1/2) / (Gamma(1/2) j!).
    const double pi = std::numbers::pi;
    boost::math::quadrature::tanh_sinh<double> integrator;
    constexpr int kMostTerms = 100;
    double sum = 0;
    double coefficient = 1;  // Gamma(j + 1/2) / (Gamma(1/2) j!)
    for (int j = 0; j < kMostTerms; ++j) {
        const double odd = 4.0 * j + 1;
        const double b = odd * odd * pi * pi / (8 * z);
        if (b > 745) {
            break;
        }
        // e^-b folded into the integrand keeps it in range: z/(8(w^2+1)) - b (1 + w^2).
        const double integral = integrator.integrate(
            [z, b](double w) { return std::exp(z / (8 * (w * w + 1)) - b * (1 + w * w)); }, 0.0,
            std::numeric_limits<double>::infinity());
        const double term = (j % 2 == 0 ? 1 : -1) * coefficient * odd * integral;
        sum += term;
        if (std::fabs(term) < 1e-17 * std::fabs(sum)) {
            break;
        }
        coefficient *= (j + 0.5) / (j + 1);
    }
    return std::clamp(std::sqrt(2 * pi) / z * sum, 0.0, 1.0);
}

double andersonDarlingExactSf(std::uint64_t n, double a2) {
    if (std::isnan(a2)) {
        return kNaN;
    }
    if (n == 1) {
        // A^2 = -1 - ln(u (1 - u)) for one sample u, so A^2 >= a where u (1 - u) <= e^-(a+1).
        const double product = std::exp(-(a2 + 1));
        return 4 * product >= 1 ? 1 : -std::expm1(0.5 * std::log1p(-4 * product));
    }
    if (n == 2) {
        return andersonDarlingTwoSf(a2);
    }
    return kNaN;
}

double cramerVonMisesExpansionPValue(std::uint64_t n, double w2) {
    if (n == 0 || std::isnan(w2)) {
        return kNaN;
    }
    const double count = static_cast<double>(n);
    const double below =
        cramerVonMisesLimitCdf(w2) * (1 + 1 / (12 * count)) + cramerVonMisesFirstOrder(w2) / count;
    return std::clamp(1 - below, 0.0, 1.0);
}

double cramerVonMisesPValue(std::uint64_t n, double w2) {
    if (n == 0 || std::isnan(w2)) {
        return kNaN;
    }
    const double count = static_cast<double>(n);
    // W^2 lies in [1/(12n), n/3].
    if (w2 <= 1 / (12 * count)) {
        return 1;
    }
    if (w2 >= count / 3) {
        return 0;
    }
    if (n == 1) {
        // W^2 = 1/12 + (u - 1/2)^2 for one sample u.
        return std::clamp(1 - 2 * std::sqrt(w2 - 1.0 / 12), 0.0, 1.0);
    }
    if (n == 2) {
        return cramerVonMisesTwoSf(w2);
    }
    if (n <= kEdfTableLargest) {
        return cramerVonMisesTablePValue(n, w2, cramerVonMisesExpansionPValue);
    }
    return cramerVonMisesExpansionPValue(n, w2);
}

double watsonPValue(std::uint64_t n, double u2) {
    if (n == 0 || std::isnan(u2)) {
        return kNaN;
    }
    if (n == 1) {
        return 1;  // U^2 = 1/12 whatever the sample
    }
    if (n == 2) {
        // U^2 = 1/24 + (s - 1/2)^2 / 2 for the spacing s of the two, whose density is 2 (1 - s).
        return u2 <= 1.0 / 24 ? 1 : std::clamp(1 - 2 * std::sqrt(2 * (u2 - 1.0 / 24)), 0.0, 1.0);
    }
    if (n == 3) {
        return watsonThreeSf(u2);
    }
    return watsonTablePValue(n, u2);
}

double kuiperLimitSf(double lambda) {
    if (std::isnan(lambda)) {
        return kNaN;
    }
    if (lambda < 0.2) {
        return 1;
    }
    constexpr int kMostTerms = 200;
    double sum = 0;
    for (int k = 1; k <= kMostTerms; ++k) {
        const double k2l2 = static_cast<double>(k) * k * lambda * lambda;
        const double term = (4 * k2l2 - 1) * std::exp(-2 * k2l2);
        sum += term;
        if (std::fabs(term) < 1e-17 * std::fabs(sum) && k2l2 > 1) {
            break;
        }
    }
    return std::clamp(2 * sum, 0.0, 1.0);
}

double kuiperPValue(std::uint64_t n, double v) {
    if (n == 0 || std::isnan(v)) {
        return kNaN;
    }
    if (n == 1) {
        return 1;  // V = 1 whatever the sample
    }
    if (n == 2) {
        // V is the longer of the two arcs between the points on the circle, and the arc
        // from the first to the second is uniform.
        return std::clamp(2 * (1 - v), 0.0, 1.0);
    }
    if (n == 3) {
        // With a point at 0 (V is the same on every turn of the circle), V < v exactly where
        // each of the three arcs lies within (2/3 - v, v); the arcs are uniform on the simplex.
        const double below =
            v <= 2.0 / 3 ? 6 * (v - 1.0 / 3) * (v - 1.0 / 3) : 1 - 3 * (1 - v) * (1 - v);
        return v <= 1.0 / 3 ? 1 : std::clamp(1 - below, 0.0, 1.0);
    }
    return kuiperTablePValue(n, v);
}

double cramerVonMisesLimitSf(double x) {
    return std::isnan(x) ? kNaN : 1 - cramerVonMisesLimitCdf(x);
}

namespace {

// The method of a p-value: exact up to exactUpTo samples, the table up to tableUpTo, the
// asymptotic formula beyond.
std::string_view methodAt(std::uint64_t n, std::uint64_t exactUpTo, std::uint64_t tableUpTo,
                          std::string_view asymptotic) {
    return n <= exactUpTo ? "exact" : n <= tableUpTo ? "table" : asymptotic;
}

constexpr std::uint64_t kEveryCount = std::numeric_limits<std::uint64_t>::max();

}  // namespace

std::string_view andersonDarlingMethod(std::uint64_t n) {
    return methodAt(n, 2, kEdfTableLargest, "Marsaglia");
}

std::string_view cramerVonMisesMethod(std::uint64_t n) {
    return methodAt(n, 2, kEdfTableLargest, "Csorgo-Faraway");
}

std::string_view watsonMethod(std::uint64_t n) {
    return methodAt(n, 3, kEveryCount, "");
}

std::string_view kuiperMethod(std::uint64_t n) {
    return methodAt(n, 3, kEveryCount, "");
}

}  // namespace pellucine
