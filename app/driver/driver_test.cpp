/*
 * Drives the real dialog program through its window and compares its list, fields, output files,
 * messages and plot with the fixture's model. Each case gets a newly started program in its own
 * folder, so state carries over only between the presses inside one case. Apart from the start-up
 * case and the one that uses the keyboard, the cases go through graph(), which fills the fields,
 * presses the button and checks the outcome; the bodies add literal values, enabled states or
 * repaints. Parameterized suites feed tables of inputs to the same steps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/driver/drivertest.h"
#include "app/resource.h"

namespace {

// These are zero-based positions in the program's list, in the order in which the start-up case
// reads the entries back.
constexpr int kUniform = 0;
constexpr int kExponential = 1;
constexpr int kTriangular = 2;
constexpr int kWeibull = 3;
constexpr int kNormal = 4;

// The order gives each States value its meaning: Min, Max, Mean, Mode, Shape. So {true, true,
// false, true, false} says that Min, Max and Mode are enabled.
constexpr int kParameterFields[] = {IDC_MIN, IDC_MAX, IDC_MEAN, IDC_MODE, IDC_SHAPE};
constexpr int kAlwaysEnabled[] = {IDC_ZO, IDC_M, IDC_A, IDC_C, IDC_ITERATIONS};
constexpr int kEditFields[] = {IDC_ZO,  IDC_M,   IDC_A,    IDC_C,    IDC_ITERATIONS,
                               IDC_MIN, IDC_MAX, IDC_MEAN, IDC_MODE, IDC_SHAPE};

using States = std::vector<bool>;
// Five flags, one for each entry of kParameterFields. A field added there needs the 5 changed here
// as well, because vectors of different lengths never compare equal.
const States kAllEnabled(5, true);
const States kAllDisabled(5, false);

States parameterStates(const PellucineApp& app) {
    States states;
    for (const int id : kParameterFields) {
        states.push_back(app.enabled(id));
    }
    return states;
}

// Counts newline bytes, so a CR before the newline makes no difference and a last line without a
// newline is not counted.
std::size_t lineCount(const std::string& bytes) {
    return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

// Keeps the newline in the result. Without any newline find() gives npos, npos + 1 wraps to 0 and
// the result is empty.
std::string firstLine(const std::string& bytes) {
    return bytes.substr(0, bytes.find('\n') + 1);
}

TEST_F(PellucineTest, StartsWithUniformSelectedEmptyFieldsAndEverythingEnabled) {
    char caption[64] = {};
    GetWindowTextA(app.dialog, caption, sizeof caption);
    EXPECT_STREQ(caption, "Pellucine");
    EXPECT_EQ(app.listEntries(), (std::vector<std::string>{"Uniform", "Exponential", "Triangular",
                                                           "Weilbull", "Normal"}));
    EXPECT_EQ(app.selection(), kUniform);
    EXPECT_EQ(app.text(IDC_DISTRIBUTION), "Uniform");
    for (const int id : kEditFields) {
        EXPECT_EQ(app.text(id), "") << "field " << id;
    }
    EXPECT_EQ(parameterStates(app), kAllEnabled);
    for (const int id : kAlwaysEnabled) {
        EXPECT_TRUE(app.enabled(id)) << "field " << id;
    }
}

TEST_F(PellucineTest, GraphWithEverythingEmptyRunsUniformOnTheStartUpConstants) {
    graph(kUniform, {});
    const FileBytes file = app.file("Uniform.txt");
    // Zi = 5 * 7 + 3 = 38: the first unit value is 38 / 160000000, the sample twice it.
    EXPECT_EQ(firstLine(file.bytes), "4.75e-07,\t2.375e-07\r\n");
    // An empty iterations field means 1000, and a run writes one line more than its count.
    EXPECT_EQ(lineCount(file.bytes), 1001u);
    // The program runs in a folder that start() made empty, so one entry proves that the run wrote
    // nothing else.
    EXPECT_EQ(app.folderEntries(), std::vector<std::string>{"Uniform.txt"});
}

TEST_F(PellucineTest, EachEntryEnablesItsFieldsAndClearsThePlot) {
    // The run puts a picture on the plot first; otherwise there would be nothing for the
    // selections to clear.
    graph(kUniform, {});
    // Uniform comes last because it is the entry selected at the start. select() returns at once
    // for the current entry, so as the first row it would cause no notification and clear nothing.
    const struct {
        int selection;
        States states;
    } rows[] = {
        {kExponential, {true, true, true, false, false}},
        {kTriangular, {true, true, false, true, false}},
        {kWeibull, {true, true, false, false, true}},
        {kNormal, kAllDisabled},
        {kUniform, {true, true, false, false, false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.selection);
        // A fatal failure inside select() returns from select() alone. The macro ends this case
        // too, so the checks below never run on the wrong entry.
        ASSERT_NO_FATAL_FAILURE(select(row.selection));
        EXPECT_EQ(parameterStates(app), row.states);
        for (const int id : kAlwaysEnabled) {
            EXPECT_TRUE(app.enabled(id)) << "field " << id;
        }
        // select() has cleared the model's plot as well, so this expects bare axes.
        expectPlot(model->shown);
    }
}

TEST_F(PellucineTest, FocusIntoTheListAppliesTheTableAndKeepsThePlot) {
    GraphFields fields;
    fields.iterations = "200";
    graph(kUniform, fields);
    // Graph alone sends the list no notification.
    EXPECT_EQ(parameterStates(app), kAllEnabled);
    // The click moves the focus into the list's edit part while the selection stays Uniform. That
    // brings in Uniform's row, and Mean, Mode and Shape go from enabled to disabled.
    ASSERT_TRUE(app.clickIntoList());
    EXPECT_EQ(parameterStates(app), (States{true, true, false, false, false}));
    // The model was not told to clear, so this requires the run to be still on screen.
    expectPlot(model->shown);
}

TEST_F(PellucineTest, WithNoSelectionNothingChangesAndGraphOnlyStoresTheConstants) {
    // Normal disables all five parameter fields, which differs from the start-up state, so the
    // check after the click can tell an unchanged state from a reset one.
    graph(kNormal, {});
    const FileBytes normal = app.file("Normal.txt");
    // Wine's list lets the first edit after a selection pass; the second clears it.
    ASSERT_TRUE(app.typeIntoList("xy"));
    ASSERT_EQ(app.selection(), CB_ERR);
    ASSERT_TRUE(app.clickIntoList());
    EXPECT_EQ(parameterStates(app), kAllDisabled);

    GraphFields constants;
    constants.zo = "11";
    constants.a = "5";
    constants.c = "1";
    constants.m = "1000";
    // select() finds the selection already at CB_ERR and leaves it alone. The model then expects
    // no file, so graph() checks none, and the two checks below do that by hand.
    graph(CB_ERR, constants);
    EXPECT_EQ(app.folderEntries(), std::vector<std::string>{"Normal.txt"});
    EXPECT_EQ(app.file("Normal.txt").bytes, normal.bytes);

    // The constants are left empty here, so the run uses those stored by the press without a
    // selection: 56 / 1000 is the unit value 0.056, and the sample is twice that.
    graph(kUniform, {});
    // Zi = 5 * 11 + 1 = 56 of 1000.
    EXPECT_EQ(firstLine(app.file("Uniform.txt").bytes), "0.112,\t0.056\r\n");
}

TEST_F(PellucineTest, EnterInAFieldRunsGraphAndEscClearsWithoutClosing) {
    ASSERT_NO_FATAL_FAILURE(select(kTriangular));
    GraphFields fields;
    fields.iterations = "300";
    fields.mode = "0.5";
    fill(fields);
    // graph() would click the button, so its steps are done by hand here: fill the fields, ask the
    // model, then send the key.
    expected = model->graph(kTriangular, fields);
    app.postKey(IDC_ITERATIONS, VK_RETURN);
    // Nothing waits for a posted key. This polls until the run is on screen, and settle() then
    // waits until the program is back at its message loop, so the file is read after the handler
    // has returned.
    expectPlot(model->shown);
    app.settle();
    EXPECT_TRUE(sameBytes(app.file("Triangular.txt").bytes, *expected.file));

    app.postKey(IDC_MODE, VK_ESCAPE);
    model->clearPlot();
    expectPlot(model->shown);
    // The program must go on running and keep its dialog in view; a hidden dialog with a live
    // process would pass the first check alone.
    EXPECT_TRUE(app.running());
    EXPECT_TRUE(IsWindowVisible(app.dialog));
}

TEST_F(PellucineTest, ClearShowsTheAxesOnly) {
    graph(kUniform, {});
    // IDCANCEL is the Clear button's id and also the command that a dialog gets from Esc, so both
    // lead to the same clearing.
    app.press(IDCANCEL);
    // press() returns an empty list both when no box appeared and when the click never finished;
    // this flag tells the two apart.
    ASSERT_TRUE(app.lastPressFinished);
    model->clearPlot();
    expectPlot(model->shown);
}

TEST_F(PellucineTest, ATypedSeedRestartsTheStreamAndAnEmptyOneContinuesIt) {
    GraphFields seeded;
    seeded.zo = "7";
    seeded.iterations = "50";
    graph(kUniform, seeded);
    const std::string first = app.file("Uniform.txt").bytes;
    // Typing 7 again puts the generator back to the same start, so the same 50 samples come out.
    graph(kUniform, seeded);
    EXPECT_EQ(app.file("Uniform.txt").bytes, first);

    GraphFields continued;
    continued.iterations = "50";
    // With Zo empty the generator goes on from where the second run left it, so an equal count
    // gives different numbers.
    graph(kUniform, continued);
    EXPECT_NE(app.file("Uniform.txt").bytes, first);
}

TEST_F(PellucineTest, AFileThatCannotBeWrittenShowsThePlotThenNamesTheFile) {
    // A directory that already has the output file's name makes opening that file for writing
    // fail.
    ASSERT_TRUE(CreateDirectoryA((app.folder + "Uniform.txt").c_str(), nullptr));
    // The last argument makes the model write to a failing stream as well, so it still expects the
    // finished plot, then a message, and no file content.
    graph(kUniform, {}, true);
    ASSERT_EQ(expected.messages.size(), 1u);
    EXPECT_NE(expected.messages[0].find("Uniform.txt"), std::string::npos);
    EXPECT_TRUE(app.file("Uniform.txt").exists);
    EXPECT_FALSE(app.file("Uniform.txt").isFile);
}

TEST_F(PellucineTest, NormalWithNoAcceptedAttemptSaysSo) {
    // Zi stays 9: every attempt draws the unit value 0.9 and none accepts.
    GraphFields fields;
    fields.zo = "9";
    fields.m = "10";
    fields.a = "1";
    fields.c = "0";
    fields.iterations = "20";
    graph(kNormal, fields);
    // graph() has already compared the box with the model; this fixes the wording that the model
    // itself produces.
    EXPECT_EQ(expected.messages,
              std::vector<std::string>{"These constants give no normal sample."});
}

TEST_F(PellucineTest, ThePlotAreaRepaintsTheLastPresentedPicture) {
    graph(kUniform, {});
    // coverPlot() reports true once it has seen its window over the whole area on the screen.
    // Without that, an untouched picture would pass for a repainted one.
    ASSERT_TRUE(app.coverPlot());
    expectPlot(model->shown);
    app.moveDialogOffScreenAndBack();
    expectPlot(model->shown);

    // A refused Graph clears the canvas without presenting it: the repaint keeps the run.
    GraphFields refused;
    // Equal bounds are refused for Uniform, since Max has to be above Min. The model returns
    // before it updates shown, so the first run stays the expected picture.
    refused.minValue = "3";
    refused.maxValue = "3";
    graph(kUniform, refused);
    ASSERT_TRUE(app.coverPlot());
    expectPlot(model->shown);
    app.moveDialogOffScreenAndBack();
    expectPlot(model->shown);
}

// One way to close the program, given as the exact message posted to the dialog. The name becomes
// part of the test's name, so it has to be unique and made of letters, digits or underscores.
struct CloseCase {
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const CloseCase& c, std::ostream* out) {
    *out << c.name;
}

class Closing : public PellucineTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(Closing, EndsTheProgramWithExitCodeZero) {
    graph(kUniform, {});
    PostMessageA(app.dialog, GetParam().message, GetParam().wParam, GetParam().lParam);
    // waitForExit() gives -1000 when the time runs out, so a program that hangs cannot be mistaken
    // for one that ended with 0.
    EXPECT_EQ(app.waitForExit(std::chrono::seconds(10)), 0);
}

// The low bits of the AltF4 lParam hold a repeat count of 1, so the value is 0x20000001. The
// default window procedure turns that key into the same SC_CLOSE command that the first case posts
// directly.
INSTANTIATE_TEST_SUITE_P(Ways, Closing,
                         testing::Values(CloseCase{"CloseBox", WM_SYSCOMMAND, SC_CLOSE, 0},
                                         // Bit 29: the Alt key is down.
                                         CloseCase{"AltF4", WM_SYSKEYDOWN, VK_F4, 1 | 1 << 29}),
                         [](const auto& info) { return std::string(info.param.name); });

// text goes into the iterations field, and count is the number the program is expected to read
// from it, which may be negative.
struct IterationCase {
    const char* name;
    const char* text;
    std::int32_t count;
};

void PrintTo(const IterationCase& c, std::ostream* out) {
    *out << c.name;
}

class Iterations : public PellucineTest, public testing::WithParamInterface<IterationCase> {};

TEST_P(Iterations, GiveTheCountOfTheRun) {
    GraphFields fields;
    fields.iterations = GetParam().text;
    graph(kUniform, fields);
    // Zero and negative counts still leave one line: "-5" gives max(-5, 0) + 1 = 1, while "12.9"
    // gives 12 + 1 = 13.
    EXPECT_EQ(lineCount(app.file("Uniform.txt").bytes),
              static_cast<std::size_t>(std::max(GetParam().count, 0)) + 1);
}

// The field is read as a whole number up to the first character that does not fit: "12.9" stops at
// the point, "1e3" stops at the e and gives 1, and "abc" gives 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, Iterations,
    testing::Values(IterationCase{"Empty", "", 1000}, IterationCase{"Whole", "250", 250},
                    IterationCase{"Fraction", "12.9", 12}, IterationCase{"Exponent", "1e3", 1},
                    IterationCase{"NoNumber", "abc", 0}, IterationCase{"Negative", "-5", -5},
                    // Only the first 31 of these 40 characters count.
                    IterationCase{"FortyDigits",
                                  "0000000000000000000000000000001"
                                  "23456789",
                                  1}),
    [](const auto& info) { return std::string(info.param.name); });

// Holds inputs only. The model works out the expected file, messages and plot from the selection
// and the fields.
struct RunCase {
    const char* name;
    int selection;
    GraphFields fields;
};

void PrintTo(const RunCase& c, std::ostream* out) {
    *out << c.name;
}

class Runs : public PellucineTest, public testing::WithParamInterface<RunCase> {};

TEST_P(Runs, WriteTheFileAndPlotAsTheModelDoes) {
    graph(GetParam().selection, GetParam().fields);
}

// The arguments follow the order of kParameterFields. The constants and the iterations stay unset,
// so a run uses the stored constants and the default count.
GraphFields runFields(const char* min, const char* max, const char* mean, const char* mode,
                      const char* shape) {
    GraphFields fields;
    fields.minValue = min;
    fields.maxValue = max;
    fields.mean = mean;
    fields.mode = mode;
    fields.shape = shape;
    return fields;
}

// Sets A, C and M, in that order, and leaves Zo unset, so the stream goes on from its current
// value.
GraphFields constantFields(const char* a, const char* c, const char* m) {
    GraphFields fields;
    fields.a = a;
    fields.c = c;
    fields.m = m;
    return fields;
}

// UniformSomeConstants leaves C empty, so the start-up value 3 stays: the first Zi is again 5 * 7
// + 3 = 38, now divided by 1000, which gives 0.038. NormalIgnoresMinAndMax fills two fields that
// are disabled for Normal; setting the text directly works on those too.
INSTANTIATE_TEST_SUITE_P(
    Distributions, Runs,
    testing::Values(RunCase{"UniformBounds", kUniform, runFields("-1", "1", "", "", "")},
                    RunCase{"UniformSomeConstants", kUniform, constantFields("5", "", "1000")},
                    RunCase{"ExponentialIgnoresMax", kExponential, runFields("", "5", "1", "", "")},
                    RunCase{"TriangularDefaults", kTriangular, runFields("", "", "", "0.5", "")},
                    RunCase{"TriangularHalfModeRuns", kTriangular,
                            runFields("2", "5", "", "3", "")},
                    RunCase{"WeibullWholeShape", kWeibull, runFields("", "", "", "", "2.7")},
                    RunCase{"NormalIgnoresMinAndMax", kNormal, runFields("abc", "7", "", "", "")}),
    [](const auto& info) { return std::string(info.param.name); });

// valid is graphed before and after refused. A case sets either text or mentions and leaves the
// other null.
struct RefusalCase {
    const char* name;
    int selection;
    GraphFields valid;
    GraphFields refused;
    const char* text;      // the exact message, or nullptr
    const char* mentions;  // a field the message must name, or nullptr
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class Refusals : public PellucineTest, public testing::WithParamInterface<RefusalCase> {};

// After a run, the refused Graph shows one message, empties the file and leaves the
// run on screen; the constants it stored carry over into the next run.
TEST_P(Refusals, ShowOneMessageAndKeepThePlot) {
    const RefusalCase& c = GetParam();
    graph(c.selection, c.valid);
    graph(c.selection, c.refused);
    // This has to stop the case, since the checks below read the first message.
    ASSERT_EQ(expected.messages.size(), 1u);
    if (c.text != nullptr) {
        EXPECT_EQ(expected.messages[0], c.text);
    }
    if (c.mentions != nullptr) {
        EXPECT_NE(expected.messages[0].find(c.mentions), std::string::npos) << expected.messages[0];
    }
    // Shows what the refused press did to the generator. The valid fields name no constants, so
    // the run uses the stored ones, and its file matches the model only if both sides stored the
    // same.
    graph(c.selection, c.valid);
}

// The values differ from the start-up ones (A is 5 and C is 3), so a refused press that failed to
// store them would show in the next run's numbers.
GraphFields withConstants(GraphFields fields) {
    fields.a = "3";
    fields.c = "7";
    fields.m = "999";
    return fields;
}

// Each sets just the one parameter that its distribution cannot do without; Min and Max fall back
// to 0 and 1 when empty.
const GraphFields kExponentialRun = runFields("", "", "1", "", "");
const GraphFields kTriangularRun = runFields("", "", "", "0.5", "");
const GraphFields kWeibullRun = runFields("", "", "", "", "2");

// Two cases fix the order of the checks. With Min 5 and Mode empty, the missing Mode is reported
// and not the order. With Min 5, Max 1 and Mode 3, both comparisons fail and the one against Min
// is reported.
INSTANTIATE_TEST_SUITE_P(
    Messages, Refusals,
    testing::Values(RefusalCase{"MeanEmpty", kExponential, kExponentialRun, withConstants({}),
                                "You must enter a 'Mean' Value.", nullptr},
                    RefusalCase{"ModeEmpty", kTriangular, kTriangularRun, withConstants({}),
                                "You must enter a 'Mode' Value.", nullptr},
                    RefusalCase{"ModeEmptyBeforeOrder", kTriangular, kTriangularRun,
                                runFields("5", "", "", "", ""), "You must enter a 'Mode' Value.",
                                nullptr},
                    RefusalCase{"ModeEqualsMin", kTriangular, kTriangularRun,
                                withConstants(runFields("", "", "", "0", "")),
                                "'Mode' must be larger than 'Min' Value.", nullptr},
                    RefusalCase{"ModeEqualsMax", kTriangular, kTriangularRun,
                                runFields("", "", "", "1", ""),
                                "'Mode' must be smaller than 'Max' Value.", nullptr},
                    RefusalCase{"BothOrdersBrokenShowsTheFirst", kTriangular, kTriangularRun,
                                runFields("5", "1", "", "3", ""),
                                "'Mode' must be larger than 'Min' Value.", nullptr},
                    RefusalCase{"ShapeEmpty", kWeibull, kWeibullRun, withConstants({}),
                                "You must enter a 'Shape' Value.", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

GraphFields seedField(const char* zo) {
    GraphFields fields;
    fields.zo = zo;
    return fields;
}

// The closing quote in "'M'" keeps it from matching 'Min', 'Max' or 'Mean'. In the span cases both
// ends are finite but their difference is not: 1e308 - -1e308 = 2e308, above the largest double of
// about 1.8e308.
INSTANTIATE_TEST_SUITE_P(
    Checks, Refusals,
    testing::Values(
        RefusalCase{"ModulusBelowOne", kUniform, {}, constantFields("", "", "0.5"), nullptr, "'M'"},
        RefusalCase{"ModulusNoNumber", kUniform, {}, constantFields("", "", "abc"), nullptr, "'M'"},
        RefusalCase{
            "SumBeyond64Bits", kUniform, {}, constantFields("1e300", "", ""), nullptr, "'A'"},
        RefusalCase{"SeedNotFinite", kUniform, {}, seedField("1e999"), nullptr, "'Zo'"},
        RefusalCase{
            "MinNotFinite", kUniform, {}, runFields("1e999", "", "", "", ""), nullptr, "'Min'"},
        RefusalCase{"UniformMaxNotAboveMin",
                    kUniform,
                    {},
                    runFields("3", "3", "", "", ""),
                    nullptr,
                    "'Max'"},
        RefusalCase{"MeanZero", kExponential, kExponentialRun, runFields("", "", "0", "", ""),
                    nullptr, "'Mean'"},
        RefusalCase{"MeanNoNumber", kExponential, kExponentialRun, runFields("", "", "abc", "", ""),
                    nullptr, "'Mean'"},
        RefusalCase{"WeibullMaxZero", kWeibull, kWeibullRun, runFields("", "0", "", "", "2"),
                    nullptr, "'Max'"},
        RefusalCase{"ShapeBelowOne", kWeibull, kWeibullRun, runFields("", "", "", "", "0.5"),
                    nullptr, "'Shape'"},
        RefusalCase{"UniformSpanNotFinite",
                    kUniform,
                    {},
                    runFields("-1e308", "1e308", "", "", ""),
                    "'Max' - 'Min' must be a finite number.",
                    nullptr},
        RefusalCase{"TriangularSpanNotFinite", kTriangular, kTriangularRun,
                    runFields("-1.5e308", "1.5e308", "", "0", ""),
                    "'Max' - 'Min' must be a finite number.", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
