#include "battery/schedule.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <algorithm>
#include <cmath>
#include <memory>

#include "system/workers.h"

namespace pellucine {

namespace {

using u64 = std::uint64_t;

// Values per block, and blocks in the ring: a test may run up to a ring ahead of the slowest,
// so that one that sorts a whole sample does not hold the others up.
constexpr std::size_t kBlock = std::size_t{1} << 15;
constexpr std::size_t kRing = 256;

struct Grading {
    double below;
    Grade grade;
};
constexpr Grading kGrades[] = {{kFailureBelow, Grade::Failure},
                               {kSuspiciousBelow, Grade::Suspicious},
                               {kUnusualBelow, Grade::Unusual}};

// Blocks of values that the source fills once and every test reads: at most kRing, and no
// more than the largest step holds, so that a short run takes no more memory than it reads.
struct Ring {
    explicit Ring(u64 largestStep)
        : slots(static_cast<std::size_t>(
              std::clamp<u64>((largestStep + kBlock - 1) / kBlock, 1, kRing))),
          units(kBlock * slots),
          words(kBlock * slots),
          filled(slots, 0),
          ready(slots, 0) {}
    std::size_t slots;
    std::vector<double> units;
    std::vector<std::uint32_t> words;
    std::vector<std::size_t> filled;
    std::vector<char> ready;  // not vector<bool>: workers set neighbouring slots
    const double* unitsAt(u64 block) const { return units.data() + block % slots * kBlock; }
    const std::uint32_t* wordsAt(u64 block) const { return words.data() + block % slots * kBlock; }
};

// The copies of a source that jumps, one for each worker, each at its own place in the
// stream: any worker fills any block, so that no one thread makes every value.
class Producers {
  public:
    explicit Producers(ValueSource& source) : source(source) {}
    // Whether blocks can be filled on several threads at once.
    bool parallel() {
        if (!tried) {
            tried = true;
            split = source.copy() != nullptr;
        }
        return split;
    }
    // Fills count values that start offset values after the run's first into units and
    // words, on a copy of its own for the worker; returns how many.
    std::size_t fill(unsigned worker, u64 offset, double* units, std::uint32_t* words,
                     std::size_t count) {
        Copy& copy = copyFor(worker);
        copy.source->skip(offset - copy.at);
        const std::size_t got = copy.source->fill(units, words, count);
        copy.at = offset + got;
        return got;
    }
    // Leaves the source itself after the values the copies read.
    void settle(u64 read) {
        if (split && read != 0) {
            source.skip(read);
        }
    }

  private:
    struct Copy {
        std::unique_ptr<ValueSource> source;
        u64 at = 0;
    };
    Copy& copyFor(unsigned worker) {
        std::lock_guard lock(mutex);
        while (copies.size() <= worker) {
            copies.push_back(std::make_unique<Copy>());
        }
        Copy& copy = *copies[worker];
        if (!copy.source) {
            copy.source = source.copy();
        }
        return copy;
    }

    ValueSource& source;
    bool tried = false;
    bool split = false;
    std::mutex mutex;
    std::vector<std::unique_ptr<Copy>> copies;
};

// One step's values through every test. Any worker fills the next free block of the ring
// (one at a time, in order, where the source cannot jump) or feeds a block to a test that
// is free; each test reads the blocks in order, so the findings do not depend on the
// workers. Returns false when the source ended before the step's values or a stop was
// asked for.
class StepRun {
  public:
    StepRun(std::vector<std::unique_ptr<BatteryTest>>& tests, ValueSource& source,
            Producers& producers, Ring& ring, u64 offset, u64 values,
            const std::function<bool()>& stop)
        : tests(tests),
          source(source),
          producers(producers),
          ring(ring),
          stop(stop),
          offset(offset),
          blocks((values + kBlock - 1) / kBlock),
          values(values),
          position(tests.size(), 0),
          busy(tests.size(), false),
          parallel(producers.parallel()) {
        std::fill(ring.ready.begin(), ring.ready.end(), 0);
    }

    bool run(unsigned threads) {
        // Workers the system refuses are gone without; with none the caller works alone.
        std::atomic<unsigned> next{1};
        runWithHelpers(
            threads - 1, [this, &next] { work(next.fetch_add(1)); }, [this](unsigned) { work(0); });
        if (failure) {
            std::rethrow_exception(failure);
        }
        return complete;
    }

  private:
    u64 slowest() const {
        u64 least = blocks;
        for (const u64 p : position) {
            least = std::min(least, p);
        }
        return least;
    }
    // Whether the next block may be filled now: its slot is free once every test has read
    // the block a ring before, and a source that cannot jump fills one block at a time.
    bool canFill() const {
        return claimed < blocks && slowest() + ring.slots > claimed && (parallel || filling == 0);
    }
    // The free test with the fewest blocks read among those whose next block is ready.
    std::size_t readyTest() const {
        std::size_t chosen = tests.size();
        for (std::size_t i = 0; i < tests.size(); ++i) {
            if (!busy[i] && position[i] < ready &&
                (chosen == tests.size() || position[i] < position[chosen])) {
                chosen = i;
            }
        }
        return chosen;
    }
    bool finished() const { return slowest() >= blocks && filling == 0 && running == 0; }

    // Fills the block on the worker; false when the source is short or a stop was asked for.
    bool fill(unsigned worker, u64 block) {
        if (stop && stop()) {
            return false;
        }
        const u64 first = block * kBlock;
        const auto want = static_cast<std::size_t>(std::min<u64>(values - first, kBlock));
        const std::size_t slot = static_cast<std::size_t>(block % ring.slots);
        double* units = ring.units.data() + slot * kBlock;
        std::uint32_t* words = ring.words.data() + slot * kBlock;
        const std::size_t got = parallel
                                    ? producers.fill(worker, offset + first, units, words, want)
                                    : source.fill(units, words, want);
        ring.filled[slot] = got;
        return got == want;
    }
    // Ends the step before block: the tests read no further.
    void cut(u64 block) {
        complete = false;
        blocks = std::min(blocks, block);
        for (u64& p : position) {
            p = std::min(p, blocks);
        }
    }

    // Wakes one waiting worker where work is left beside what this one took; it wakes the
    // next the same way. Waking all at each block and test had most of them find nothing
    // and sleep again, which cost more CPU than the tests where a few remained.
    void wakeOneIfMore() {
        if (readyTest() != tests.size() || canFill()) {
            changed.notify_one();
        }
    }

    // Takes the next job until the step is finished. A worker goes back to choose after
    // each job under the lock, so that what the job made possible is seen at once; a
    // worker that waits is woken by one that took a job and left more.
    void work(unsigned worker) {
        std::unique_lock lock(mutex);
        for (;;) {
            std::size_t chosen = tests.size();
            bool filler = false;
            changed.wait(lock, [&] {
                chosen = readyTest();
                // The slowest test first: it holds the ring. Then the next block.
                if (chosen != tests.size() && position[chosen] == slowest()) {
                    return true;
                }
                if (canFill()) {
                    filler = true;
                    return true;
                }
                return chosen != tests.size() || finished();
            });
            if (!filler && chosen == tests.size()) {
                // Finished: the others wake to see it too.
                changed.notify_all();
                return;
            }
            if (filler) {
                const u64 block = claimed++;
                ring.ready[block % ring.slots] = false;
                ring.filled[block % ring.slots] = 0;
                ++filling;
                wakeOneIfMore();
                lock.unlock();
                bool whole = false;
                std::exception_ptr thrown;
                try {
                    whole = fill(worker, block);
                } catch (...) {
                    thrown = std::current_exception();
                }
                lock.lock();
                --filling;
                read += ring.filled[block % ring.slots];
                if (thrown) {
                    failure = failure ? failure : thrown;
                }
                if (!whole) {
                    cut(block);
                } else {
                    ring.ready[block % ring.slots] = true;
                    while (ready < claimed && ring.ready[ready % ring.slots]) {
                        ++ready;
                    }
                }
                continue;
            }
            busy[chosen] = true;
            ++running;
            const u64 block = position[chosen];
            wakeOneIfMore();
            lock.unlock();
            std::exception_ptr thrown;
            try {
                tests[chosen]->consume(ring.unitsAt(block), ring.wordsAt(block),
                                       ring.filled[block % ring.slots]);
            } catch (...) {
                thrown = std::current_exception();
            }
            lock.lock();
            busy[chosen] = false;
            --running;
            if (thrown) {
                // The step ends here, that test with it; run() hands the exception on.
                failure = failure ? failure : thrown;
                cut(block);
            } else {
                ++position[chosen];
            }
        }
    }

    std::vector<std::unique_ptr<BatteryTest>>& tests;
    ValueSource& source;
    Producers& producers;
    Ring& ring;
    const std::function<bool()>& stop;
    u64 offset;  // the step's first value, counted from the run's first
    u64 blocks;
    u64 values;
    std::vector<u64> position;  // the next block of each test
    std::vector<bool> busy;
    bool parallel;
    u64 claimed = 0;  // blocks handed to a filler
    u64 ready = 0;    // blocks filled, all of them before too
    int filling = 0;
    int running = 0;
    bool complete = true;
    std::exception_ptr failure;  // what a test or the source threw on a worker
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

    const std::vector<u64> steps = stepSizes(options.maxValues);
    Ring ring(steps.empty() ? 1 : steps.back());
    Producers producers(source);
    u64 offset = 0;
    for (const u64 size : steps) {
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
        StepRun step(tests, source, producers, ring, offset, size, options.stopRequested);
        const bool whole = step.run(std::max(1u, options.threads));
        report.valuesRead += step.read;
        offset += step.read;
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
    producers.settle(offset);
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
