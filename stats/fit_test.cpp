#include "stats/fit.h"

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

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
