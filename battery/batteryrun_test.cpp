#include "battery/batteryrun.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "theory/threads.h"

using namespace pellucine;

namespace {

using u64 = std::uint64_t;

// The statistics of every test at every step, to compare two runs by.
std::vector<double> statisticsOf(const BatteryReport& report) {
    std::vector<double> all;
    for (const TestReport& test : report.tests) {
        for (const StepFinding& step : test.steps) {
            all.push_back(step.finding.statistic);
        }
    }
    return all;
}

std::vector<double> uniformValues(std::size_t count) {
    std::mt19937_64 random(11);
    std::vector<double> values(count);
    for (double& v : values) {
        v = std::generate_canonical<double, 53>(random);
    }
    return values;
}

// A callable that hands the values out a few at a time, as a binding's callback may.
UnitFiller fillerOver(std::vector<double> values, std::size_t chunk) {
    return [values = std::move(values), chunk,
            next = std::size_t{0}](std::span<double> units) mutable {
        const std::size_t given = std::min({units.size(), chunk, values.size() - next});
        std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(next), given, units.begin());
        next += given;
        return given;
    };
}

TEST(BatteryRun, AStopAlreadyAskedForReadsNothing) {
    BatterySource source = generatorBatterySource(
        AnyGenerator(IntegerLcg(WideInt(2147483647), WideInt(48271), WideInt(0), WideInt(1))));
    const std::atomic<bool> stop{true};
    std::atomic<std::int64_t> done{0};
    BatteryRequest request;
    request.threads = 2;
    const BatteryRun run = runBattery(request, source, RunControl{&stop, &done});
    EXPECT_TRUE(run.stopped());
    EXPECT_FALSE(run.nothingTested());
    EXPECT_EQ(run.report.valuesRead, 0u);
    EXPECT_EQ(done.load(), 0);
    EXPECT_EQ(run.problem, "");
    ASSERT_TRUE(run.theory.cycle);
    EXPECT_EQ(*run.theory.cycle, 2147483646);
}

// Two runs at once share nothing: each gives what it gives alone, and counts its own values.
TEST(BatteryRun, RunsAtOnceOnTwoThreadsAgree) {
    const AnyGenerator generator(
        IntegerLcg(WideInt(2147483647), WideInt(16807), WideInt(0), WideInt(1)));
    BatteryRequest request;
    request.maxValues = 1024 + 2048 + 4096 + 8192;
    request.threads = 2;
    BatteryRun runs[2];
    std::atomic<std::int64_t> done[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            BatterySource source = generatorBatterySource(generator);
            runs[i] = runBattery(request, source, RunControl{nullptr, &done[i]});
            endTheoryThread();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    BatterySource alone = generatorBatterySource(generator);
    const BatteryRun reference = runBattery(request, alone, RunControl{});
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(statisticsOf(runs[i].report), statisticsOf(reference.report)) << i;
        EXPECT_EQ(done[i].load(), static_cast<std::int64_t>(request.maxValues));
        EXPECT_EQ(runs[i].report.valuesRead, request.maxValues);
    }
}

// A callable that gives a few values a call finds what the same values in memory find.
TEST(BatteryRun, ACallableSourceIsAskedUntilEachBlockIsFull) {
    const std::vector<double> values = uniformValues(5000);
    BatteryRequest request;
    request.threads = 3;
    BatterySource source = callableBatterySource(fillerOver(values, 1000), 32, "the callable");
    const BatteryRun run = runBattery(request, source, RunControl{});
    UnitSource memory(values, 32);
    BatteryOptions options;
    const BatteryReport expected = runBattery(memory, options);
    EXPECT_EQ(run.report.ending, Ending::InputEnded);
    EXPECT_EQ(run.report.valuesRead, 5000u);
    EXPECT_EQ(statisticsOf(run.report), statisticsOf(expected));
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.source.description, "the callable");
}

TEST(BatteryRun, ACallablesBadValuesAreItsProblem) {
    std::vector<double> outside = uniformValues(3000);
    outside[2500] = 1;
    const struct {
        UnitFiller filler;
        const char* problem;
    } cases[] = {
        {fillerOver(outside, 700), "mine: value 2501, 1, lies outside [0, 1)"},
        {[](std::span<double> units) { return units.size() + 1; },
         "mine: 1025 values given where 1024 were asked"},
        {[](std::span<double>) -> std::size_t { throw std::bad_alloc(); },
         "not enough memory for the battery's tests"},
    };
    for (const auto& c : cases) {
        BatterySource source = callableBatterySource(c.filler, 32, "mine");
        const BatteryRun run = runBattery(BatteryRequest{}, source, RunControl{});
        EXPECT_EQ(run.problem, c.problem);
    }
}

}  // namespace
