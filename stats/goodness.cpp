#include "stats/goodness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <thread>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/special_functions/erf.hpp>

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
ScaledMatrix power(const ScaledMatrix& h, int n) {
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

// The exponent of the limiting upper tail of A^2 for z >= 2: P(A^2 < z) = exp(-exp(e)).
double andersonDarlingTailExponent(double z) {
    return 1.0776 - (2.30695 - (.43424 - (.082433 - (.008056 - .0003146 * z) * z) * z) * z) * z;
}

// Marsaglia and Marsaglia's limiting distribution of A^2, P(A^2 < z).
double andersonDarlingLimitCdf(double z) {
    if (z < 2) {
        const double poly =
            2.00012 +
            (.247105 - (.0649821 - (.0347962 - (.011672 - .00168691 * z) * z) * z) * z) * z;
        return std::exp(-1.2337141 / z) / std::sqrt(z) * poly;
    }
    return std::exp(-std::exp(andersonDarlingTailExponent(z)));
}

// Their correction of the limiting value x for n samples. Their polynomial for x above
// 0.8 is -0.0006 rather than 0 at x = 1, rounding in its coefficients that would hold every
// far-tail p-value above 0.0006 / n; that remainder is tapered off linearly from 0.8 to 1.
double andersonDarlingCorrection(double n, double x) {
    if (x > .8) {
        auto upper = [](double v) {
            return -130.2137 +
                   (745.2337 - (1705.091 - (1950.646 - (1116.360 - 255.7844 * v) * v) * v) * v) * v;
        };
        return (upper(x) - upper(1) * (x - .8) / .2) / n;
    }
    const double c = .01265 + .1757 / n;
    if (x < c) {
        const double t = x / c;
        const double g = std::sqrt(t) * (1 - t) * (49 * t - 102);
        return g * (.0037 / (n * n) + .00078 / n + .00006) / n;
    }
    const double t = (x - c) / (.8 - c);
    const double g =
        -.00022633 + (6.54034 - (14.6538 - (14.458 - (8.259 - 1.91864 * t) * t) * t) * t) * t;
    return g * (.04213 + .01365 / n) / n;
}

std::string formatP(double p) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2g", p);
    return text;
}

}  // namespace

double ksStatistic(std::span<const double> sorted, const TargetDistribution& target) {
    return goodnessOfFit(sorted, target, 2).ksStatistic;
}

namespace {

// What one piece of the sorted samples contributes to the three statistics.
struct PiecePartial {
    double d = 0;
    double sum = 0;  // of A^2's logarithms; NaN once a sample sits where F is 0 or 1
    EqualProbabilityBins bins;
};

void fitPiece(std::span<const double> sorted, std::size_t begin, std::size_t end,
              const TargetDistribution& target, double median, PiecePartial& partial,
              std::atomic<std::int64_t>* progress) {
    constexpr std::size_t kProgressStep = 65536;
    const double n = static_cast<double>(sorted.size());
    for (std::size_t i = begin; i < end; ++i) {
        // One distribution function per sample: below the median F keeps its digits in
        // 1 - F, above it 1 - F is computed and F follows.
        double below = 0;
        double above = 0;
        if (sorted[i] <= median) {
            below = target.cdf(sorted[i]);
            above = 1 - below;
        } else {
            above = target.sf(sorted[i]);
            below = 1 - above;
        }
        const double rank = static_cast<double>(i + 1);
        partial.d = std::max({partial.d, rank / n - below, below - (rank - 1) / n});
        partial.bins.add(below);
        if (!(below > 0) || !(above > 0)) {
            partial.sum = kNaN;
        } else {
            partial.sum +=
                (2 * rank - 1) * std::log(below) + (2 * n + 1 - 2 * rank) * std::log(above);
        }
        if (progress && (i + 1 - begin) % kProgressStep == 0) {
            progress->fetch_add(kProgressStep, std::memory_order_relaxed);
        }
    }
    if (progress) {
        progress->fetch_add(static_cast<std::int64_t>((end - begin) % kProgressStep),
                            std::memory_order_relaxed);
    }
}

// Runs work(k) for k in [0, pieces) on up to threads threads, piece k on thread k mod T.
template <class Work>
void onThreads(std::size_t pieces, unsigned threads, Work work) {
    const std::size_t used = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(pieces, 1));
    if (used == 1) {
        for (std::size_t k = 0; k < pieces; ++k) {
            work(k);
        }
        return;
    }
    std::vector<std::jthread> workers;
    for (std::size_t t = 0; t < used; ++t) {
        workers.emplace_back([&work, t, used, pieces] {
            for (std::size_t k = t; k < pieces; k += used) {
                work(k);
            }
        });
    }
}

}  // namespace

GoodnessOfFit goodnessOfFit(std::span<const double> sorted, const TargetDistribution& target,
                            int bins, std::atomic<std::int64_t>* progress, unsigned threads) {
    GoodnessOfFit fit{kNaN, EqualProbabilityBins(bins), kNaN};
    if (sorted.empty()) {
        return fit;
    }
    // The pieces depend on the count only, and their parts add up in order, so the result
    // is the same on any number of threads.
    constexpr std::size_t kPieces = 16;
    const std::size_t pieces = std::min(kPieces, sorted.size());
    std::vector<PiecePartial> partials(pieces, PiecePartial{0, 0, EqualProbabilityBins(bins)});
    const double median = target.quantile(0.5);
    onThreads(pieces, threads, [&](std::size_t k) {
        fitPiece(sorted, sorted.size() * k / pieces, sorted.size() * (k + 1) / pieces, target,
                 median, partials[k], progress);
    });
    double d = 0;
    double sum = 0;
    for (const PiecePartial& partial : partials) {
        d = std::max(d, partial.d);
        sum += partial.sum;
        fit.bins.merge(partial.bins);
    }
    const double n = static_cast<double>(sorted.size());
    fit.ksStatistic = d;
    fit.andersonDarling = -n - sum / n;
    return fit;
}

void sortOnThreads(std::vector<double>& values, unsigned threads,
                   std::atomic<std::int64_t>* progress) {
    constexpr std::size_t kMostPieces = 16;
    constexpr std::size_t kSmallestPiece = 65536;
    const std::size_t pieces = std::clamp<std::size_t>(
        std::min<std::size_t>(threads, values.size() / kSmallestPiece), 1, kMostPieces);
    std::vector<std::size_t> bounds;
    for (std::size_t k = 0; k <= pieces; ++k) {
        bounds.push_back(values.size() * k / pieces);
    }
    const auto at = [&values](std::size_t index) {
        return values.begin() + static_cast<std::ptrdiff_t>(index);
    };
    onThreads(pieces, threads, [&](std::size_t k) {
        std::sort(at(bounds[k]), at(bounds[k + 1]));
        if (progress) {
            progress->fetch_add(static_cast<std::int64_t>(bounds[k + 1] - bounds[k]),
                                std::memory_order_relaxed);
        }
    });
    for (std::size_t width = 1; width < pieces; width *= 2) {
        const std::size_t merges = (pieces + 2 * width - 1) / (2 * width);
        onThreads(merges, threads, [&](std::size_t m) {
            const std::size_t first = 2 * width * m;
            const std::size_t middle = std::min(first + width, pieces);
            const std::size_t last = std::min(first + 2 * width, pieces);
            std::inplace_merge(at(bounds[first]), at(bounds[middle]), at(bounds[last]));
        });
    }
}

double kolmogorovExactCdf(int n, double d) {
    if (std::isnan(d) || n < 1) {
        return kNaN;
    }
    if (d <= 0) {
        return 0;
    }
    if (d >= 1) {
        return 1;
    }
    const double nd = n * d;
    const double s = nd * d;
    if (s > 7.24 || (s > 3.76 && n > 99)) {
        return 1 - 2 * std::exp(-(2.000071 + .331 / std::sqrt(n) + 1.409 / n) * s);
    }
    // nd < n <= kKsExactLargestCount here, so the floor is a small whole number.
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
    double value = q.cells[centre * mm + centre];
    int exponent = q.exponent;
    for (int i = 1; i <= n; ++i) {
        value = value * i / n;
        if (value < 1 / kScale) {
            value *= kScale;
            exponent -= kScaleExponent;
        }
    }
    return value * std::pow(10.0, exponent);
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

double ksPValue(std::uint64_t n, double d) {
    if (n == 0 || std::isnan(d)) {
        return kNaN;
    }
    if (n <= kKsExactLargestCount) {
        const double below = kolmogorovExactCdf(static_cast<int>(n), d);
        return std::clamp(1 - below, 0.0, 1.0);
    }
    return kolmogorovLimitSf(std::sqrt(static_cast<double>(n)) * d);
}

EqualProbabilityBins::EqualProbabilityBins(int bins)
    : counts_(static_cast<std::size_t>(std::max(bins, 2)), 0) {}

void EqualProbabilityBins::add(double probability) {
    const double k = static_cast<double>(counts_.size());
    // In [0, bins] for a probability in [0, 1]; anything else counts in the nearer end.
    const double scaled = std::clamp(probability * k, 0.0, k - 1);
    ++counts_[static_cast<std::size_t>(std::isnan(scaled) ? 0 : scaled)];
    ++count_;
}

void EqualProbabilityBins::merge(const EqualProbabilityBins& other) {
    for (std::size_t j = 0; j < counts_.size() && j < other.counts_.size(); ++j) {
        counts_[j] += other.counts_[j];
    }
    count_ += other.count_;
}

double EqualProbabilityBins::statistic() const {
    if (count_ == 0) {
        return kNaN;
    }
    const double expected = static_cast<double>(count_) / static_cast<double>(counts_.size());
    double sum = 0;
    for (const std::uint64_t observed : counts_) {
        const double difference = static_cast<double>(observed) - expected;
        sum += difference * difference;
    }
    return sum / expected;
}

double EqualProbabilityBins::pValue() const {
    return chiSquareSf(statistic(), static_cast<double>(counts_.size() - 1));
}

double chiSquareSf(double statistic, double degrees) {
    if (std::isnan(statistic) || !(degrees > 0)) {
        return kNaN;
    }
    if (statistic <= 0) {
        return 1;
    }
    return boost::math::cdf(
        boost::math::complement(boost::math::chi_squared_distribution<double>(degrees), statistic));
}

double andersonDarlingStatistic(std::span<const double> sorted, const TargetDistribution& target) {
    return goodnessOfFit(sorted, target, 2).andersonDarling;
}

double andersonDarlingPValue(std::uint64_t n, double a2) {
    if (n == 0 || std::isnan(a2)) {
        return kNaN;
    }
    if (a2 <= 0) {
        return 1;
    }
    const double count = static_cast<double>(n);
    const double x = andersonDarlingLimitCdf(a2);
    const double upper = a2 < 2 ? 1 - x : -std::expm1(-std::exp(andersonDarlingTailExponent(a2)));
    return std::clamp(upper - andersonDarlingCorrection(count, x), 0.0, 1.0);
}

double serialCorrelationPValue(std::uint64_t n, double r) {
    if (n == 0 || std::isnan(r)) {
        return kNaN;
    }
    const double z = std::fabs(r) * std::sqrt(static_cast<double>(n));
    return boost::math::erfc(z / std::numbers::sqrt2);
}

std::string verdict(std::uint64_t count, std::uint64_t notNumbers,
                    std::span<const TestOutcome> tests) {
    if (count == 0) {
        return "No samples to test.";
    }
    std::vector<std::string> rejections;
    std::vector<std::string> missing;
    for (const TestOutcome& test : tests) {
        if (std::isnan(test.pValue)) {
            missing.push_back(std::string(test.name));
        } else if (test.pValue < kRejectionLevel) {
            rejections.push_back(std::string(test.name) + " (p = " + formatP(test.pValue) + ")");
        }
    }
    auto joined = [](const std::vector<std::string>& parts) {
        std::string text;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            text += i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ";
            text += parts[i];
        }
        return text;
    };
    std::vector<std::string> reasons;
    if (notNumbers > 0) {
        reasons.push_back(std::to_string(notNumbers) + (notNumbers == 1
                                                            ? " sample is not a number"
                                                            : " samples are not numbers"));
    }
    if (!rejections.empty()) {
        reasons.push_back("rejected by " + joined(rejections));
    }
    std::string text = "Consistent with the distribution at the 1% level";
    if (!reasons.empty()) {
        text = "Not consistent with the distribution at the 1% level: " + reasons[0];
        for (std::size_t i = 1; i < reasons.size(); ++i) {
            text += "; " + reasons[i];
        }
    }
    if (!missing.empty()) {
        text += "; no value for " + joined(missing);
    }
    return text + ".";
}
