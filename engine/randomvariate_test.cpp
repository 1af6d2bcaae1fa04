#include "engine/randomvariate.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/numeric.h"

using namespace pellucine;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<std::string> g_reports;

void captureReport(const char* module, const char* text) {
    g_reports.push_back(std::string(module) + ": " + text);
}

std::vector<std::string> reported(std::initializer_list<const char*> texts) {
    std::vector<std::string> lines;
    for (const char* text : texts) {
        lines.push_back(std::string("randomvariate: ") + text);
    }
    return lines;
}

// Captures the engine's reports and starts every case with no normal draw accepted.
struct EngineTest : testing::Test {
    void SetUp() override {
        g_reports.clear();
        previous = setReportHandler(captureReport);
        savedLastAccepted = g_lastAccepted;
        g_lastAccepted = 0;
    }
    void TearDown() override {
        setReportHandler(previous);
        g_lastAccepted = savedLastAccepted;
    }

    ReportHandler previous = nullptr;
    double savedLastAccepted = 0;
};

struct Constants {
    double Zo;
    double M;
    double A;
    double C;
    RandomVariate make() const { return RandomVariate(Zo, M, A, C); }
};

constexpr Constants kDefaults{7, 160000000, 5, 3};
constexpr Constants kMinstd0{1, 2147483647, 16807, 0};
constexpr Constants kMinstd{1, 2147483647, 48271, 0};
constexpr Constants kRandu{1, 2147483648.0, 65539, 0};
constexpr Constants kWide{0, 160000000, 31415821, 1};

// --- Advance -----------------------------------------------------------------------------

struct StreamCase {
    const char* name;
    Constants constants;
    std::vector<double> states;
    double firstUnit;
};

const StreamCase kStreams[] = {
    {"defaults",
     kDefaults,
     {38, 193, 968, 4843, 24218, 121093, 605468, 3027343, 15136718, 75683593, 58417968, 132089843,
      20449218, 102246093, 31230468},
     2.375e-07},
    {"fractions", {3, 10.9, 2.5, 0.6}, {8}, 8 / 10.9},
    {"negativeDividend", {7, 5, -3, 0}, {-1}, -0.2},
    {"truncationTowardZero", {0, 10, 1, -0.5}, {0, 0}, 0},
    {"negativeModulus", {7, -5, 3, 0}, {1}, -0.2},
    {"randu", kRandu, {65539, 393225, 1769499, 7077969, 26542323}, 65539 / 2147483648.0},
    {"sumsBeyond32Bits", kWide, {1, 31415822, 80519863, 2952524, 125482205, 90965306}, 1 / 160e6},
    // -2^63 rem -1 overflows in hardware.
    {"mostNegativeByMinusOne", {-4611686018427387904.0, -1, 2, 0}, {0, 0}, -0.0},
};

class StreamTest : public EngineTest, public testing::WithParamInterface<StreamCase> {};

TEST_P(StreamTest, AdvancesGiveTheStatesAndIndexesAgree) {
    const StreamCase& c = GetParam();
    RandomVariate generator = c.constants.make();
    EXPECT_EQ(generator.nextUniform(), c.firstUnit);
    EXPECT_EQ(generator.current(), c.firstUnit);
    generator.restart();
    for (std::size_t k = 0; k < c.states.size(); ++k) {
        SCOPED_TRACE(k + 1);
        EXPECT_EQ(generator.next(), c.states[k]);
        const auto index = static_cast<std::int32_t>(k + 1);
        EXPECT_EQ(generator.valueAt(index), c.states[k]);
        EXPECT_EQ(generator.valueAtByLoop(index), c.states[k]);
    }
    EXPECT_EQ(generator.advanceStatus(), AdvanceStatus::Defined);
    EXPECT_TRUE(g_reports.empty());
}

INSTANTIATE_TEST_SUITE_P(Engine, StreamTest, testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, CurrentReadsWithoutAdvancing) {
    RandomVariate generator;
    EXPECT_EQ(generator.current(), 4.375e-08);
    EXPECT_EQ(generator.current(), 4.375e-08);
    EXPECT_EQ(generator.next(), 38);
}

TEST_F(EngineTest, SettersChangeOnlyTheirField) {
    RandomVariate generator;
    generator.next();
    generator.next();  // 193
    generator.setZo(100);
    EXPECT_EQ(generator.getZo(), 100);
    EXPECT_EQ(generator.next(), 968);
    generator.restart();
    EXPECT_EQ(generator.next(), 503);

    RandomVariate noIncrement;
    noIncrement.setC(0);
    EXPECT_EQ(noIncrement.getC(), 0);
    EXPECT_EQ(noIncrement.next(), 35);
    noIncrement.setA(2);
    noIncrement.setM(50);
    EXPECT_EQ(noIncrement.getA(), 2);
    EXPECT_EQ(noIncrement.current(), 35 / 50.0);
    EXPECT_EQ(noIncrement.next(), 20);
}

TEST_F(EngineTest, StandardGeneratorsReachTheirTenThousandthValue) {
    struct Case {
        Constants constants;
        double expected;
    };
    for (const Case& c : {Case{kMinstd0, 1043618065}, Case{kMinstd, 399268537}}) {
        RandomVariate generator = c.constants.make();
        for (int k = 0; k < 10000; ++k) {
            generator.next();
        }
        EXPECT_EQ(generator.current() * c.constants.M, c.expected);
        EXPECT_EQ(generator.valueAt(10000), c.expected);
        EXPECT_EQ(generator.valueAtByLoop(10000), c.expected);
    }
}

// --- Advances without a result ----------------------------------------------------------

struct UndefinedCase {
    const char* name;
    Constants constants;
    AdvanceStatus status;
};

const UndefinedCase kUndefined[] = {
    {"zeroModulus", {7, 0, 5, 3}, AdvanceStatus::NoModulus},
    {"fractionalModulus", {7, 0.5, 5, 3}, AdvanceStatus::NoModulus},
    {"negativeFractionalModulus", {7, -0.9, 5, 3}, AdvanceStatus::NoModulus},
    {"modulusNaN", {7, kNaN, 5, 3}, AdvanceStatus::NoSum},
    {"modulusInfinite", {7, kInf, 5, 3}, AdvanceStatus::NoSum},
    {"modulusBeyond64Bits", {7, 1e19, 5, 3}, AdvanceStatus::NoSum},
    {"multiplierNaN", {7, 100, kNaN, 3}, AdvanceStatus::NoSum},
    {"incrementInfinite", {7, 100, 5, kInf}, AdvanceStatus::NoSum},
    {"seedNaN", {kNaN, 100, 5, 3}, AdvanceStatus::NoSum},
    {"sumBeyond64Bits", {1e18, 2e18, 10, 0}, AdvanceStatus::NoSum},
};

class UndefinedAdvanceTest : public EngineTest,
                             public testing::WithParamInterface<UndefinedCase> {};

TEST_P(UndefinedAdvanceTest, IsRefusedReportedAndLeavesTheState) {
    const UndefinedCase& c = GetParam();
    RandomVariate generator = c.constants.make();
    EXPECT_EQ(generator.advanceStatus(), c.status);
    const char* text = c.status == AdvanceStatus::NoModulus ? kReportNoModulus : kReportNoSum;
    const double seed = c.constants.Zo;

    EXPECT_EQ(std::isnan(generator.next()), std::isnan(seed));
    EXPECT_EQ(g_reports, reported({text}));
    // The state stays, so the next advance fails again.
    g_reports.clear();
    const double again = generator.next();
    EXPECT_TRUE(again == seed || (std::isnan(again) && std::isnan(seed)));
    EXPECT_EQ(g_reports, reported({text}));

    // The index-addressed chain stops at the first step without a result, and says so once.
    g_reports.clear();
    const double far = generator.valueAt(std::numeric_limits<std::int32_t>::max());
    EXPECT_TRUE(far == seed || (std::isnan(far) && std::isnan(seed)));
    EXPECT_EQ(g_reports, reported({text}));
}

INSTANTIATE_TEST_SUITE_P(Engine, UndefinedAdvanceTest, testing::ValuesIn(kUndefined),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, AdvanceStatusFollowsReachableSums) {
    struct Case {
        Constants constants;
        AdvanceStatus status;
    };
    const Case cases[] = {
        // The present sum fits, but states up to 2^62 - 1 times 4 would not.
        {{1, 4611686018427387904.0, 4, 0}, AdvanceStatus::NoSum},
        {{1, 4611686018427387904.0, 1, 0}, AdvanceStatus::Defined},
        {{-1, -2147483648.0, -65539, -7}, AdvanceStatus::Defined},
        {kMinstd0, AdvanceStatus::Defined},
        {kMinstd, AdvanceStatus::Defined},
        {kWide, AdvanceStatus::Defined},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.constants.M << " " << c.constants.A);
        EXPECT_EQ(c.constants.make().advanceStatus(), c.status);
    }
}

// Wherever the status says Defined, no advance may fail: random constants spread over
// every magnitude, advanced a while.
TEST_F(EngineTest, DefinedStatusNeverPromisesTooMuch) {
    std::mt19937_64 random(20240601);
    auto magnitude = [&random]() {
        const double value = std::ldexp(std::generate_canonical<double, 53>(random),
                                        static_cast<int>(random() % 66));
        return random() % 4 == 0 ? std::trunc(value) : value;
    };
    auto signedMagnitude = [&]() { return random() % 3 == 0 ? -magnitude() : magnitude(); };
    int defined = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        RandomVariate generator(signedMagnitude(), signedMagnitude(), signedMagnitude(),
                                signedMagnitude());
        if (generator.advanceStatus() != AdvanceStatus::Defined) {
            continue;
        }
        ++defined;
        for (int k = 0; k < 20; ++k) {
            generator.next();
        }
        ASSERT_TRUE(g_reports.empty()) << "trial " << trial;
    }
    EXPECT_GT(defined, 300);
}

// --- Draws -------------------------------------------------------------------------------

struct DrawCase {
    const char* name;
    std::function<double(RandomVariate&)> draw;
    double expected;
    double relativeError;  // 0: exactly
};

const DrawCase kDraws[] = {
    {"uniformUnit", [](RandomVariate& g) { return g.uniform(0, 1); }, 2.375e-07, 0},
    {"uniformShifted", [](RandomVariate& g) { return g.uniform(2, 4); }, 2.000000475, 1e-15},
    {"exponentialScale2", [](RandomVariate& g) { return g.exponential(0, 2); }, 30.5062, 5e-6},
    {"exponentialScale1", [](RandomVariate& g) { return g.exponential(0, 1); }, 15.2531, 5e-6},
    {"exponentialNegative", [](RandomVariate& g) { return g.exponential(3, 1); }, -30.5062, 5e-6},
    {"exponentialCdf", [](RandomVariate& g) { return g.exponentialCdf(0, 1); }, 2.3749997e-07,
     5e-8},
    {"exponentialCdfBelowLocation", [](RandomVariate& g) { return g.exponentialCdf(0.5, 1); },
     -0.648721, 5e-6},
    {"weibullCdfBelowLocation", [](RandomVariate& g) { return g.weibullCdf(0.5, 1, 2); }, 0, 0},
    {"weibull", [](RandomVariate& g) { return g.weibull(0, 2, 2); }, 7.81104, 5e-6},
    {"triangularMiddle", [](RandomVariate& g) { return g.triangular(0, 1, 0.5); }, 0.000344601,
     5e-6},
    {"triangularModeAtMin", [](RandomVariate& g) { return g.triangular(0, 1, 0); }, 1.1875e-07,
     5e-6},
    {"triangularModeAtMax", [](RandomVariate& g) { return g.triangular(0, 1, 1); }, 0.000487340,
     5e-6},
};

class DrawTest : public EngineTest, public testing::WithParamInterface<DrawCase> {};

TEST_P(DrawTest, FirstDrawOfTheDefaultGenerator) {
    const DrawCase& c = GetParam();
    RandomVariate generator;
    const double value = c.draw(generator);
    if (c.relativeError == 0) {
        EXPECT_EQ(value, c.expected);
    } else {
        EXPECT_NEAR(value, c.expected, std::fabs(c.expected) * c.relativeError);
    }
    EXPECT_EQ(generator.current(), 2.375e-07) << "one advance, whose unit value it used";
    EXPECT_TRUE(g_reports.empty());
}

INSTANTIATE_TEST_SUITE_P(Engine, DrawTest, testing::ValuesIn(kDraws),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, DrawsThatCoincideExactly) {
    using Draw = std::function<double(RandomVariate&)>;
    const std::pair<Draw, Draw> pairs[] = {
        {[](RandomVariate& g) { return g.exponential(1, 2); },
         [](RandomVariate& g) { return g.exponential(0, 1); }},
        {[](RandomVariate& g) { return g.weibullCdf(0, 1, 1); },
         [](RandomVariate& g) { return g.exponentialCdf(0, 1); }},
        {[](RandomVariate& g) { return g.weibull(0, 1, 1); },
         [](RandomVariate& g) { return g.exponential(0, 1); }},
        {[](RandomVariate& g) { return g.uniformAt(2, 4, 1); },
         [](RandomVariate& g) { return g.uniform(2, 4); }},
        {[](RandomVariate& g) { return g.exponentialAt(0, 1, 1); },
         [](RandomVariate& g) { return g.exponential(0, 1); }},
        {[](RandomVariate& g) { return g.weibullAt(0, 1, 1, 1); },
         [](RandomVariate& g) { return g.exponential(0, 1); }},
        {[](RandomVariate& g) { return g.triangularAt(0, 1, 0.5, 1); },
         [](RandomVariate& g) { return g.triangular(0, 1, 0.5); }},
        {[](RandomVariate& g) { return g.normal(0, 0); },
         [](RandomVariate& g) { return g.normal(1, 2); }},
    };
    for (std::size_t k = 0; k < std::size(pairs); ++k) {
        SCOPED_TRACE(k);
        RandomVariate first;
        RandomVariate second;
        EXPECT_EQ(pairs[k].first(first), pairs[k].second(second));
    }
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(EngineTest, NormalAcceptsInItsFourthAttempt) {
    RandomVariate generator;
    EXPECT_EQ(generator.lastAccepted(), 0);
    const double value = generator.normal(1, 2);
    // Y = -ln(75683593 / 160000000), the tenth state; U3 > 0.5 gives -Y.
    EXPECT_EQ(value, std::log(75683593 / 160000000.0));
    EXPECT_NEAR(value, -0.748612, 5e-6);
    EXPECT_EQ(generator.lastAccepted(), 58417968 / 160000000.0);
    EXPECT_EQ(g_lastAccepted, 0.3651123);
    EXPECT_EQ(generator.current(), 0.82556151875);
    EXPECT_EQ(generator.next(), 20449218) << "twelve advances";
}

TEST_F(EngineTest, StateZeroGivesTheIeeeResults) {
    RandomVariate generator(0, 10, 1, 0);
    EXPECT_EQ(generator.triangular(2, 5, 3), 2);
    EXPECT_EQ(generator.weibull(0, 1, 2), kInf);
    EXPECT_EQ(generator.exponential(0, 1), kInf);
    EXPECT_EQ(generator.exponential(2, 1), -kInf);
    g_lastAccepted = 0.5;
    EXPECT_EQ(generator.normal(0, 1), kInf);
    EXPECT_EQ(generator.lastAccepted(), 0);
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(EngineTest, NormalGivesUpWhenNoAttemptCanAccept) {
    const Constants cases[] = {
        {9, 10, 1, 0},   // stays at 9: E is about 0.670 below U2 = 0.9
        {-3, 10, 1, 0},  // a negative state: ln U is not a number
    };
    for (const Constants& c : cases) {
        SCOPED_TRACE(c.Zo);
        g_reports.clear();
        g_lastAccepted = 0.25;
        RandomVariate generator = c.make();
        EXPECT_TRUE(std::isnan(generator.normal(0, 1)));
        EXPECT_EQ(g_lastAccepted, 0.25);
        EXPECT_EQ(generator.current(), c.Zo / 10);
        EXPECT_EQ(g_reports, reported({kReportNoAcceptance}));
    }
    // Without a modulus every advance is reported as well; the draw still ends.
    g_reports.clear();
    RandomVariate noModulus(7, 0, 5, 3);
    EXPECT_TRUE(std::isnan(noModulus.normal(0, 1)));
    EXPECT_EQ(g_reports.size(), 3u * kNormalMaxAttempts + 1);
    EXPECT_EQ(g_reports.back(), reported({kReportNoAcceptance}).back());
}

// --- Preconditions ----------------------------------------------------------------------

struct PreconditionCase {
    const char* name;
    std::function<double(RandomVariate&)> draw;
    const char* report;  // nullptr: the precondition holds
    double expected;     // the formula's value all the same; NaN: not checked
    int advances;
};

const PreconditionCase kPreconditions[] = {
    {"uniformEmpty", [](RandomVariate& g) { return g.uniform(1, 1); }, "b > a", 1, 1},
    {"uniformNaN", [](RandomVariate& g) { return g.uniform(kNaN, 1); }, "b > a", kNaN, 1},
    {"uniformUpperNaN", [](RandomVariate& g) { return g.uniform(0, kNaN); }, "b > a", kNaN, 1},
    {"exponentialNoScale", [](RandomVariate& g) { return g.exponential(0, 0); }, "b > 0", kNaN, 1},
    {"exponentialScaleNaN", [](RandomVariate& g) { return g.exponential(0, kNaN); }, "b > 0", kNaN,
     1},
    {"exponentialLocationNaN", [](RandomVariate& g) { return g.exponential(kNaN, 1); }, nullptr,
     kNaN, 1},
    {"exponentialCdfNegativeScale", [](RandomVariate& g) { return g.exponentialCdf(0, -1); },
     "b > 0", kNaN, 1},
    {"triangularPoint", [](RandomVariate& g) { return g.triangular(1, 1, 1); },
     "xMin < xMax && xMin <= C && C <= xMax", kNaN, 1},
    {"triangularModeOutside", [](RandomVariate& g) { return g.triangular(0, 1, 2); },
     "xMin < xMax && xMin <= C && C <= xMax", kNaN, 1},
    {"triangularModeNaN", [](RandomVariate& g) { return g.triangular(0, 1, kNaN); },
     "xMin < xMax && xMin <= C && C <= xMax", kNaN, 1},
    {"triangularModeAtMax", [](RandomVariate& g) { return g.triangular(0, 1, 1); }, nullptr, kNaN,
     1},
    {"triangularModeAtMin", [](RandomVariate& g) { return g.triangular(0, 1, 0); }, nullptr, kNaN,
     1},
    {"weibullNoShape", [](RandomVariate& g) { return g.weibull(0, 1, 0); }, "b > 0.0 && c > 0.0",
     kNaN, 1},
    {"weibullScaleNaN", [](RandomVariate& g) { return g.weibull(0, kNaN, 1); },
     "b > 0.0 && c > 0.0", kNaN, 1},
    {"weibullCdfNoScale", [](RandomVariate& g) { return g.weibullCdf(0, 0, 1); },
     "b > 0.0 && c > 0.0", kNaN, 1},
    {"weibullCdfShapeNaN", [](RandomVariate& g) { return g.weibullCdf(0, 1, kNaN); },
     "b > 0.0 && c > 0.0", kNaN, 1},
    {"uniformAtEmpty", [](RandomVariate& g) { return g.uniformAt(1, 1, 5); }, "b > a", 1, 0},
    {"exponentialAtNoScale", [](RandomVariate& g) { return g.exponentialAt(0, 0, 5); }, "b > 0",
     kNaN, 0},
    {"triangularAtReversed", [](RandomVariate& g) { return g.triangularAt(1, 0, 0.5, 1); },
     "xMin < xMax && xMin <= C && C <= xMax", kNaN, 0},
    {"weibullAtNoShape", [](RandomVariate& g) { return g.weibullAt(0, 1, 0, 1); },
     "b > 0.0 && c > 0.0", kNaN, 0},
    {"sectionRatioReversed", [](RandomVariate&) { return RandomVariate::sectionRatio(1, 2); },
     "a > b", 3, 0},
};

class PreconditionTest : public EngineTest, public testing::WithParamInterface<PreconditionCase> {};

TEST_P(PreconditionTest, IsReportedAndTheFormulaStillRuns) {
    const PreconditionCase& c = GetParam();
    RandomVariate generator;
    const double value = c.draw(generator);
    if (c.report) {
        EXPECT_EQ(g_reports, reported({c.report}));
    } else {
        EXPECT_TRUE(g_reports.empty());
    }
    if (!std::isnan(c.expected)) {
        EXPECT_EQ(value, c.expected);
    }
    EXPECT_EQ(generator.current(), c.advances == 1 ? 2.375e-07 : 4.375e-08);
}

INSTANTIATE_TEST_SUITE_P(Engine, PreconditionTest, testing::ValuesIn(kPreconditions),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Reports -----------------------------------------------------------------------------

TEST_F(EngineTest, DefaultHandlerWritesOneLineToStandardError) {
    EXPECT_EQ(setReportHandler(nullptr), captureReport);
    testing::internal::CaptureStderr();
    RandomVariate generator;
    generator.uniform(1, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "randomvariate: b > a\n");
    setReportHandler(captureReport);
}

TEST_F(EngineTest, MutesNestAndRelease) {
    {
        ReportMute outer;
        {
            ReportMute inner;
            report("b > a");
        }
        report("b > 0");
    }
    EXPECT_TRUE(g_reports.empty());
    report("a > b");
    EXPECT_EQ(g_reports, reported({"a > b"}));
}

// --- Index-addressed draws ------------------------------------------------------------

TEST_F(EngineTest, IndexAddressedValuesOfTheDefaults) {
    struct Case {
        std::int32_t n;
        double value;
    };
    const Case cases[] = {{0, 7},
                          {1, 38},
                          {11, 58417968},
                          {-1, 1},
                          {-1000, 1},
                          {std::numeric_limits<std::int32_t>::max(), 109980468},
                          {std::numeric_limits<std::int32_t>::min(), 1}};
    RandomVariate generator;
    generator.next();
    g_lastAccepted = 0.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(generator.valueAt(c.n), c.value);
        EXPECT_EQ(generator.uniformAt(c.n), c.value / 160000000);
    }
    EXPECT_EQ(generator.uniformAt(0), 4.375e-08);
    EXPECT_EQ(generator.uniformAt(-1), 6.25e-09);
    generator.exponentialAt(0, 1, 3);
    generator.triangularAt(0, 1, 0.5, 3);
    generator.weibullAt(0, 1, 1, 3);
    generator.uniformAt(0, 1, 3);
    EXPECT_EQ(generator.current(), 2.375e-07) << "no index-addressed call touches Zi";
    EXPECT_EQ(generator.lastAccepted(), 0.5);
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(EngineTest, IndexesFollowThePresentSeed) {
    RandomVariate generator;
    generator.setZo(100);
    EXPECT_EQ(generator.valueAt(1), 503);
    generator.setZo(7.5);
    EXPECT_EQ(generator.valueAt(0), 7.5);
    EXPECT_EQ(generator.valueAt(1), 40);
    EXPECT_EQ(generator.valueAt(2), 203);
}

// The jump-ahead must give the loop's result bit for bit, on both sides of its own limits:
// whole and fractional constants, sums just below and above 2^53, seeds beyond M.
TEST_F(EngineTest, JumpAheadMatchesTheLoop) {
    const ReportMute mute;  // some of the sums leave the 64-bit range
    std::mt19937_64 random(7160000000);
    auto below = [&random](std::uint64_t limit) { return static_cast<double>(random() % limit); };
    for (int trial = 0; trial < 3000; ++trial) {
        const int modulusBits = 1 + static_cast<int>(random() % 40);
        const double M = 1 + below(std::uint64_t{1} << modulusBits);
        // A multiplier around 2^53 / M puts the largest sum on either side of 2^53.
        const double edge = std::ldexp(1.0, 53) / M;
        double A = random() % 2
                       ? std::floor(edge * (0.5 + std::generate_canonical<double, 53>(random)))
                       : below(1 << 20);
        double C = random() % 4 == 0 ? below(std::uint64_t{1} << 53) : below(1000);
        double Zo = random() % 4 == 0 ? M + below(1000) : below(static_cast<std::uint64_t>(M));
        switch (random() % 8) {
            case 0:
                A += 0.5;
                break;
            case 1:
                C = -C;
                break;
            case 2:
                Zo += 0.25;
                break;
            default:
                break;
        }
        const RandomVariate generator(Zo, M, A, C);
        const auto n = static_cast<std::int32_t>(random() % 3000);
        ASSERT_EQ(generator.valueAt(n), generator.valueAtByLoop(n))
            << "Zo " << Zo << " M " << M << " A " << A << " C " << C << " n " << n;
    }
}

// --- Exact advance -----------------------------------------------------------------------

constexpr double kTwoTo52 = 4503599627370496.0;
constexpr double kTwoTo53 = 9007199254740992.0;
constexpr double kTwoTo62 = 4611686018427387904.0;
constexpr double kTwoTo63 = 9223372036854775808.0;
// 3 * (M - 1) = 2^53 + 1, whose double rounds to 2^53.
constexpr double kThirdAbove = 3002399751580332.0;

struct DomainCase {
    const char* name;
    Constants constants;
    bool exact;
};

const DomainCase kDomains[] = {
    {"defaults", kDefaults, true},
    {"minstd", kMinstd, true},
    {"randu", kRandu, true},
    {"wide", kWide, true},
    {"sumExactlyTwoTo53ByIncrement", {kTwoTo53 - 1, kTwoTo53, 1, 1}, true},
    {"sumExactlyTwoTo53ByProduct", {kTwoTo52, kTwoTo52 + 1, 2, 0}, true},
    {"sumExactlyTwoTo53ByLargeMultiplier", {1, 2, kTwoTo53, 0}, true},
    {"sumExactlyTwoTo53WithoutMultiplier", {3, 10, 0, kTwoTo53}, true},
    {"sumOneAboveByIncrement", {kTwoTo53 - 1, kTwoTo53, 1, 2}, false},
    {"sumOneAboveRounded", {kThirdAbove - 1, kThirdAbove, 3, 0}, false},
    {"incrementAboveTwoTo53", {3, 10, 0, kTwoTo53 + 2}, false},
    {"multiplierAboveTwoTo53", {1, 2, 2 * kTwoTo53, 0}, false},
    {"lastState", {159999999, 160000000, 5, 3}, true},
    {"seedAtModulus", {160000000, 160000000, 5, 3}, false},
    {"seedBeyondModulus", {160000123, 160000000, 5, 3}, false},
    {"negativeSeed", {-7, 160000000, 5, 3}, false},
    {"fractionalSeed", {7.5, 160000000, 5, 3}, false},
    {"negativeZeroSeed", {-0.0, 160000000, 5, 3}, true},
    {"seedNaN", {kNaN, 100, 5, 3}, false},
    {"noIncrement", {1, 2147483647, 16807, 0}, true},
    {"noIncrementFromZero", {0, 2147483647, 16807, 0}, true},
    {"noMultiplier", {5, 100, 0, 42}, true},
    {"negativeZeroConstants", {5, 100, -0.0, -0.0}, true},
    {"modulusOne", {0, 1, 5, 3}, true},
    {"modulusOneHugeMultiplier", {0, 1, 1e300, 3}, true},
    {"modulusOneSeedOne", {1, 1, 5, 3}, false},
    {"hugeModulusNoMultiplier", {kTwoTo62 + 2048, kTwoTo62 * 1.5, 0, 9}, true},
    {"modulusTwoTo63", {5, kTwoTo63, 0, 9}, false},
    {"fractions", {3, 10.9, 2.5, 0.6}, false},
    {"fractionalModulus", {3, 10.5, 2, 1}, false},
    {"fractionalMultiplier", {3, 11, 2.5, 1}, false},
    {"fractionalIncrement", {3, 11, 2, 0.5}, false},
    {"negativeMultiplier", {7, 5, -3, 0}, false},
    {"negativeIncrement", {0, 10, 1, -1}, false},
    {"negativeModulus", {7, -5, 3, 0}, false},
    {"zeroModulus", {7, 0, 5, 3}, false},
    {"modulusInfinite", {7, kInf, 5, 3}, false},
    {"multiplierNaN", {7, 100, kNaN, 3}, false},
    {"sumBeyond64Bits", {1e18, 2e18, 10, 0}, false},
};

std::uint64_t bits(double x) {
    return std::bit_cast<std::uint64_t>(x);
}

// Advance k of both generators must agree bit for bit, reports included. With a modulus the
// generator draws its unit value instead, which must be the reference's state over M.
void expectSameStep(RandomVariate& generator, RandomVariate& reference, int k,
                    std::optional<double> unitOf = std::nullopt) {
    g_reports.clear();
    const double value = unitOf ? generator.nextUniform() : generator.next();
    const std::vector<std::string> reports = g_reports;
    g_reports.clear();
    const double state = reference.nextByDefinition();
    const double expected = unitOf ? state / *unitOf : state;
    ASSERT_EQ(bits(value), bits(expected))
        << "advance " << k << ": " << value << " against " << expected;
    ASSERT_EQ(reports, g_reports) << "advance " << k;
    ASSERT_EQ(bits(generator.state()), bits(reference.state()));
    ASSERT_EQ(bits(generator.current()), bits(reference.current()));
}

class ExactDomainTest : public EngineTest, public testing::WithParamInterface<DomainCase> {};

TEST_P(ExactDomainTest, NextMatchesTheDoubleArithmeticOverALongStream) {
    const DomainCase& c = GetParam();
    RandomVariate generator = c.constants.make();
    RandomVariate reference = c.constants.make();
    EXPECT_EQ(generator.exactDomain(), c.exact);
    EXPECT_EQ(bits(generator.current()), bits(reference.current()));
    // Streams that report do so at every advance; fewer of those keep the test short.
    const int advances =
        c.constants.make().advanceStatus() == AdvanceStatus::Defined ? 1000000 : 1000;
    for (int k = 1; k <= advances; ++k) {
        expectSameStep(generator, reference, k,
                       k % 3 == 0 ? std::optional(c.constants.M) : std::nullopt);
    }
    EXPECT_EQ(bits(generator.current()), bits(reference.current()));
}

TEST_P(ExactDomainTest, SkipAheadMatchesTheAdvancesOrChangesNothing) {
    const DomainCase& c = GetParam();
    const ReportMute mute;
    const std::uint64_t counts[] = {0, 1, 2, 3, 1000, 65537};
    for (std::uint64_t n : counts) {
        SCOPED_TRACE(n);
        RandomVariate generator = c.constants.make();
        const double before = generator.state();
        ASSERT_EQ(generator.skipAhead(n), c.exact);
        if (!c.exact) {
            EXPECT_EQ(bits(generator.state()), bits(before));
            continue;
        }
        RandomVariate reference = c.constants.make();
        for (std::uint64_t k = 0; k < n; ++k) {
            reference.nextByDefinition();
        }
        EXPECT_EQ(bits(generator.state()), bits(reference.state()));
        EXPECT_TRUE(generator.exactDomain());
        // And the stream goes on from there as it would have.
        for (int k = 1; k <= 100; ++k) {
            expectSameStep(generator, reference, k);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, ExactDomainTest, testing::ValuesIn(kDomains),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, SkipAheadAcrossTheWholeCountRange) {
    // 48271 is a primitive root modulo 2^31 - 1: every multiple of 2^31 - 2 advances
    // returns to the seed.
    struct Case {
        Constants constants;
        std::uint64_t n;
        double expected;
    };
    const Case cases[] = {
        {kMinstd, 2147483646, 1},      {kMinstd, 2147483646ULL * 123456789, 1},
        {kMinstd, 10000, 399268537},   {kMinstd, 2147483646ULL * 987654321 + 10000, 399268537},
        {kMinstd0, 10000, 1043618065}, {kDefaults, 2147483647, 109980468},
        {{0, 1, 5, 3}, UINT64_MAX, 0}, {{5, 100, 0, 42}, UINT64_MAX, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.constants.A << " " << c.n);
        RandomVariate generator = c.constants.make();
        ASSERT_TRUE(generator.skipAhead(c.n));
        EXPECT_EQ(generator.state(), c.expected);
    }
    EXPECT_TRUE(g_reports.empty());
}

// Random constants on both sides of every limit of the domain, the fast advance and the
// jump against the double arithmetic.
TEST_F(EngineTest, ExactAdvanceMatchesOnRandomConstants) {
    const ReportMute mute;
    std::mt19937_64 random(20261222);
    auto below = [&random](std::uint64_t limit) { return static_cast<double>(random() % limit); };
    int exact = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const int modulusBits = 1 + static_cast<int>(random() % 53);
        const double M = 1 + below(std::uint64_t{1} << modulusBits);
        // A multiplier around 2^53 / (M - 1) puts the largest sum on either side of 2^53.
        const double edge = M > 1 ? kTwoTo53 / (M - 1) : kTwoTo53;
        double A =
            random() % 2
                ? std::floor(edge * (0.9 + 0.2 * std::generate_canonical<double, 53>(random)))
                : below(1 << 20);
        double C = random() % 4 == 0 ? below(std::uint64_t{1} << 53) : below(1000);
        double Zo = random() % 8 == 0 ? M - 1 : below(static_cast<std::uint64_t>(M));
        switch (random() % 10) {
            case 0:
                A += 0.5;
                break;
            case 1:
                C = -C;
                break;
            case 2:
                Zo += M;
                break;
            case 3:
                Zo = -Zo;
                break;
            default:
                break;
        }
        RandomVariate generator(Zo, M, A, C);
        RandomVariate reference(Zo, M, A, C);
        if (generator.exactDomain()) {
            ++exact;
            ASSERT_EQ(generator.advanceStatus(), AdvanceStatus::Defined);
        }
        for (int k = 1; k <= 200; ++k) {
            expectSameStep(generator, reference, k);
        }
        const std::uint64_t n = random() % 5000;
        RandomVariate jumped = generator;
        if (jumped.skipAhead(n)) {
            for (std::uint64_t k = 0; k < n; ++k) {
                reference.nextByDefinition();
            }
        }
        ASSERT_EQ(bits(jumped.state()), bits(reference.state()))
            << "Zo " << Zo << " M " << M << " A " << A << " C " << C << " n " << n;
    }
    EXPECT_GT(exact, 500);
    EXPECT_LT(exact, 2500);
}

// The arithmetic is chosen again at every change of a constant or of the state.
TEST_F(EngineTest, ExactDomainFollowsEveryChange) {
    using Change = std::function<void(RandomVariate&)>;
    struct Step {
        const char* what;
        Change change;
        bool exact;
    };
    const Step steps[] = {
        {"start", [](RandomVariate&) {}, true},
        {"fractional modulus", [](RandomVariate& g) { g.setM(160000000.5); }, false},
        {"whole modulus again", [](RandomVariate& g) { g.setM(160000000); }, true},
        {"state beyond a smaller modulus", [](RandomVariate& g) { g.setM(5); }, false},
        {"one advance brings it below", [](RandomVariate& g) { g.nextByDefinition(); }, true},
        {"negative multiplier", [](RandomVariate& g) { g.setA(-5); }, false},
        {"multiplier again", [](RandomVariate& g) { g.setA(5); }, true},
        {"seed outside, not yet used", [](RandomVariate& g) { g.setZo(-3); }, true},
        {"restart at it", [](RandomVariate& g) { g.restart(); }, false},
        {"sum above 2^53", [](RandomVariate& g) { g.setC(kTwoTo53); }, false},
        {"seed inside", [](RandomVariate& g) { g.setZo(3); }, false},
        {"restart there", [](RandomVariate& g) { g.restart(); }, false},
        {"increment below", [](RandomVariate& g) { g.setC(kTwoTo53 - 20); }, true},
        {"negative increment", [](RandomVariate& g) { g.setC(-1); }, false},
        {"no modulus", [](RandomVariate& g) { g.setM(0); }, false},
        {"modulus back", [](RandomVariate& g) { g.setM(5); }, false},
        {"increment back", [](RandomVariate& g) { g.setC(3); }, true},
    };
    RandomVariate generator;
    RandomVariate reference;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(generator);
        step.change(reference);
        EXPECT_EQ(generator.exactDomain(), step.exact);
        for (int k = 1; k <= 3; ++k) {
            RandomVariate probe = generator;
            RandomVariate probeReference = reference;
            expectSameStep(probe, probeReference, k);
        }
    }
}

// --- Utilities ---------------------------------------------------------------------------

TEST_F(EngineTest, FactorialEndsForEveryArgument) {
    struct Case {
        double x;
        double value;
    };
    const Case cases[] = {
        {5, 120},      {1, 1},     {0, 1}, {-2, 1},       {kNaN, 1},    {-kInf, 1},
        {3.5, 13.125}, {1.5, 1.5}, {2, 2}, {171.5, kInf}, {1e16, kInf}, {9007199254740992.0, kInf},
        {kInf, kInf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(RandomVariate::factorial(c.x), c.value);
    }
    EXPECT_NEAR(RandomVariate::factorial(170), std::tgamma(171.0), std::tgamma(171.0) * 1e-13);
    EXPECT_EQ(RandomVariate::goldenRatio(), 1.618033987);
    EXPECT_EQ(RandomVariate::sectionRatio(2, 1), 1.5);
    EXPECT_TRUE(g_reports.empty());
}

// --- Distribution ------------------------------------------------------------------------

struct DistributionCase {
    const char* name;
    std::function<double(RandomVariate&)> draw;
    std::function<double(double)> cdf;
    double mean;
    double variance;
};

double triangularCdf(double x, double a, double b, double c) {
    if (x <= c) {
        return (x - a) * (x - a) / ((b - a) * (c - a));
    }
    return 1 - (b - x) * (b - x) / ((b - a) * (b - c));
}

const double kWeibullMean = 1 + 2 * std::tgamma(1 + 1 / 1.5);
const double kWeibullVariance =
    4 * (std::tgamma(1 + 2 / 1.5) - std::pow(std::tgamma(1 + 1 / 1.5), 2));

const DistributionCase kDistributions[] = {
    {"uniform", [](RandomVariate& g) { return g.uniform(2, 5); },
     [](double x) { return (x - 2) / 3; }, 3.5, 0.75},
    {"exponential", [](RandomVariate& g) { return g.exponential(0, 2); },
     [](double x) { return 1 - std::exp(-x / 2); }, 2, 4},
    {"triangular", [](RandomVariate& g) { return g.triangular(1, 4, 2); },
     [](double x) { return triangularCdf(x, 1, 4, 2); }, 7.0 / 3, (1 + 16 + 4 - 4 - 2 - 8) / 18.0},
    {"weibull", [](RandomVariate& g) { return g.weibull(1, 2, 1.5); },
     [](double x) { return 1 - std::exp(-std::pow((x - 1) / 2, 1.5)); }, kWeibullMean,
     kWeibullVariance},
    {"normal", [](RandomVariate& g) { return g.normal(0, 1); },
     [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }, 0, 1},
};

class DistributionTest : public EngineTest, public testing::WithParamInterface<DistributionCase> {};

// Mean within four standard errors, and a chi-square over twenty equal-probability bins
// below its 0.999 quantile. Fixed seeds make it deterministic; one failing trial of eight
// is allowed so that an unlucky seed cannot mask the test's purpose.
TEST_P(DistributionTest, SamplesFollowTheDistribution) {
    const DistributionCase& c = GetParam();
    constexpr int kDraws = 10000;
    constexpr int kBins = 20;
    constexpr double kChiSquare999 = 43.82;  // 19 degrees of freedom
    const double seeds[] = {1, 42, 1234567, 987654321, 2024, 77777, 314159265, 2718281};
    int failures = 0;
    std::string log;
    for (double seed : seeds) {
        RandomVariate generator(seed, kMinstd.M, kMinstd.A, kMinstd.C);
        std::vector<int> counts(kBins);
        double sum = 0;
        for (int k = 0; k < kDraws; ++k) {
            const double x = c.draw(generator);
            sum += x;
            const int bin = truncToInt32Saturating(c.cdf(x) * kBins);
            ++counts[std::clamp(bin, 0, kBins - 1)];
        }
        const double meanError = std::fabs(sum / kDraws - c.mean);
        double chiSquare = 0;
        const double expected = static_cast<double>(kDraws) / kBins;
        for (int count : counts) {
            chiSquare += (count - expected) * (count - expected) / expected;
        }
        if (meanError > 4 * std::sqrt(c.variance / kDraws) || chiSquare > kChiSquare999) {
            ++failures;
            log += "seed " + std::to_string(seed) + ": mean error " + std::to_string(meanError) +
                   ", chi-square " + std::to_string(chiSquare) + "\n";
        }
    }
    EXPECT_LE(failures, 1) << log;
    EXPECT_TRUE(g_reports.empty());
}

INSTANTIATE_TEST_SUITE_P(Engine, DistributionTest, testing::ValuesIn(kDistributions),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
