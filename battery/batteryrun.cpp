#include "battery/batteryrun.h"

#include <algorithm>
#include <memory>
#include <new>

#include "system/resources.h"

namespace pellucine {

namespace {

using u64 = std::uint64_t;

constexpr unsigned kDefaultMostThreads = 8;

// The source with each value it gives counted in the run's progress.
class CountedSource : public ValueSource {
  public:
    CountedSource(ValueSource& source, const RunControl& control)
        : source(source), control(control) {}
    CountedSource(std::unique_ptr<ValueSource> owned, const RunControl& control)
        : owned(std::move(owned)), source(*this->owned), control(control) {}
    int wordBits() const override { return source.wordBits(); }
    std::optional<UInt128> period() const override { return source.period(); }
    std::size_t fill(double* units, std::uint32_t* words, std::size_t count) override {
        const std::size_t got = source.fill(units, words, count);
        control.advance(static_cast<std::int64_t>(got));
        return got;
    }
    std::string problem() const override { return source.problem(); }
    // The copies count what they fill; skipped values were counted where a copy filled them.
    std::unique_ptr<ValueSource> copy() const override {
        std::unique_ptr<ValueSource> inner = source.copy();
        return inner ? std::make_unique<CountedSource>(std::move(inner), control) : nullptr;
    }
    void skip(std::uint64_t count) override { source.skip(count); }

  private:
    std::unique_ptr<ValueSource> owned;
    ValueSource& source;
    const RunControl& control;
};

}  // namespace

bool BatteryRun::anyFailed() const {
    return std::any_of(report.tests.begin(), report.tests.end(),
                       [](const TestReport& test) { return test.firstFailure.has_value(); });
}

BatteryVerdict verdictOf(const BatteryRun& run) {
    std::vector<const TestReport*> failed;
    for (const TestReport& test : run.report.tests) {
        if (test.firstFailure) {
            failed.push_back(&test);
        }
    }
    std::stable_sort(failed.begin(), failed.end(), [](const TestReport* a, const TestReport* b) {
        return *a->firstFailure < *b->firstFailure;
    });
    BatteryVerdict verdict{failed.empty() ? "consistent" : "rejected", {}};
    for (const TestReport* test : failed) {
        verdict.rejectedBy.emplace_back(test->kind->name);
    }
    return verdict;
}

const Level* levelNamed(std::string_view name) {
    for (const Level& level : kLevels) {
        if (level.name == name) {
            return &level;
        }
    }
    return nullptr;
}

unsigned defaultBatteryThreads(std::size_t tests, int workers) {
    return static_cast<unsigned>(std::clamp<u64>(static_cast<u64>(std::max(1, workers)), 1,
                                                 std::min<u64>(kDefaultMostThreads, tests + 1)));
}

BatteryRun runBattery(const BatteryRequest& request, BatterySource& source,
                      const RunControl& control) {
    BatteryRun run;
    run.source = source.label;
    run.theory = source.theory;
    run.wordBits = source.values->wordBits();
    run.maxValues = request.maxValues;
    const std::size_t tests = request.tests.empty() ? testKinds().size() : request.tests.size();
    run.threads = request.threads != 0 ? request.threads
                                       : defaultBatteryThreads(tests, defaultWorkerThreads());

    BatteryOptions options;
    options.tests = request.tests;
    options.maxValues = request.maxValues;
    options.threads = run.threads;
    options.onStep = request.onStep;
    options.stopRequested = [&control] { return control.stopRequested(); };
    CountedSource counted(*source.values, control);
    try {
        run.report = runBattery(counted, options);
    } catch (const std::bad_alloc&) {
        run.problem = "not enough memory for the battery's tests";
        return run;
    }
    run.problem = source.values->problem();
    return run;
}

}  // namespace pellucine
