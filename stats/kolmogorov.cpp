#include "stats/kolmogorov.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace pellucine {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A square matrix of order m, row by row, with a power of ten kept apart so that the
// powers of the Kolmogorov matrix stay in range.
struct ScaledMatrix {
    int order = 0;
    std::vector<double> cells;
    int exponent = 0;
};

ScaledMatrix multiply(const ScaledMatrix& a, const ScaledMatrix& b) {
    const auto m = static_cast<std::size_t>(a.order);
    ScaledMatrix product{a.order, std::vector<double>(m * m, 0.0), a.exponent + b.exponent};
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t k = 0; k < m; ++k) {
            const double aik = a.cells[i * m + k];
            if (aik == 0) {
                continue;  // the matrix and its first powers are nearly half zeros
            }
            for (std::size_t j = 0; j < m; ++j) {
                product.cells[i * m + j] += aik * b.cells[k * m + j];
            }
        }
    }
    return product;
}

constexpr double kScale = 1e140;
constexpr int kScaleExponent = 140;

// h^n, rescaled whenever the middle cell grows past kScale.
ScaledMatrix power(const ScaledMatrix& h, std::uint64_t n) {
    if (n == 1) {
        return h;
    }
    const ScaledMatrix half = power(h, n / 2);
    ScaledMatrix result = multiply(half, half);
    if (n % 2 == 1) {
        result = multiply(h, result);
    }
    const auto m = static_cast<std::size_t>(result.order);
    if (result.cells[(m / 2) * m + m / 2] > kScale) {
        for (double& cell : result.cells) {
            cell /= kScale;
        }
        result.exponent += kScaleExponent;
    }
    return result;
}

// log(n! / n^n): the product for small n, Stirling's series beyond, which avoids the
// cancellation of log n! against n log n.
double logFactorialOverPower(std::uint64_t n) {
    constexpr std::uint64_t kLargestProduct = 140;
    const double count = static_cast<double>(n);
    if (n <= kLargestProduct) {
        double value = 1;
        for (std::uint64_t i = 1; i <= n; ++i) {
            value *= static_cast<double>(i) / count;
        }
        return std::log(value);
    }
    const double r = 1 / count;
    const double r2 = r * r;
    return 0.5 * std::log(2 * std::numbers::pi * count) - count +
           r * (1.0 / 12 - r2 * (1.0 / 360 - r2 * (1.0 / 1260 - r2 / 1680)));
}

}  // namespace

double kolmogorovExactCdf(std::uint64_t n, double d) {
    if (std::isnan(d) || n < 1) {
        return kNaN;
    }
    if (d <= 0) {
        return 0;
    }
    if (d >= 1) {
        return 1;
    }
    const double nd = static_cast<double>(n) * d;
    // nd < n here; callers keep it small, so the floor is a small whole number.
    const int k = static_cast<int>(std::floor(nd)) + 1;
    const int m = 2 * k - 1;
    const double h = k - nd;
    const auto mm = static_cast<std::size_t>(m);
    ScaledMatrix matrix{m, std::vector<double>(mm * mm, 0.0), 0};
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < m; ++j) {
            matrix.cells[i * mm + j] = i - j + 1 < 0 ? 0 : 1;
        }
    }
    for (int i = 0; i < m; ++i) {
        matrix.cells[i * mm] -= std::pow(h, i + 1);
        matrix.cells[(mm - 1) * mm + i] -= std::pow(h, m - i);
    }
    if (2 * h - 1 > 0) {
        matrix.cells[(mm - 1) * mm] += std::pow(2 * h - 1, m);
    }
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < m; ++j) {
            for (int g = 1; g <= i - j + 1; ++g) {
                matrix.cells[i * mm + j] /= g;
            }
        }
    }
    const ScaledMatrix q = power(matrix, n);
    const auto centre = static_cast<std::size_t>(k - 1);
    const double value = q.cells[centre * mm + centre];
    if (!(value > 0)) {
        return 0;
    }
    const double logValue =
        std::log(value) + q.exponent * std::numbers::ln10 + logFactorialOverPower(n);
    return std::min(1.0, std::exp(logValue));
}

double kolmogorovLimitSf(double lambda) {
    if (std::isnan(lambda)) {
        return kNaN;
    }
    if (lambda <= 0) {
        return 1;
    }
    constexpr int kMostTerms = 100;
    if (lambda < 1.18) {
        // The theta-function series of the distribution function converges fast here.
        const double pi = std::numbers::pi;
        const double factor = -pi * pi / (8 * lambda * lambda);
        double sum = 0;
        for (int k = 1; k <= kMostTerms; ++k) {
            const double odd = 2 * k - 1;
            const double term = std::exp(odd * odd * factor);
            sum += term;
            if (term <= sum * 1e-17) {
                break;
            }
        }
        return 1 - std::sqrt(2 * pi) / lambda * sum;
    }
    double sum = 0;
    double sign = 1;
    for (int k = 1; k <= kMostTerms; ++k) {
        const double term = std::exp(-2.0 * k * k * lambda * lambda);
        sum += sign * term;
        sign = -sign;
        if (term <= sum * 1e-17) {
            break;
        }
    }
    return std::clamp(2 * sum, 0.0, 1.0);
}

double smirnovSf(std::uint64_t n, double d) {
    if (std::isnan(d) || n < 1) {
        return kNaN;
    }
    if (d <= 0) {
        return 1;
    }
    if (d >= 1) {
        return 0;
    }
    const double count = static_cast<double>(n);
    const double top = count * (1 - d);  // j runs while j < n (1 - d)
    const double logCount = std::lgamma(count + 1);
    // log of term j of d sum C(n, j) (1 - d - j/n)^(n - j) (d + j/n)^(j - 1).
    auto logTerm = [&](double j) {
        const double rest = (top - j) / count;
        if (!(rest > 0)) {
            return -std::numeric_limits<double>::infinity();
        }
        return logCount - std::lgamma(j + 1) - std::lgamma(count - j + 1) +
               (count - j) * std::log(rest) + (j - 1) * std::log(d + j / count);
    };
    const double last = std::min(count, std::ceil(top));
    // The terms rise to one peak and fall: find it on a coarse grid, then add outwards from
    // it until the terms no longer count.
    constexpr double kGrid = 4096;
    const double step = std::max(1.0, std::floor(last / kGrid));
    double peak = 0;
    double peakLog = logTerm(0);
    for (double j = step; j <= last; j += step) {
        if (const double value = logTerm(j); value > peakLog) {
            peak = j;
            peakLog = value;
        }
    }
    constexpr double kNegligible = -46;  // e^-46 ~ 1e-20 of the peak
    double sum = 0;
    for (double j = peak; j >= 0; --j) {
        const double relative = logTerm(j) - peakLog;
        sum += std::exp(relative);
        if (relative < kNegligible && j < peak - step) {
            break;
        }
    }
    for (double j = peak + 1; j <= last; ++j) {
        const double relative = logTerm(j) - peakLog;
        sum += std::exp(relative);
        if (relative < kNegligible && j > peak + step) {
            break;
        }
    }
    return std::min(1.0, d * std::exp(peakLog) * sum);
}

double pelzGoodCdf(std::uint64_t n, double d) {
    if (std::isnan(d) || n < 1) {
        return kNaN;
    }
    if (d <= 0) {
        return 0;
    }
    if (d >= 1) {
        return 1;
    }
    constexpr double pi = std::numbers::pi;
    constexpr double pi2 = pi * pi;
    constexpr double pi4 = pi2 * pi2;
    constexpr double pi6 = pi4 * pi2;
    const double root = std::sqrt(static_cast<double>(n));
    const double z = root * d;
    const double z2 = z * z;
    const double z4 = z2 * z2;
    const double z6 = z4 * z2;
    const double qLog = -pi2 / (8 * z2);
    if (qLog < -708) {
        return 0;
    }
    // Sums over odd m of polynomials in m^2 times q^(m^2), q = exp(-pi^2 / (8 z^2)).
    double sums[4] = {0, 0, 0, 0};
    const int terms = static_cast<int>(std::ceil(16 * z / pi)) + 1;
    for (int k = 1; k <= terms; ++k) {
        const double m = 2 * k - 1;
        const double m2 = m * m;
        const double weight = std::exp(qLog * m2);
        sums[0] += weight;
        sums[1] += (pi2 * m2 / 4 - z2) * weight;
        sums[2] += (6 * z6 + 2 * z4 + pi2 * (2 * z4 - 5 * z2) * m2 / 4 +
                    pi4 * (1 - 2 * z2) * m2 * m2 / 16) *
                   weight;
        sums[3] +=
            (-30 * z6 - 90 * z6 * z2 + pi2 * (135 * z4 - 96 * z6) * m2 / 4 +
             pi4 * (212 * z4 - 60 * z2) * m2 * m2 / 16 + pi6 * (5 - 30 * z2) * m2 * m2 * m2 / 64) *
            weight;
    }
    // And sums over all k of k^2 r^(k^2), r = exp(-pi^2 / (2 z^2)), in K2 and K3.
    double extra2 = 0;
    double extra3 = 0;
    for (int k = 1; k <= terms; ++k) {
        const double k2 = static_cast<double>(k) * k;
        const double weight = k2 * std::exp(-pi2 * k2 / (2 * z2));
        extra2 += weight;
        extra3 += (3 * z2 - pi2 * k2) * weight;
    }
    const double s = std::sqrt(2 * pi);
    const double k0 = s / z * sums[0];
    const double k1 = s / (6 * z4) * sums[1];
    const double k2 = s / (72 * z6 * z) * sums[2] - pi2 * s / (36 * z2 * z) * extra2;
    const double k3 = s / (6480 * z6 * z4) * sums[3] + pi2 * s / (216 * z6) * extra3;
    const double count = static_cast<double>(n);
    return std::clamp(k0 + k1 / root + k2 / count + k3 / (count * root), 0.0, 1.0);
}

KsMethod ksMethod(std::uint64_t n, double d) {
    const double nd = static_cast<double>(n) * d;
    if (d >= 0.5 || nd * d >= kSmirnovFrom) {
        return KsMethod::Smirnov;
    }
    return nd <= kMatrixLargestNd ? KsMethod::Exact : KsMethod::PelzGood;
}

std::string_view ksMethodName(KsMethod method) {
    constexpr std::string_view kNames[] = {"exact", "exact (Smirnov)", "Pelz-Good"};
    return kNames[static_cast<int>(method)];
}

double ksPValue(std::uint64_t n, double d) {
    if (n == 0 || std::isnan(d)) {
        return kNaN;
    }
    // D_n is never below 1 / (2n).
    if (2 * static_cast<double>(n) * d <= 1) {
        return 1;
    }
    if (d >= 1) {
        return 0;
    }
    switch (ksMethod(n, d)) {
        case KsMethod::Smirnov:
            return std::min(1.0, 2 * smirnovSf(n, d));
        case KsMethod::Exact:
            return std::clamp(1 - kolmogorovExactCdf(n, d), 0.0, 1.0);
        case KsMethod::PelzGood:
            break;
    }
    return std::clamp(1 - pelzGoodCdf(n, d), 0.0, 1.0);
}

}  // namespace pellucine
