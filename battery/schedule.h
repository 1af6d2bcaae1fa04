#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "battery/source.h"
#include "battery/statistics.h"
#include "battery/tests.h"

namespace pellucine {

// The battery's run: every test on 2^10 values, then on the next 2^11, 2^12 and so on, each
// step on fresh values, each graded on its two-sided p-value, until the values run out, the
// next step would read more than the cycle, or every test has failed.

enum class Grade { Pass, Unusual, Suspicious, Failure };

// The documented thresholds on the two-sided p-value.
inline constexpr double kUnusualBelow = 1e-3;
inline constexpr double kSuspiciousBelow = 1e-5;
inline constexpr double kFailureBelow = 1e-10;

Grade gradeOf(double twoSidedP);
std::string_view gradeName(Grade grade);

// The levels by the values they read in all.
struct Level {
    std::string_view name;
    std::uint64_t values;
};
inline constexpr Level kLevels[] = {
    {"small", std::uint64_t{1} << 26},
    {"medium", std::uint64_t{1} << 32},
    {"large", std::uint64_t{1} << 38},
};
inline constexpr std::uint64_t kFirstStep = 1024;

// The step sizes whose sum stays within maxValues: 2^10, 2^11, ...
std::vector<std::uint64_t> stepSizes(std::uint64_t maxValues);

// One test at one step.
struct StepFinding {
    std::uint64_t values = 0;  // the step's size
    Finding finding;
    double p = 1;  // two-sided
    Grade grade = Grade::Pass;
    std::string setting;
    std::uint64_t points = 0;  // points a test, where the theory counts them
};

// Why the run ended.
enum class Ending { MaxValues, Period, InputEnded, AllFailed, Stopped };

struct TestReport {
    const TestKind* kind = nullptr;
    std::vector<StepFinding> steps;
    std::optional<std::uint64_t> firstFailure;  // the step size
    // The first step size at which the literature's rule expects a failure, where the period
    // is known.
    std::optional<std::uint64_t> predicted;
    std::uint64_t predictedPoints = 0;
    // The largest step passed (not failed); 0 when none.
    std::uint64_t passedUpTo() const;
};

// The values read up to and including the step of that size: 2 size - 2^10.
std::uint64_t valuesThrough(std::uint64_t stepValues);

// Whether a finding is too uneven (its upper tail the smaller: a statistic too large, too
// many repeats) rather than too even.
bool tooUneven(const Finding& finding);

struct BatteryReport {
    std::vector<TestReport> tests;
    std::uint64_t valuesRead = 0;
    std::uint64_t lastStep = 0;  // the largest step run in full
    Ending ending = Ending::MaxValues;
    std::optional<UInt128> period;
};

struct BatteryOptions {
    std::vector<const TestKind*> tests;  // all when empty
    std::uint64_t maxValues = kLevels[0].values;
    unsigned threads = 1;
    // Called after each step with the report so far.
    std::function<void(const BatteryReport&)> onStep;
    // Asked between blocks: true ends the run after the last whole step.
    std::function<bool()> stopRequested;
};

// Runs the battery over the source. The findings do not depend on the thread count.
BatteryReport runBattery(ValueSource& source, const BatteryOptions& options);

// The points a test of that kind uses at a step of that size.
std::uint64_t pointsAt(const TestKind& kind, std::uint64_t stepValues, int wordBits);

// The first step size (within 2^62) at which the rule's points per test are reached.
std::optional<std::uint64_t> predictedStep(const TestKind& kind, double period, int wordBits);

}  // namespace pellucine
