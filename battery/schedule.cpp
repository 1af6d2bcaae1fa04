#include "battery/schedule.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <cmath>
#include <memory>

#include "system/workers.h"

namespace pellucine {

namespace {

using u64 = std::uint64_t;

// Values per block, and blocks in the ring: a test may run up to a ring ahead of the slowest,
// so that one that sorts a whole sample does not hold the others up.
constexpr std::size_t kBlock = std::size_t{1} << 15;
constexpr std::size_t kRing = 32;

struct Grading {
    double below;
    Grade grade;
};
constexpr Grading kGrades[] = {{kFailureBelow, Grade::Failure},
                               {kSuspiciousBelow, Grade::Suspicious},
                               {kUnusualBelow, Grade::Unusual}};

// Blocks of values that the source fills once and every test reads.
struct Ring {
    std::vector<double> units = std::vector<double>(kBlock * kRing);
    std::vector<std::uint32_t> words = std::vector<std::uint32_t>(kBlock * kRing);
    std::size_t filled[kRing] = {};
    const double* unitsAt(u64 block) const { return units.data() + block % kRing * kBlock; }
    const std::uint32_t* wordsAt(u64 block) const { return words.data() + block % kRing * kBlock; }
};

// One step's values through every test. Each test reads the blocks in order, on whichever
// worker takes it, so the findings do not depend on the workers. Returns false when the
// source ended before the step's values or a stop was asked for.
class StepRun {
  public:
    StepRun(std::vector<std::unique_ptr<BatteryTest>>& tests, ValueSource& source, Ring& ring,
            u64 values, const std::function<bool()>& stop)
        : tests(tests),
          source(source),
          ring(ring),
          stop(stop),
          blocks((values + kBlock - 1) / kBlock),
          left(values),
          position(tests.size(), 0),
          busy(tests.size(), false) {}

    bool run(unsigned threads) {
        // Workers the system refuses are gone without; with none the caller runs alone.
        runWithHelpers(
            threads - 1, [this] { work(); },
            [this](unsigned started) {
                if (started == 0) {
                    runAlone();
                } else {
                    produce();
                }
            });
        if (failure) {
            std::rethrow_exception(failure);
        }
        return complete;
    }

  private:
    // Fills the next block; false when the source is short or a stop was asked for.
    bool fill() {
        const auto want = static_cast<std::size_t>(std::min<u64>(left, kBlock));
        const std::size_t slot = static_cast<std::size_t>(produced % kRing);
        if (stop && stop()) {
            return false;
        }
        const std::size_t got =
            source.fill(ring.units.data() + slot * kBlock, ring.words.data() + slot * kBlock, want);
        ring.filled[slot] = got;
        read += got;
        left -= got;
        return got == want;
    }
    void runAlone() {
        for (; produced < blocks; ++produced) {
            if (!fill()) {
                complete = false;
                return;
            }
            for (auto& test : tests) {
                test->consume(ring.unitsAt(produced), ring.wordsAt(produced),
                              ring.filled[produced % kRing]);
            }
        }
    }
    u64 slowest() const {
        u64 least = blocks;
        for (const u64 p : position) {
            least = std::min(least, p);
        }
        return least;
    }
    void produce() {
        std::unique_lock lock(mutex);
        while (produced < blocks) {
            // The slot is free once every test has read the block a ring before.
            changed.wait(lock,
                         [this] { return slowest() + kRing > produced || produced >= blocks; });
            if (produced >= blocks) {
                break;  // a test failed on a worker
            }
            lock.unlock();
            bool whole = false;
            try {
                whole = fill();
            } catch (...) {
                // The workers end with the blocks already made; the caller gets the exception.
                lock.lock();
                complete = false;
                blocks = produced;
                changed.notify_all();
                throw;
            }
            lock.lock();
            if (!whole) {
                complete = false;
                blocks = produced;  // the tests stop here
                changed.notify_all();
                break;
            }
            ++produced;
            changed.notify_all();
        }
        changed.wait(lock, [this] { return slowest() >= blocks && running == 0; });
    }
    void work() {
        std::unique_lock lock(mutex);
        for (;;) {
            std::size_t chosen = tests.size();
            changed.wait(lock, [&] {
                chosen = tests.size();
                for (std::size_t i = 0; i < tests.size(); ++i) {
                    if (!busy[i] && position[i] < produced &&
                        (chosen == tests.size() || position[i] < position[chosen])) {
                        chosen = i;
                    }
                }
                return chosen != tests.size() || slowest() >= blocks;
            });
            if (chosen == tests.size()) {
                return;
            }
            busy[chosen] = true;
            ++running;
            const u64 block = position[chosen];
            lock.unlock();
            std::exception_ptr thrown;
            try {
                tests[chosen]->consume(ring.unitsAt(block), ring.wordsAt(block),
                                       ring.filled[block % kRing]);
            } catch (...) {
                thrown = std::current_exception();
            }
            lock.lock();
            busy[chosen] = false;
            --running;
            if (thrown) {
                // The step ends here, that test with it; run() hands the exception on.
                failure = failure ? failure : thrown;
                blocks = std::min(blocks, position[chosen]);
                position[chosen] = std::max(produced, blocks);
                complete = false;
            } else {
                ++position[chosen];
            }
            changed.notify_all();
        }
    }

    std::vector<std::unique_ptr<BatteryTest>>& tests;
    ValueSource& source;
    Ring& ring;
    const std::function<bool()>& stop;
    u64 blocks;
    u64 left;
    std::vector<u64> position;  // the next block of each test
    std::vector<bool> busy;
    u64 produced = 0;
    int running = 0;
    bool complete = true;
    std::exception_ptr failure;  // what a test threw on a worker
    std::mutex mutex;
    std::condition_variable changed;

  public:
    u64 read = 0;
};

}  // namespace

Grade gradeOf(double twoSidedP) {
    for (const Grading& entry : kGrades) {
        if (!(twoSidedP >= entry.below)) {
            return entry.grade;
        }
    }
    return Grade::Pass;
}

std::string_view gradeName(Grade grade) {
    constexpr std::string_view kNames[] = {"pass", "unusual", "suspicious", "FAILURE"};
    return kNames[static_cast<std::size_t>(grade)];
}

std::vector<u64> stepSizes(u64 maxValues) {
    std::vector<u64> sizes;
    u64 total = 0;
    for (u64 size = kFirstStep; size <= maxValues - total && size != 0; size *= 2) {
        sizes.push_back(size);
        total += size;
        if (size > (u64{1} << 62)) {
            break;
        }
    }
    return sizes;
}

u64 TestReport::passedUpTo() const {
    u64 passed = 0;
    for (const StepFinding& step : steps) {
        if (step.grade != Grade::Failure) {
            passed = step.values;
        }
    }
    return passed;
}

u64 valuesThrough(u64 stepValues) {
    return stepValues < kFirstStep ? stepValues : 2 * stepValues - kFirstStep;
}

bool tooUneven(const Finding& finding) {
    return finding.upper <= finding.lower;
}

u64 pointsAt(const TestKind& kind, u64 stepValues, int wordBits) {
    return kind.make(stepValues, wordBits)->pointsPerTest();
}

std::optional<u64> predictedStep(const TestKind& kind, double period, int wordBits) {
    if (!kind.rule) {
        return std::nullopt;
    }
    const double needed = kind.rule->constant * std::pow(period, kind.rule->power);
    for (u64 size = kFirstStep; size <= (u64{1} << 62); size *= 2) {
        if (static_cast<double>(pointsAt(kind, size, wordBits)) >= needed) {
            return size;
        }
    }
    return std::nullopt;
}

BatteryReport runBattery(ValueSource& source, const BatteryOptions& options) {
    BatteryReport report;
    report.period = source.period();
    std::vector<const TestKind*> kinds = options.tests;
    if (kinds.empty()) {
        for (const TestKind& kind : testKinds()) {
            kinds.push_back(&kind);
        }
    }
    const int wordBits = source.wordBits();
    for (const TestKind* kind : kinds) {
        TestReport test;
        test.kind = kind;
        if (report.period) {
            const auto rho = static_cast<double>(*report.period);
            test.predicted = predictedStep(*kind, rho, wordBits);
            if (kind->rule) {
                test.predictedPoints = static_cast<u64>(
                    std::ceil(kind->rule->constant * std::pow(rho, kind->rule->power)));
            }
        }
        report.tests.push_back(std::move(test));
    }

    Ring ring;
    for (const u64 size : stepSizes(options.maxValues)) {
        if (report.period && size > *report.period) {
            report.ending = Ending::Period;
            break;
        }
        if (options.stopRequested && options.stopRequested()) {
            report.ending = Ending::Stopped;
            break;
        }
        std::vector<std::size_t> running;
        std::vector<std::unique_ptr<BatteryTest>> tests;
        for (std::size_t i = 0; i < report.tests.size(); ++i) {
            if (!report.tests[i].firstFailure) {
                running.push_back(i);
                tests.push_back(report.tests[i].kind->make(size, wordBits));
            }
        }
        if (tests.empty()) {
            report.ending = Ending::AllFailed;
            break;
        }
        StepRun step(tests, source, ring, size, options.stopRequested);
        const bool whole = step.run(std::max(1u, options.threads));
        report.valuesRead += step.read;
        if (!whole) {
            report.ending = options.stopRequested && options.stopRequested() ? Ending::Stopped
                                                                             : Ending::InputEnded;
            break;
        }
        for (std::size_t j = 0; j < running.size(); ++j) {
            TestReport& test = report.tests[running[j]];
            StepFinding step;
            step.values = size;
            step.finding = tests[j]->finish();
            step.p = step.finding.twoSided();
            step.grade = gradeOf(step.p);
            step.setting = tests[j]->setting();
            step.points = tests[j]->pointsPerTest();
            if (step.grade == Grade::Failure) {
                test.firstFailure = size;
            }
            test.steps.push_back(std::move(step));
        }
        report.lastStep = size;
        if (options.onStep) {
            options.onStep(report);
        }
    }
    bool allFailed = true;
    for (const TestReport& test : report.tests) {
        allFailed = allFailed && test.firstFailure.has_value();
    }
    if (allFailed && !report.tests.empty()) {
        report.ending = Ending::AllFailed;
    }
    return report;
}

}  // namespace pellucine
