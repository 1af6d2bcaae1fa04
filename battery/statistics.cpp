#include "battery/statistics.h"

#include <algorithm>
#include <cmath>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/gamma.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/poisson.hpp>

namespace pellucine {

namespace {

using boost::math::cdf;
using boost::math::complement;

// Expected count below which a category is merged with its neighbour.
constexpr double kLeastExpected = 5;

}  // namespace

double Finding::twoSided() const {
    return std::min(1.0, 2 * std::min(lower, upper));
}

Finding chiSquareFinding(double statistic, double degrees) {
    const boost::math::chi_squared law(degrees);
    const double x = std::max(statistic, 0.0);
    return {statistic, cdf(law, x), cdf(complement(law, x)), degrees};
}

Finding chiSquareTest(std::span<const std::uint64_t> observed,
                      std::span<const double> probabilities) {
    double total = 0;
    for (const std::uint64_t count : observed) {
        total += static_cast<double>(count);
    }
    std::vector<double> counts;
    std::vector<double> expected;
    double count = 0;
    double expect = 0;
    for (std::size_t i = 0; i < observed.size(); ++i) {
        count += static_cast<double>(observed[i]);
        expect += probabilities[i] * total;
        if (expect >= kLeastExpected) {
            counts.push_back(count);
            expected.push_back(expect);
            count = expect = 0;
        }
    }
    if (!expected.empty()) {
        counts.back() += count;
        expected.back() += expect;
    }
    if (expected.size() < 2) {
        return {0, 1, 1, 0};
    }
    double statistic = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const double difference = counts[i] - expected[i];
        statistic += difference * difference / expected[i];
    }
    return chiSquareFinding(statistic, static_cast<double>(expected.size() - 1));
}

Finding poissonFinding(std::uint64_t count, double mean) {
    if (!(mean > 0)) {
        return {static_cast<double>(count), 1, count == 0 ? 1.0 : 0.0, mean};
    }
    const boost::math::poisson law(mean);
    const auto x = static_cast<double>(count);
    const double at = boost::math::pdf(law, x) / 2;
    return {x, cdf(law, x) - at, cdf(complement(law, x)) + at, mean};
}

Finding smallestPFinding(double smallest, double count) {
    const double p = std::clamp(smallest, 0.0, 1.0);
    const double any = count <= 1 ? p : -std::expm1(count * std::log1p(-std::min(p, 1 - 1e-16)));
    // Half of it, so that the two-sided p-value is the chance itself.
    return {smallest, 1, std::min(1.0, any) / 2, count};
}

Finding normalFinding(double z) {
    const boost::math::normal law;
    return {z, cdf(law, z), cdf(complement(law, z)), 0};
}

Finding gammaFinding(double sum, double shape) {
    const boost::math::gamma_distribution<> law(shape);
    const double x = std::max(sum, 0.0);
    return {sum, cdf(law, x), cdf(complement(law, x)), shape};
}

double stirling2(int n, int k) {
    // S(n, k) = k S(n - 1, k) + S(n - 1, k - 1), row by row.
    std::vector<double> row(static_cast<std::size_t>(k) + 1, 0);
    row[0] = 1;
    for (int i = 1; i <= n; ++i) {
        for (int j = std::min(i, k); j >= 1; --j) {
            row[static_cast<std::size_t>(j)] =
                j * row[static_cast<std::size_t>(j)] + row[static_cast<std::size_t>(j) - 1];
        }
        row[0] = 0;
    }
    return row[static_cast<std::size_t>(k)];
}

std::vector<double> binaryRankProbabilities(int n) {
    std::vector<double> p(static_cast<std::size_t>(n) + 1);
    for (int r = 0; r <= n; ++r) {
        double product = 1;
        for (int i = 0; i < r; ++i) {
            const double row = 1 - std::ldexp(1.0, i - n);
            product *= row * row / (1 - std::ldexp(1.0, i - r));
        }
        p[static_cast<std::size_t>(r)] = std::ldexp(product, r * (2 * n - r) - n * n);
    }
    return p;
}

std::vector<double> linearComplexityProbabilities(int n) {
    // 2^min(2n - 2L, 2L - 1) of the 2^n sequences have complexity L >= 1; one has 0.
    std::vector<double> p(static_cast<std::size_t>(n) + 1);
    p[0] = std::ldexp(1.0, -n);
    for (int l = 1; l <= n; ++l) {
        p[static_cast<std::size_t>(l)] = std::ldexp(1.0, std::min(2 * n - 2 * l, 2 * l - 1) - n);
    }
    return p;
}

}  // namespace pellucine
