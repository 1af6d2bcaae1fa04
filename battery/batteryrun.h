#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "battery/schedule.h"
#include "battery/sources.h"
#include "battery/tests.h"
#include "system/control.h"

namespace pellucine {

// One whole battery run as every front end asks for it: the tests and the values, a source
// with its theory, and back the findings with all the report needs beside them. Start at
// runBattery below; the sources are in battery/sources.h, the schedule in battery/schedule.h.

struct BatteryRequest {
    std::vector<const TestKind*> tests;  // in this order; all, in the battery's, when empty
    std::uint64_t maxValues = kLevels[0].values;
    // 0: the free cores, at most 8 and one for each test and one to produce.
    unsigned threads = 0;
    // Called on the calling thread after each whole step with the report so far, for a
    // display that follows the run; may be empty.
    std::function<void(const BatteryReport&)> onStep;
};

struct BatteryRun {
    BatteryReport report;
    SourceLabel source;
    SourceTheory theory;
    int wordBits = 32;
    std::uint64_t maxValues = 0;
    unsigned threads = 1;  // the threads it ran on
    // Why the values could not be tested through: the source's problem, or too little
    // memory for the tests; empty where the findings stand.
    std::string problem;

    // Whether the caller's stop ended it.
    bool stopped() const { return report.ending == Ending::Stopped; }
    // Whether no step ran though no stop ended it: every test "not run" is no pass.
    bool nothingTested() const { return report.lastStep == 0 && !stopped(); }
    // Whether any test failed.
    bool anyFailed() const;
};

// The run's verdict: "rejected" where a test failed, else "consistent"; the failed tests in
// the order of their first failures (ties in the report's order).
struct BatteryVerdict {
    std::string_view grade;
    std::vector<std::string> rejectedBy;
};
BatteryVerdict verdictOf(const BatteryRun& run);

// The level of that name ("small", "medium", "large"); nullptr for none.
const Level* levelNamed(std::string_view name);

// The threads a run of that many tests takes by default where worker threads are worth
// starting (system/resources' defaultWorkerThreads): each test reads on one thread, so its
// slowest bound the gain past about 8.
unsigned defaultBatteryThreads(std::size_t tests, int workers);

// Runs the battery over the source (its values set, as the factories set them) within the
// request's values, stopping where control asks (after the last whole step; the run is
// then marked stopped) and counting each value read in control's progress. Safe on several
// threads at once for different sources.
BatteryRun runBattery(const BatteryRequest& request, BatterySource& source,
                      const RunControl& control);

}  // namespace pellucine
