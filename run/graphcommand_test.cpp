#include "run/graphcommand.h"
#include "run/graphfields_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "canvas/plotcanvas.h"

using namespace pellucine;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(FieldText, KeepsTheFirst31Characters) {
    const std::string forty(40, '7');
    EXPECT_EQ(fieldText(forty), std::string(31, '7'));
    EXPECT_EQ(fieldText("12"), "12");
    EXPECT_EQ(fieldText(""), "");
    EXPECT_EQ(parseReal(fieldText(forty)), parseReal(std::string(31, '7')));
}

TEST(ParseInteger, Table) {
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"250", 250},
        {"12.9", 12},
        {"1e3", 1},
        {"abc", 0},
        {"", 0},
        {"-5", -5},
        {" -5", -5},
        {"\t\n\v\f\r+8", 8},
        {"-", 0},
        {"+-3", 0},
        {"- 3", 0},
        {"0x1A", 0},
        {"12abc", 12},
        {"1 2", 1},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"99999999999", 2147483647},
        {"-2147483648", INT32_MIN},
        {"-99999999999", INT32_MIN},
        {"0000000000000000000000000000042", 42},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseInteger(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(ParseReal, Table) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"0.5", 0.5},
        {".5", 0.5},
        {"5.", 5},
        {"1e3", 1000},
        {"1E3", 1000},
        {"1e", 1},
        {"1e+", 1},
        {"1e-", 1},
        {"2e-1x", 0.2},
        {"-2.5e-3", -0.0025},
        {"  +3.25xyz", 3.25},
        {"12.9", 12.9},
        {"abc", 0},
        {"", 0},
        {".", 0},
        {"-.", 0},
        {"e5", 0},
        {"inf", 0},
        {"-infinity", 0},
        {"nan", 0},
        {"0x10", 0},
        {"1e999", kInf},
        {"-1e999", -kInf},
        {"0.0000000000000001e400", kInf},
        {"1e-999", 0},
        {"10000000000000000000e-400", 0},
        {"1.7976931348623158e308", std::numeric_limits<double>::max()},
        {"1.7976931348623159e308", kInf},
        {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
        {"2.4703282292062328e-324", std::numeric_limits<double>::denorm_min()},
        {"2.4703282292062327e-324", 0},
        // Correct rounding: a tie goes to even, anything past it rounds up.
        {"9007199254740993", 9007199254740992.0},
        {"9007199254740993.00000000001", 9007199254740994.0},
        {"0.1", 0.1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseReal(c.text), c.value) << '"' << c.text << '"';
    }
    EXPECT_TRUE(std::signbit(parseReal("-0")));
}

// For decimal texts the runtime's own conversions, in the "C" locale, are the oracle.
TEST(ParseConversions, AgreeWithTheRuntimeOnRandomDecimalTexts) {
    static constexpr char kAlphabet[] = "0123456789012345678901234.eE+- \t";
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> length(0, 31);
    std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
    for (int n = 0; n < 50000; ++n) {
        std::string text;
        for (int k = length(random); k > 0; --k) {
            text += kAlphabet[pick(random)];
        }
        char* realEnd = nullptr;
        const double real = std::strtod(text.c_str(), &realEnd);
        EXPECT_EQ(parseReal(text), real) << '"' << text << '"';
        EXPECT_EQ(realLength(text), static_cast<std::size_t>(realEnd - text.c_str()))
            << '"' << text << '"';
        errno = 0;
        char* wholeEnd = nullptr;
        const long long whole = std::strtoll(text.c_str(), &wholeEnd, 10);
        EXPECT_EQ(integerLength(text), static_cast<std::size_t>(wholeEnd - text.c_str()))
            << '"' << text << '"';
        const std::int32_t expected =
            static_cast<std::int32_t>(std::clamp<long long>(whole, INT32_MIN, INT32_MAX));
        EXPECT_EQ(parseInteger(text), expected) << '"' << text << '"';
    }
}

TEST(Distributions, SelectionsAndFileNames) {
    const struct {
        int selection;
        const char* file;
    } cases[] = {
        {-1, nullptr},      {0, "Uniform.txt"}, {1, "Exponential.txt"}, {2, "Triangular.txt"},
        {3, "Weibull.txt"}, {4, "Normal.txt"},  {5, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isDistribution(c.selection), c.file != nullptr) << c.selection;
        if (c.file == nullptr) {
            EXPECT_EQ(outputFileName(c.selection), nullptr) << c.selection;
        } else {
            EXPECT_STREQ(outputFileName(c.selection), c.file) << c.selection;
        }
    }
}

TEST(StoreConstants, StoresNonEmptyFieldsOnly) {
    RandomVariate generator(7, 160000000, 5, 3);
    GraphFields fields;
    fields.a = "5";
    fields.m = "1000";
    generator.setC(11);
    storeConstants(generator, fields);
    EXPECT_EQ(generator.getA(), 5);
    EXPECT_EQ(generator.getC(), 11);
    EXPECT_EQ(generator.getZo(), 7);
    EXPECT_EQ(generator.current(), 7.0 / 1000);

    fields.a = "abc";
    storeConstants(generator, fields);
    EXPECT_EQ(generator.getA(), 0);
}

TEST(StoreConstants, ASeedRestartsTheStreamAndNoSeedContinuesIt) {
    RandomVariate generator(7, 160000000, 5, 3);
    generator.next();
    generator.next();  // 193
    GraphFields fields;
    storeConstants(generator, fields);
    EXPECT_EQ(generator.next(), 968);

    fields.zo = "100";
    storeConstants(generator, fields);
    EXPECT_EQ(generator.getZo(), 100);
    EXPECT_EQ(generator.next(), 503);
    storeConstants(generator, fields);
    EXPECT_EQ(generator.next(), 503);
}

struct AcceptCase {
    const char* name;
    int selection;
    GraphFields fields;
    RunSetup setup;
};

struct MessageCase {
    const char* name;
    int selection;
    GraphFields fields;
    const char* message;
};

// Runs the checks the way Graph does: constants stored first, on the start-up generator.
FieldCheck check(int selection, const GraphFields& fields) {
    RandomVariate generator(7, 160000000, 5, 3);
    storeConstants(generator, fields);
    return checkRunFields(selection, fields, generator);
}

TEST(CheckRunFields, DefaultsAndAcceptedRuns) {
    const AcceptCase cases[] = {
        {"uniform, all empty", 0, {}, {Uniform, 1000, 0, 2, 0, false}},
        {"uniform bounds",
         0,
         with({{kMin, "-1"}, {kMax, "3.5"}}),
         {Uniform, 1000, -1, 3.5, 0, false}},
        {"exponential ignores Max",
         1,
         with({{kMean, "2"}, {kMax, "1e999"}}),
         {Exponential, 1000, 0, 0, 2, true}},
        {"triangular defaults", 2, with({{kMode, "0.5"}}), {Triangular, 1000, 0, 1, 0.5, false}},
        {"triangular half mode below Min",
         2,
         with({{kMin, "2"}, {kMode, "3"}, {kMax, "5"}}),
         {Triangular, 1000, 2, 5, 3, false}},
        {"weibull shape is whole", 3, with({{kShape, "2.7"}}), {Weibull, 1000, 0, 1, 2.0, true}},
        {"normal ignores Min and Max",
         4,
         with({{kMin, "abc"}, {kMax, "1e999"}, {kMean, "x"}, {kMode, "y"}, {kShape, "0"}}),
         {Normal, 1000, 1.0, 2.0, 0, false}},
        {"iterations are cut to 31 characters",
         0,
         with({{kIterations, "00000000000000000000000000000012345"}}),
         {Uniform, 1, 0, 2, 0, false}},
        {"constants of any finite size that the generator can take",
         0,
         with({{kZo, "-3"}, {kM, "-5.5"}, {kA, "2.5"}, {kC, "0.6"}}),
         {Uniform, 1000, 0, 2, 0, false}},
    };
    for (const AcceptCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FieldCheck result = check(c.selection, c.fields);
        ASSERT_EQ(result.message, "");
        EXPECT_EQ(result.setup.kind, c.setup.kind);
        EXPECT_EQ(result.setup.count, c.setup.count);
        EXPECT_EQ(result.setup.minValue, c.setup.minValue);
        EXPECT_EQ(result.setup.maxValue, c.setup.maxValue);
        if (c.setup.kind != Uniform && c.setup.kind != Normal) {
            EXPECT_EQ(result.setup.auxValue, c.setup.auxValue);
        }
        EXPECT_EQ(result.setup.cdfMode, c.setup.cdfMode);
    }
}

TEST(CheckRunFields, IterationTextsReachTheRunUnchanged) {
    const struct {
        const char* text;
        std::int32_t count;
    } cases[] = {
        {"", 1000},
        {"250", 250},
        {"12.9", 12},
        {"1e3", 1},
        {"abc", 0},
        {"-5", -5},
        {"99999999999", INT32_MAX},
        {" ", 0},
    };
    for (int selection = 0; selection < kDistributionCount; ++selection) {
        GraphFields fields = with({{kMean, "1"}, {kMode, "0.5"}, {kShape, "1"}});
        for (const auto& c : cases) {
            fields.iterations = c.text;
            const FieldCheck result = check(selection, fields);
            EXPECT_EQ(result.message, "") << selection << " \"" << c.text << '"';
            EXPECT_EQ(result.setup.count, c.count) << selection << " \"" << c.text << '"';
        }
    }
}

TEST(CheckRunFields, MessagesInTheirOrder) {
    const MessageCase cases[] = {
        {"mean required", 1, {}, "You must enter a 'Mean' Value."},
        {"mean required before a bad Min", 1, with({{kMin, "1e999"}}),
         "You must enter a 'Mean' Value."},
        {"mode required", 2, {}, "You must enter a 'Mode' Value."},
        {"mode required before the order", 2, with({{kMin, "5"}}),
         "You must enter a 'Mode' Value."},
        {"mode equal to Min", 2, with({{kMode, "0"}}), "'Mode' must be larger than 'Min' Value."},
        {"mode not a number", 2, with({{kMode, "abc"}}), "'Mode' must be larger than 'Min' Value."},
        {"mode equal to Max", 2, with({{kMode, "1"}}), "'Mode' must be smaller than 'Max' Value."},
        {"both order checks fail", 2, with({{kMin, "5"}, {kMax, "1"}, {kMode, "3"}}),
         "'Mode' must be larger than 'Min' Value."},
        {"order before finiteness", 2, with({{kMin, "1e999"}, {kMode, "0.5"}}),
         "'Mode' must be larger than 'Min' Value."},
        {"shape required", 3, {}, "You must enter a 'Shape' Value."},

        {"uniform Min not finite", 0, with({{kMin, "1e999"}}), "'Min' must be a finite number."},
        {"uniform Max not finite", 0, with({{kMax, "-1e999"}}), "'Max' must be a finite number."},
        {"Min named before Max", 0, with({{kMin, "-1e999"}, {kMax, "1e999"}}),
         "'Min' must be a finite number."},
        {"exponential Mean not finite", 1, with({{kMean, "1e999"}}),
         "'Mean' must be a finite number."},
        {"triangular Max not finite", 2, with({{kMode, "0.5"}, {kMax, "1e999"}}),
         "'Max' must be a finite number."},
        {"triangular Min not finite", 2, with({{kMin, "-1e999"}, {kMode, "0.5"}, {kMax, "1e999"}}),
         "'Min' must be a finite number."},
        {"weibull Min not finite", 3, with({{kMin, "-1e999"}, {kShape, "0"}}),
         "'Min' must be a finite number."},
        {"uniform Max - Min overflows", 0, with({{kMin, "-1e308"}, {kMax, "1e308"}}),
         "'Max' - 'Min' must be a finite number."},
        {"uniform order before the difference", 0, with({{kMin, "1e308"}, {kMax, "-1e308"}}),
         "'Max' must be larger than 'Min' Value."},
        {"triangular Max - Min overflows", 2,
         with({{kMin, "-1.5e308"}, {kMode, "0"}, {kMax, "1.5e308"}}),
         "'Max' - 'Min' must be a finite number."},
        {"triangular finiteness before the difference", 2,
         with({{kMin, "-1.5e308"}, {kMode, "0"}, {kMax, "1e999"}}),
         "'Max' must be a finite number."},

        {"uniform Max equal to Min", 0, with({{kMin, "1"}, {kMax, "1"}}),
         "'Max' must be larger than 'Min' Value."},
        {"uniform Max below the default Min", 0, with({{kMax, "abc"}}),
         "'Max' must be larger than 'Min' Value."},
        {"exponential Mean 0", 1, with({{kMean, "0"}}), "'Mean' must be larger than 0."},
        {"exponential Mean not a number", 1, with({{kMean, "abc"}}),
         "'Mean' must be larger than 0."},
        {"exponential Mean negative", 1, with({{kMean, "-2"}}), "'Mean' must be larger than 0."},
        {"weibull Max 0", 3, with({{kMax, "0"}, {kShape, "2"}}), "'Max' must be larger than 0."},
        {"weibull Max before Shape", 3, with({{kMax, "-1"}, {kShape, "0"}}),
         "'Max' must be larger than 0."},
        {"weibull Shape 0.5", 3, with({{kShape, "0.5"}}), "'Shape' must be at least 1."},
        {"weibull Shape not a number", 3, with({{kShape, "abc"}}), "'Shape' must be at least 1."},

        {"parameters before constants", 0, with({{kMax, "0"}, {kM, "0"}}),
         "'Max' must be larger than 'Min' Value."},
        {"Zo not finite", 4, with({{kZo, "1e999"}}), "'Zo' must be a finite number."},
        {"M not finite", 4, with({{kM, "1e999"}}), "'M' must be a finite number."},
        {"A not finite", 4, with({{kA, "-1e999"}}), "'A' must be a finite number."},
        {"C not finite", 4, with({{kC, "1e999"}}), "'C' must be a finite number."},
        {"constants named in the order Zo, M, A, C", 4,
         with({{kC, "1e999"}, {kA, "1e999"}, {kM, "1e999"}}), "'M' must be a finite number."},
        {"finiteness before the modulus", 4, with({{kM, "0"}, {kA, "1e999"}}),
         "'A' must be a finite number."},
        {"M with whole part 0", 4, with({{kM, "0.5"}}), "The whole part of 'M' must not be 0."},
        {"M not a number", 0, with({{kM, "abc"}}), "The whole part of 'M' must not be 0."},
        {"M negative, whole part 0", 0, with({{kM, "-0.9"}}),
         "The whole part of 'M' must not be 0."},
        {"sums beyond 64 bits", 0, with({{kA, "1e15"}}),
         "'A', 'C', 'M' and 'Zo' give numbers too large for the generator."},
        {"modulus beyond 64 bits", 0, with({{kM, "1e19"}}),
         "'A', 'C', 'M' and 'Zo' give numbers too large for the generator."},
    };
    for (const MessageCase& c : cases) {
        EXPECT_EQ(check(c.selection, c.fields).message, c.message) << c.name;
    }
}

TEST(CheckRunFields, GeneratorStateLeftByAnEarlierGraphCounts) {
    // An M refused earlier stays stored; a later Graph with M empty still refuses.
    RandomVariate generator(7, 160000000, 5, 3);
    storeConstants(generator, with({{kM, "0.5"}}));
    EXPECT_EQ(checkRunFields(0, {}, generator).message, "The whole part of 'M' must not be 0.");
}

TEST(OutcomeMessage, Table) {
    const struct {
        bool writeFailed;
        RunStop stop;
        const char* message;
    } cases[] = {
        {false, RunStop::Completed, ""},
        {true, RunStop::Completed, "Could not write 'Normal.txt'."},
        {false, RunStop::NoNormalSample, "These constants give no normal sample."},
        {true, RunStop::NoNormalSample,
         "Could not write 'Normal.txt'.\nThese constants give no normal sample."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcomeMessage({c.writeFailed, c.stop}, "Normal.txt"), c.message);
    }
}

class PerformRun : public ::testing::Test {
  protected:
    void SetUp() override {
        previous = g_canvas;
        g_canvas = &canvas;
        g_lastAccepted = 0;
        previousHandler = setReportHandler([](const char*, const char*) {});
    }
    void TearDown() override {
        g_canvas = previous;
        setReportHandler(previousHandler);
    }

    // Graph's path from the fields to the outcome, into text.
    RunOutcome graph(int selection, const GraphFields& fields, std::ostream& out) {
        storeConstants(generator, fields);
        const FieldCheck result = checkRunFields(selection, fields, generator);
        EXPECT_EQ(result.message, "");
        return performRun(result.setup, generator, out);
    }

    static std::string firstLine(const std::string& text) {
        return text.substr(0, text.find('\n'));
    }
    static long lines(const std::string& text) {
        return std::count(text.begin(), text.end(), '\n');
    }

    PlotCanvas canvas{100, 100};
    PlotCanvas* previous = nullptr;
    ReportHandler previousHandler = nullptr;
    RandomVariate generator{7, 160000000, 5, 3};
};

TEST_F(PerformRun, EmptyFieldsRunAThousandUniformSamples) {
    std::ostringstream out;
    const RunOutcome outcome = graph(0, {}, out);
    EXPECT_FALSE(outcome.writeFailed);
    EXPECT_EQ(outcome.stop, RunStop::Completed);
    EXPECT_EQ(lines(out.str()), 1001);
    EXPECT_EQ(firstLine(out.str()), "4.75e-07,\t2.375e-07");
}

TEST_F(PerformRun, ParametersAndOutputModeReachTheRun) {
    // From the start-up state, whose unit values are 2.375e-07, 1.20625e-06, ...
    const struct {
        int selection;
        GraphFields fields;
        const char* text;
    } cases[] = {
        {0, with({{kMin, "0"}, {kMax, "1000"}}), "0.0002375,\t2.375e-07\n"},
        {1, with({{kMean, "1"}, {kMin, "0.5"}}), "2.375e-07,\t-0.648721\n"},
        {2, with({{kMax, "2"}, {kMode, "1"}, {kIterations, "1"}}),
         "0.00048734,\t2.375e-07\n0.00155322,\t1.20625e-06\n"},
        {3, with({{kShape, "1"}}), "2.375e-07,\t2.375e-07\n"},
        {4, {}, "-0.748612,\t0.365112\n"},
    };
    for (const auto& c : cases) {
        RandomVariate fresh(7, 160000000, 5, 3);
        generator = fresh;
        GraphFields fields = c.fields;
        if (fields.iterations.empty()) {
            fields.iterations = "0";
        }
        std::ostringstream out;
        graph(c.selection, fields, out);
        EXPECT_EQ(out.str(), c.text) << c.selection;
    }
}

TEST_F(PerformRun, FailedStreamAndNoNormalSampleAreReported) {
    std::ostringstream out;
    out.setstate(std::ios::failbit);
    // A Triangular run of 0 writes no line, yet its file was never open.
    RunOutcome outcome = graph(2, with({{kMode, "0.5"}, {kIterations, "0"}}), out);
    EXPECT_TRUE(outcome.writeFailed);
    EXPECT_EQ(outcomeMessage(outcome, "Triangular.txt"), "Could not write 'Triangular.txt'.");

    // The state stays 9: every attempt rejects.
    std::ostringstream open;
    outcome = graph(4, with({{kZo, "9"}, {kM, "10"}, {kA, "1"}, {kC, "0"}}), open);
    EXPECT_FALSE(outcome.writeFailed);
    EXPECT_EQ(outcome.stop, RunStop::NoNormalSample);
    EXPECT_EQ(outcomeMessage(outcome, "Normal.txt"), "These constants give no normal sample.");
}

}  // namespace
