#include "stats/bootstrap.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

using namespace pellucine;

namespace {

using K = DistributionKind;

std::vector<double> normalSamples(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::normal_distribution<double> normal(10, 3);
    std::vector<double> x(n);
    for (double& v : x) {
        v = normal(generator);
    }
    std::sort(x.begin(), x.end());
    return x;
}

// The observed statistics of samples against the distribution fitted to them.
BootstrapRequest requestFor(const std::vector<double>& x, std::uint64_t resamples,
                            std::uint64_t seed, unsigned threads) {
    BootstrapRequest request;
    request.kind = K::Normal;
    std::string reason;
    request.fitted = *estimateParameters(K::Normal, request.choice, x, reason);
    request.count = x.size();
    request.bins = 8;
    request.observed = edfStatistics(
        goodnessOfFit(x, TargetDistribution::of(K::Normal, request.fitted), request.bins));
    request.resamples = resamples;
    request.seed = seed;
    request.threads = threads;
    return request;
}

TEST(Bootstrap, ReproducibleOnAnyNumberOfThreads) {
    const std::vector<double> x = normalSamples(200, 7);
    const BootstrapResult one = parametricBootstrap(requestFor(x, 200, 42, 1), nullptr, nullptr);
    const BootstrapResult many = parametricBootstrap(requestFor(x, 200, 42, 7), nullptr, nullptr);
    EXPECT_EQ(200u, one.done);
    EXPECT_EQ(one.atLeast, many.atLeast);
    EXPECT_EQ(one.standardErrors, many.standardErrors);
    const BootstrapResult other = parametricBootstrap(requestFor(x, 200, 43, 7), nullptr, nullptr);
    EXPECT_NE(one.atLeast, other.atLeast);
}

// Samples from the family itself: each p-value, the estimate refitted on every resample,
// falls below 0.1 in about a tenth of the runs (80 runs, 99 resamples each: a fault in the
// refit, as with the classical p-values, shows as far fewer or far more).
TEST(Bootstrap, PValuesAreUniformUnderTheNull) {
    constexpr int kRuns = 80;
    std::array<int, kEdfTestCount> below{};
    std::array<int, kEdfTestCount> high{};
    for (int run = 0; run < kRuns; ++run) {
        const std::vector<double> x = normalSamples(60, 1000 + static_cast<std::uint64_t>(run));
        const BootstrapRequest request = requestFor(x, 99, static_cast<std::uint64_t>(run), 4);
        const EdfStatistics p =
            parametricBootstrap(request, nullptr, nullptr).pValues(request.observed);
        for (std::size_t t = 0; t < kEdfTestCount; ++t) {
            below[t] += p[t] < 0.1 ? 1 : 0;
            high[t] += p[t] > 0.5 ? 1 : 0;
        }
    }
    for (std::size_t t = 0; t < kEdfTestCount; ++t) {
        SCOPED_TRACE(t);
        // Binomial(80, 0.1): 8 expected, 1 to 18 holds with chance above 0.999.
        EXPECT_GE(below[t], 1);
        EXPECT_LE(below[t], 18);
        EXPECT_GE(high[t], 25);  // Binomial(80, 0.5): 40 expected
        EXPECT_LE(high[t], 55);
    }
}

TEST(Bootstrap, StopsWhenAskedAndCountsWhatIsDone) {
    const std::vector<double> x = normalSamples(100, 3);
    std::atomic<int> calls{0};
    std::atomic<std::int64_t> progress{0};
    const BootstrapResult r = parametricBootstrap(requestFor(x, 1000, 1, 1), &progress,
                                                  [&calls] { return ++calls > 10; });
    EXPECT_EQ(10u, r.done);
    EXPECT_EQ(1000, progress.load());
    const EdfStatistics p = r.pValues(requestFor(x, 1, 1, 1).observed);
    for (const double v : p) {
        EXPECT_GE(v, 1.0 / 11);
        EXPECT_LE(v, 1.0);
    }
}

}  // namespace
