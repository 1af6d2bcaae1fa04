#include "stats/goodness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <atomic>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/special_functions/erf.hpp>

#include "stats/edftable.h"
#include "system/workers.h"

namespace pellucine {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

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

// Their polynomial correction for x above 0.8.
double andersonDarlingUpperCorrection(double x) {
    return -130.2137 +
           (745.2337 - (1705.091 - (1950.646 - (1116.360 - 255.7844 * x) * x) * x) * x) * x;
}

// n (upper - p) / upper at n = 2, where the exact p-value is known: the share of the limit's
// tail that the finite-count correction takes. It barely depends on n beyond 2.
double twoSampleShare(double a2) {
    const double upper = 1 - andersonDarlingLimitSeriesCdf(a2);
    return 2 * (upper - andersonDarlingExactSf(2, a2)) / upper;
}

constexpr double kTailFrom = 0.997;

// The A^2 where the limit's distribution function reaches kTailFrom.
double tailStart() {
    const double exponent = std::log(-std::log(kTailFrom));
    double low = 2;
    double high = 20;
    for (int i = 0; i < 100; ++i) {
        const double middle = 0.5 * (low + high);
        (andersonDarlingTailExponent(middle) > exponent ? low : high) = middle;
    }
    return 0.5 * (low + high);
}

// Their correction of the limiting value x for n samples; upper is 1 - x. Their polynomial
// for x above 0.8 is -0.0006 rather than 0 at x = 1, rounding in its coefficients that would
// hold every far-tail p-value above 0.0006 / n. From x = kTailFrom on, where it still holds,
// the correction takes the share of the tail that it takes at n = 2 (exact there), moved to
// meet the polynomial at kTailFrom; there upper must be the limit's exact tail, which their
// fitted tail falls below beyond A^2 = 8.
double andersonDarlingCorrection(double n, double x, double upper, double a2) {
    constexpr auto tail = andersonDarlingUpperCorrection;
    if (x > kTailFrom) {
        static const double shift = [] {
            return tail(kTailFrom) / (1 - kTailFrom) - twoSampleShare(tailStart());
        }();
        return upper * (twoSampleShare(a2) + shift) / n;
    }
    if (x > .8) {
        return tail(x) / n;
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

std::string formatLevel(double alpha) {
    char text[32];
    std::snprintf(text, sizeof text, "%g%%", alpha * 100);
    return text;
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
    double dPlus = 0;
    double dMinus = 0;
    double sum = 0;  // of A^2's logarithms; NaN once a sample sits where F is 0 or 1
    EqualProbabilityBins bins;
    double squares = 0;  // of F(x_i) - (2i - 1)/(2n), for W^2
    double total = 0;    // of F(x_i), for U^2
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
        partial.dPlus = std::max(partial.dPlus, rank / n - below);
        partial.dMinus = std::max(partial.dMinus, below - (rank - 1) / n);
        partial.bins.add(below);
        const double gap = below - (2 * rank - 1) / (2 * n);
        partial.squares += gap * gap;
        partial.total += below;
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

// Runs work(k) for k in [0, pieces) on up to threads threads, each taking the next piece;
// pieces write only their own results, so which thread ran which does not matter.
template <class Work>
void onThreads(std::size_t pieces, unsigned threads, Work work) {
    const std::size_t used = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(pieces, 1));
    std::atomic<std::size_t> next{0};
    runOnThreads(static_cast<unsigned>(used), [&] {
        for (std::size_t k; (k = next.fetch_add(1)) < pieces;) {
            work(k);
        }
    });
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
    std::vector<PiecePartial> partials(pieces, PiecePartial{0, 0, 0, EqualProbabilityBins(bins)});
    const double median = target.quantile(0.5);
    onThreads(pieces, threads, [&](std::size_t k) {
        fitPiece(sorted, sorted.size() * k / pieces, sorted.size() * (k + 1) / pieces, target,
                 median, partials[k], progress);
    });
    double dPlus = 0;
    double dMinus = 0;
    double sum = 0;
    double squares = 0;
    double total = 0;
    for (const PiecePartial& partial : partials) {
        dPlus = std::max(dPlus, partial.dPlus);
        dMinus = std::max(dMinus, partial.dMinus);
        sum += partial.sum;
        squares += partial.squares;
        total += partial.total;
        fit.bins.merge(partial.bins);
    }
    const double n = static_cast<double>(sorted.size());
    fit.ksStatistic = std::max(dPlus, dMinus);
    fit.kuiper = dPlus + dMinus;
    const auto below = std::lower_bound(sorted.begin(), sorted.end(), target.lowest());
    const auto above = std::upper_bound(sorted.begin(), sorted.end(), target.highest());
    fit.outside = static_cast<std::uint64_t>((below - sorted.begin()) + (sorted.end() - above));
    // Outside the support F is 0 or 1 where the density is 0: the logarithm's -inf is real.
    fit.andersonDarling = fit.outside > 0 ? std::numeric_limits<double>::infinity() : -n - sum / n;
    fit.cramerVonMises = 1 / (12 * n) + squares;
    const double centre = total / n - 0.5;
    fit.watson = fit.cramerVonMises - n * centre * centre;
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
    if (std::isinf(a2)) {
        return 0;  // a sample where F is 0 or 1
    }
    if (n <= 2) {
        return andersonDarlingExactSf(n, a2);
    }
    if (n <= kEdfTableLargest) {
        return andersonDarlingTablePValue(n, a2, andersonDarlingMarsagliaPValue);
    }
    return andersonDarlingMarsagliaPValue(n, a2);
}

double andersonDarlingMarsagliaPValue(std::uint64_t n, double a2) {
    if (n == 0 || std::isnan(a2)) {
        return kNaN;
    }
    if (a2 <= 0) {
        return 1;
    }
    if (std::isinf(a2)) {
        return 0;
    }
    if (n <= 2) {
        return andersonDarlingExactSf(n, a2);
    }
    // Beyond this A^2 the limit's tail, 1 - F, is below 1e-9 and loses its digits to the
    // subtraction; the p-value then falls as the exact two-sample one does, scaled to meet
    // the formula here, so that it keeps falling and stays continuous.
    constexpr double kFarTail = 20;
    if (a2 > kFarTail) {
        return andersonDarlingMarsagliaPValue(n, kFarTail) / andersonDarlingExactSf(2, kFarTail) *
               andersonDarlingExactSf(2, a2);
    }
    const double count = static_cast<double>(n);
    const double x = andersonDarlingLimitCdf(a2);
    const double upper = x > kTailFrom ? 1 - andersonDarlingLimitSeriesCdf(a2) : 1 - x;
    return std::clamp(upper - andersonDarlingCorrection(count, x, upper, a2), 0.0, 1.0);
}

EdfPValues edfPValues(const GoodnessOfFit& fit, std::uint64_t n) {
    if (fit.outside > 0) {
        constexpr MethodPValue kImpossible{0, "impossible"};
        return {kImpossible, kImpossible, kImpossible, kImpossible, kImpossible};
    }
    const double d = fit.ksStatistic;
    return {
        {ksPValue(n, d), ksMethodName(ksMethod(n, d))},
        {andersonDarlingPValue(n, fit.andersonDarling), andersonDarlingMethod(n)},
        {kuiperPValue(n, fit.kuiper), kuiperMethod(n)},
        {cramerVonMisesPValue(n, fit.cramerVonMises), cramerVonMisesMethod(n)},
        {watsonPValue(n, fit.watson), watsonMethod(n)},
    };
}

double serialCorrelationPValue(std::uint64_t n, double r) {
    if (n == 0 || std::isnan(r)) {
        return kNaN;
    }
    const double z = std::fabs(r) * std::sqrt(static_cast<double>(n));
    return boost::math::erfc(z / std::numbers::sqrt2);
}

Verdict judge(std::uint64_t count, std::uint64_t notNumbers, std::span<const TestOutcome> tests,
              double alpha) {
    if (count == 0) {
        return {"untested", {}, "No samples to test."};
    }
    Verdict result{"consistent", {}, ""};
    std::vector<std::string> rejections;
    std::vector<std::string> missing;
    for (const TestOutcome& test : tests) {
        if (std::isnan(test.pValue)) {
            missing.push_back(std::string(test.name));
        } else if (test.pValue < alpha) {
            result.rejectedBy.push_back(std::string(test.name));
            rejections.push_back(
                std::string(test.name) + " (" +
                (test.shownP.empty() ? "p = " + formatP(test.pValue) : std::string(test.shownP)) +
                ")");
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
    const std::string level = formatLevel(alpha);
    if (!tests.empty() && missing.size() == tests.size() && reasons.empty()) {
        result.grade = "untested";
        result.text = "No test has a value: nothing to judge.";
        return result;
    }
    std::string text = "Consistent with the distribution at the " + level + " level";
    if (!reasons.empty()) {
        result.grade = "rejected";
        text = "Not consistent with the distribution at the " + level + " level: " + reasons[0];
        for (std::size_t i = 1; i < reasons.size(); ++i) {
            text += "; " + reasons[i];
        }
    }
    if (!missing.empty()) {
        text += "; no value for " + joined(missing);
    }
    result.text = text + ".";
    return result;
}

std::string verdict(std::uint64_t count, std::uint64_t notNumbers,
                    std::span<const TestOutcome> tests, double alpha) {
    return judge(count, notNumbers, tests, alpha).text;
}

}  // namespace pellucine
