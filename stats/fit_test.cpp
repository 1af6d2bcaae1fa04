#include "stats/fit.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "stats/kolmogorov.h"

using namespace pellucine;

namespace {

using K = DistributionKind;

std::vector<double> normalSamples(std::size_t n) {
    std::mt19937_64 generator(17);
    std::normal_distribution<double> normal(10, 3);
    std::vector<double> x(n);
    for (double& v : x) {
        v = normal(generator);
    }
    return x;
}

// A normal fit with both parameters estimated and a short bootstrap.
FitRequest estimatingRequest(unsigned threads) {
    FitRequest request;
    request.kind = K::Normal;
    request.estimation = Estimation::Free;
    request.resamples = 60;
    request.seed = 5;
    request.threads = threads;
    return request;
}

TEST(FitSamples, StopAskedBeforehandEndsWithoutTestsOrVerdict) {
    const std::atomic<bool> stop{true};
    const FitReport report =
        fitSamples(estimatingRequest(2), normalSamples(400), RunControl{&stop, nullptr});
    EXPECT_TRUE(report.stopped);
    EXPECT_TRUE(report.failure.empty());
    EXPECT_TRUE(report.tests.empty());
    EXPECT_FALSE(report.bootstrap.has_value());
    EXPECT_TRUE(report.verdict.text.empty());
}

// Nothing of one fit may leak into another: fits on other threads, each with its own number
// of worker threads, give the same report.
TEST(FitSamples, ConcurrentFitsOnAnyThreadsAgree) {
    const std::vector<double> samples = normalSamples(500);
    FitReport reports[3];
    std::atomic<std::int64_t> done{0};
    {
        std::thread first([&] { reports[0] = fitSamples(estimatingRequest(1), samples, {}); });
        std::thread second([&] {
            reports[1] = fitSamples(estimatingRequest(4), samples, {nullptr, &done});
        });
        reports[2] = fitSamples(estimatingRequest(3), samples, {});
        first.join();
        second.join();
    }
    EXPECT_EQ(fitWork(estimatingRequest(4), samples.size()), done.load());
    for (const FitReport& other : {reports[1], reports[2]}) {
        const FitReport& one = reports[0];
        EXPECT_EQ(one.parameters, other.parameters);
        EXPECT_EQ(one.standardErrors, other.standardErrors);
        EXPECT_EQ(one.logLikelihood, other.logLikelihood);
        ASSERT_EQ(one.tests.size(), other.tests.size());
        for (std::size_t t = 0; t < one.tests.size(); ++t) {
            EXPECT_EQ(one.tests[t].statistic, other.tests[t].statistic) << one.tests[t].name;
            EXPECT_EQ(one.tests[t].pValue, other.tests[t].pValue) << one.tests[t].name;
        }
        EXPECT_EQ(one.verdict.text, other.verdict.text);
        EXPECT_EQ(one.notes, other.notes);
        EXPECT_EQ(one.sorted, other.sorted);
    }
    EXPECT_EQ(60u, reports[0].bootstrap->done + reports[0].bootstrap->failed);
}

// A failure is a value of the report, for given values too: a front end that does not check
// them first still gets no fit.
TEST(FitSamples, FailuresComeBackAsTheReason) {
    struct Case {
        FitRequest request;
        std::vector<double> samples;
        std::string failure;
    };
    FitRequest constant = estimatingRequest(1);
    FitRequest givenSd;
    givenSd.kind = K::Normal;
    givenSd.parameters = {0, 0, 0};
    FitRequest overflowing = estimatingRequest(1);
    overflowing.largestTail = 1e308;  // a tail no generator has, so that the estimates overflow
    const Case cases[] = {
        {constant, std::vector<double>(50, 1.0),
         "cannot estimate the parameters: estimating needs at least two different samples"},
        {givenSd, normalSamples(50), "--sd must be above 0"},
        {overflowing, normalSamples(50), "draws can overflow"},
    };
    for (const Case& c : cases) {
        const FitReport report = fitSamples(c.request, c.samples, {});
        EXPECT_EQ(0u, report.failure.find(c.failure)) << report.failure;
        EXPECT_TRUE(report.tests.empty());
    }
}

}  // namespace

namespace {

// The parameters each added family is drawn from and tested against.
const struct {
    K kind;
    ParameterValues parameters;
} kFamilies[] = {
    {K::Lognormal, {0, 1.5, 0.6}}, {K::Gamma, {0, 2, 3}},    {K::Beta, {0, 1, 2.5, 4}},
    {K::Logistic, {3, 2}},         {K::Gumbel, {-1, 0.5}},   {K::Pareto, {1, 2.5}},
    {K::Cauchy, {10, 3}},          {K::Laplace, {0.5, 1.5}}, {K::Rayleigh, {0, 2}},
    {K::StudentT, {1, 2, 5}},
};

std::vector<double> familySamples(K kind, const ParameterValues& p, std::size_t n,
                                  std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    const TargetDistribution target = TargetDistribution::of(kind, p);
    std::vector<double> x(n);
    for (double& v : x) {
        v = target.quantile((static_cast<double>(generator() >> 11) + 0.5) * 0x1p-53);
    }
    return x;
}

// Samples of each family tested against it: with the parameters given, the EDF tests'
// p-values of 200 samples are uniform (Kolmogorov-Smirnov's test of them above 0.001); with
// them estimated and 19 resamples each, a bootstrap p-value is at most 0.1 with chance 0.1.
TEST(FitSamples, AddedFamiliesPValuesAreUniformUnderTheNull) {
    constexpr int kRuns = 200;
    for (const auto& family : kFamilies) {
        SCOPED_TRACE(distributionName(family.kind));
        std::vector<std::vector<double>> given(kEdfTestCount);
        std::array<int, kEdfTestCount> low{};
        int failed = 0;
        for (int run = 0; run < kRuns; ++run) {
            const auto seed = static_cast<std::uint64_t>(run) + 1;
            FitRequest request;
            request.kind = family.kind;
            request.parameters = family.parameters;
            request.given.fill(true);
            request.threads = 1;
            const FitReport fixed =
                fitSamples(request, familySamples(family.kind, family.parameters, 40, seed), {});
            ASSERT_TRUE(fixed.failure.empty()) << fixed.failure;
            for (std::size_t t = 0; t < kEdfTestCount; ++t) {
                given[t].push_back(fixed.tests[t].pValue);
            }
            request.given.fill(false);
            request.estimation = Estimation::Free;
            request.resamples = 19;
            request.seed = seed;
            const FitReport fitted =
                fitSamples(request, familySamples(family.kind, family.parameters, 40, seed), {});
            if (!fitted.failure.empty()) {
                ++failed;  // a t sample that looks normal
                continue;
            }
            for (std::size_t t = 0; t < kEdfTestCount; ++t) {
                low[t] += fitted.tests[t].pValue <= 0.1 ? 1 : 0;
            }
        }
        EXPECT_LE(failed, family.kind == K::StudentT ? kRuns / 4 : 0);
        for (std::size_t t = 0; t < kEdfTestCount; ++t) {
            SCOPED_TRACE(t);
            if (t != static_cast<std::size_t>(EdfTest::ChiSquare)) {
                // chi-square's p-values of 40 samples are too coarse for a continuous test.
                std::vector<double>& p = given[t];
                std::sort(p.begin(), p.end());
                double d = 0;
                for (std::size_t i = 0; i < p.size(); ++i) {
                    const double n = static_cast<double>(p.size());
                    d = std::max({d, p[i] - static_cast<double>(i) / n,
                                  static_cast<double>(i + 1) / n - p[i]});
                }
                EXPECT_GT(ksPValue(p.size(), d), 0.001) << d;
            }
            // Binomial(up to 200, 0.1): 20 expected; 6 to 38 holds with chance above 0.999.
            EXPECT_GE(low[t], 6);
            EXPECT_LE(low[t], 38);
        }
    }
}

}  // namespace
