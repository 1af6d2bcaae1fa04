#include "battery/schedule.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "theory/cycles.h"

using namespace pellucine;

namespace {

using u64 = std::uint64_t;

// 2^61 - 1 with the multiplier 2^30 - 2^19, the literature's example of a sound LCG: no test
// here can tell it from random within the sizes used.
// A primitive root mod 2^61 - 1 drawn at random (Python's random.seed(61), randrange(2, M)
// until one above 2^60 of order M - 1): the sparse 2^30 - 2^19 fails the bit tests.
IntegerLcg goodGenerator(u64 seed) {
    return IntegerLcg((WideInt(1) << 61) - 1, WideInt(2246198597927157298), WideInt(0),
                      WideInt(seed));
}

GeneratorSource sourceOf(u64 m, u64 a, u64 c, u64 zo) {
    const CycleFigures cycle = exactCycle(zo % m, m, a % m, c % m);
    return GeneratorSource(IntegerLcg(WideInt(m), WideInt(a), WideInt(c), WideInt(zo)),
                           UInt128(cycle.length));
}

TEST(Grades, ThresholdsOnTheTwoSidedP) {
    struct Case {
        double p;
        Grade grade;
    };
    for (const Case c : {Case{0.5, Grade::Pass}, Case{1e-3, Grade::Pass},
                         Case{9.9e-4, Grade::Unusual}, Case{9.9e-6, Grade::Suspicious},
                         Case{9.9e-11, Grade::Failure}, Case{0, Grade::Failure}}) {
        EXPECT_EQ(gradeOf(c.p), c.grade) << c.p;
    }
}

TEST(Schedule, StepsDoubleWithinTheValues) {
    const std::vector<u64> small = stepSizes(kLevels[0].values);
    EXPECT_EQ(small.front(), 1024u);
    EXPECT_EQ(small.back(), u64{1} << 25);
    EXPECT_EQ(stepSizes(3072), (std::vector<u64>{1024, 2048}));
    EXPECT_EQ(stepSizes(3071), (std::vector<u64>{1024}));
    EXPECT_TRUE(stepSizes(1023).empty());
    EXPECT_EQ(stepSizes(UINT64_MAX).back(), u64{1} << 63);
}

// Each test's p-values on a good generator: two-sided p below 0.05 in at most a few of 48
// samples (2.4 expected), above 1/2 in many, and no failure.
TEST(Battery, PValuesUnderTheNullStayWithinTheirBudget) {
    constexpr int kSamples = 48;
    for (const TestKind& kind : testKinds()) {
        int low = 0;
        int high = 0;
        for (int sample = 0; sample < kSamples; ++sample) {
            GeneratorSource source(goodGenerator(1 + 7919 * static_cast<u64>(sample)),
                                   std::nullopt);
            BatteryOptions options;
            options.tests = {&kind};
            options.maxValues = 1024 + 2048 + 4096 + 8192 + 16384;
            const BatteryReport report = runBattery(source, options);
            const StepFinding& last = report.tests[0].steps.back();
            ASSERT_NE(last.grade, Grade::Failure) << kind.name << " " << sample;
            low += last.p < 0.05;
            high += last.p > 0.5;
        }
        EXPECT_LE(low, 7) << kind.name;
        EXPECT_GE(high, 14) << kind.name;
    }
}

TEST(Battery, FindingsDoNotDependOnTheThreads) {
    // The generator's copies fill blocks on several threads; the source itself is then left
    // after every value read, as one thread leaves it.
    std::vector<BatteryReport> reports;
    std::vector<std::uint32_t> after;
    for (const unsigned threads : {1u, 3u, 8u}) {
        GeneratorSource source = sourceOf(2147483647, 48271, 0, 1);
        BatteryOptions options;
        options.maxValues = u64{1} << 20;
        options.threads = threads;
        reports.push_back(runBattery(source, options));
        double unit = 0;
        std::uint32_t word = 0;
        ASSERT_EQ(source.fill(&unit, &word, 1), 1u);
        after.push_back(word);
    }
    EXPECT_EQ(after[1], after[0]);
    EXPECT_EQ(after[2], after[0]);
    for (const BatteryReport& report : reports) {
        EXPECT_EQ(report.valuesRead, reports[0].valuesRead);
        ASSERT_EQ(report.tests.size(), reports[0].tests.size());
        for (std::size_t i = 0; i < report.tests.size(); ++i) {
            const TestReport& a = report.tests[i];
            const TestReport& b = reports[0].tests[i];
            ASSERT_EQ(a.steps.size(), b.steps.size()) << a.kind->name;
            for (std::size_t j = 0; j < a.steps.size(); ++j) {
                EXPECT_EQ(a.steps[j].finding.statistic, b.steps[j].finding.statistic)
                    << a.kind->name << " step " << j;
            }
        }
    }
}

// A test that runs out of memory on its third block.
class Exhausted : public BatteryTest {
  public:
    void consume(const double*, const std::uint32_t*, std::size_t) override {
        if (++blocks == 3) {
            throw std::bad_alloc();
        }
    }
    Finding finish() override { return {}; }
    std::string setting() const override { return ""; }

  private:
    int blocks = 0;
};

TEST(Battery, AThrowingTestReachesTheCallerOnAnyThreads) {
    const TestKind exhausted{
        "exhausted", "",
        [](u64, int) -> std::unique_ptr<BatteryTest> { return std::make_unique<Exhausted>(); },
        std::nullopt};
    for (const unsigned threads : {1u, 2u, 6u}) {
        GeneratorSource source(goodGenerator(3), std::nullopt);
        BatteryOptions options;
        options.tests = {&exhausted, testKindNamed("gap"), testKindNamed("birthday-2")};
        options.maxValues = u64{1} << 22;
        options.threads = threads;
        EXPECT_THROW(runBattery(source, options), std::bad_alloc) << threads;
    }
}

// A source whose third block the system cannot make (an input that fails, memory refused).
class FailingSource : public ValueSource {
  public:
    int wordBits() const override { return 32; }
    std::size_t fill(double* units, std::uint32_t* words, std::size_t count) override {
        if (++calls == 3) {
            throw std::bad_alloc();
        }
        std::fill(units, units + count, 0.5);
        std::fill(words, words + count, 0x80000000u);
        return count;
    }

  private:
    int calls = 0;
};

TEST(Battery, AFailingSourceReachesTheCallerOnAnyThreads) {
    for (const unsigned threads : {1u, 2u, 6u}) {
        FailingSource source;
        BatteryOptions options;
        options.tests = {testKindNamed("gap"), testKindNamed("birthday-2")};
        options.maxValues = u64{1} << 22;
        options.threads = threads;
        EXPECT_THROW(runBattery(source, options), std::bad_alloc) << threads;
    }
}

TEST(Battery, StopsAtThePeriod) {
    // The start-up constants: a cycle of 2048 after a tail; no window of 4096 is run.
    GeneratorSource source = sourceOf(160000000, 5, 3, 7);
    ASSERT_EQ(source.period(), UInt128(2048));
    const BatteryReport report = runBattery(source, BatteryOptions{});
    EXPECT_EQ(report.ending, Ending::Period);
    EXPECT_EQ(report.lastStep, 2048u);
    EXPECT_EQ(report.valuesRead, 3072u);
}

TEST(Battery, EndsWithTheInput) {
    std::mt19937_64 random(5);
    std::vector<double> values(5000);
    for (double& v : values) {
        v = std::generate_canonical<double, 53>(random);
    }
    UnitSource source(values, 32);
    BatteryOptions options;
    options.threads = 4;
    const BatteryReport report = runBattery(source, options);
    EXPECT_EQ(report.ending, Ending::InputEnded);
    EXPECT_EQ(report.lastStep, 2048u);
    EXPECT_EQ(report.valuesRead, 5000u);
    for (const TestReport& test : report.tests) {
        EXPECT_EQ(test.steps.size(), 2u) << test.kind->name;
    }
}

// Where each generator first fails, against the theory and the levels.
TEST(Battery, FailureSizesOfKnownGenerators) {
    struct Case {
        const char* name;
        u64 m, a, c, zo;
        const char* test;
        u64 failsBy;  // the first failure at this step or before
    };
    const Case cases[] = {
        {"RANDU", u64{1} << 31, 65539, 0, 1, "birthday-3", 4096},
        {"start-up", 160000000, 5, 3, 7, "birthday-2", 1024},
        {"2^32 low bits", u64{1} << 32, 1664525, 1013904223, 1, "linear-complexity", 16384},
        {"2^32 low bits", u64{1} << 32, 1664525, 1013904223, 1, "matrix-rank", 8192},
    };
    for (const Case& c : cases) {
        GeneratorSource source = sourceOf(c.m, c.a, c.c, c.zo);
        BatteryOptions options;
        options.tests = {testKindNamed(c.test)};
        options.threads = 2;
        const BatteryReport report = runBattery(source, options);
        ASSERT_TRUE(report.tests[0].firstFailure) << c.name;
        EXPECT_LE(*report.tests[0].firstFailure, c.failsBy) << c.name;
    }
    // The bits' tests catch what the peers catch, at the step given or before (a failure at
    // step s has read 2s - 2^10 values): RNG_test stdin32 fails the sparse multiplier mod
    // 2^61 - 1 at 2^22 words, the 2^64 one at 2^23 and the 2^48 one at 2^18.
    struct BitCase {
        const char* name;
        WideInt m;
        u64 a, c;
        const char* test;
        u64 failsBy;
    };
    const BitCase bitCases[] = {
        {"2^61-1 sparse", (WideInt(1) << 61) - 1, 1073217536, 0, "ones-bytes", u64{1} << 20},
        {"2^64", WideInt(1) << 64, 6364136223846793005u, 1442695040888963407u, "birthday-low-4",
         u64{1} << 21},
        {"2^48", WideInt(1) << 48, 25214903917, 11, "birthday-low-4", u64{1} << 14},
        {"2^48", WideInt(1) << 48, 25214903917, 11, "low-bit-periods", u64{1} << 17},
    };
    for (const BitCase& c : bitCases) {
        GeneratorSource source(IntegerLcg(c.m, WideInt(c.a), WideInt(c.c), WideInt(12345)),
                               std::nullopt);
        BatteryOptions options;
        options.tests = {testKindNamed(c.test)};
        options.maxValues = 2 * c.failsBy;
        options.threads = 2;
        const BatteryReport report = runBattery(source, options);
        ASSERT_TRUE(report.tests[0].firstFailure) << c.name << " " << c.test;
        EXPECT_LE(*report.tests[0].firstFailure, c.failsBy) << c.name << " " << c.test;
    }
    // The minimal standard generators fail two-dimensional birthday spacings within two
    // doublings of 16 rho^(1/3) points a test.
    for (const u64 a : {u64{16807}, u64{48271}}) {
        GeneratorSource source = sourceOf(2147483647, a, 0, 1);
        BatteryOptions options;
        options.tests = {testKindNamed("birthday-2")};
        const BatteryReport report = runBattery(source, options);
        const TestReport& test = report.tests[0];
        ASSERT_TRUE(test.firstFailure && test.predicted) << a;
        EXPECT_EQ(test.predictedPoints, 20643u);
        EXPECT_LE(*test.firstFailure, *test.predicted * 4) << a;
        EXPECT_GE(*test.firstFailure * 4, *test.predicted) << a;
    }
}

TEST(Battery, AGoodGeneratorPassesSmall) {
    GeneratorSource source(goodGenerator(1), std::nullopt);
    BatteryOptions options;
    options.maxValues = kLevels[0].values;
    options.threads = 4;
    const BatteryReport report = runBattery(source, options);
    EXPECT_EQ(report.lastStep, u64{1} << 25);
    for (const TestReport& test : report.tests) {
        EXPECT_FALSE(test.firstFailure) << test.kind->name;
    }
}

}  // namespace

namespace {

// Random words from the standard library's generator, all 32 bits exact; U = word / 2^32.
class RandomWords : public ValueSource {
  public:
    explicit RandomWords(u64 seed) : random(seed) {}
    int wordBits() const override { return 32; }
    std::size_t fill(double* units, std::uint32_t* words, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) {
            words[i] = static_cast<std::uint32_t>(random() >> 32);
            units[i] = std::ldexp(static_cast<double>(words[i]), -32);
        }
        return count;
    }

  private:
    std::mt19937_64 random;
};

}  // namespace

// Random words at small: no test fails, and the two-sided p-values of every test at every
// step are uniform as a whole: of about 560, within 4 sigma of a tenth below 0.1 and of a
// hundredth below 0.01 (at most 15), their mean within 4 sigma of 1/2.
TEST(Battery, RandomWordsPassSmallWithUniformPValues) {
    RandomWords source(20261231);
    BatteryOptions options;
    options.maxValues = kLevels[0].values;
    options.threads = 4;
    const BatteryReport report = runBattery(source, options);
    double count = 0;
    double sum = 0;
    int belowTenth = 0;
    int belowHundredth = 0;
    for (const TestReport& test : report.tests) {
        EXPECT_FALSE(test.firstFailure) << test.kind->name;
        for (const StepFinding& step : test.steps) {
            ++count;
            sum += step.p;
            belowTenth += step.p < 0.1;
            belowHundredth += step.p < 0.01;
        }
    }
    ASSERT_EQ(count, static_cast<double>(testKinds().size() * 16));
    EXPECT_NEAR(sum / count, 0.5, 4 * std::sqrt(1 / (12 * count)));
    EXPECT_NEAR(belowTenth, count / 10, 4 * std::sqrt(count * 0.09));
    EXPECT_LE(belowHundredth, 15);
}
