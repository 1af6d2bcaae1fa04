#include "cli/test.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "battery/schedule.h"
#include "report/exactjson.h"
#include "cli/generatoroptions.h"
#include "cli/messages.h"
#include "cli/strictnumber.h"
#include "input/valuereader.h"
#include "output/interrupt.h"
#include "output/outputpath.h"
#include "system/resources.h"
#include "theory/analysis.h"
#include "theory/cycles.h"

namespace {

using u64 = std::uint64_t;
using Json = nlohmann::ordered_json;

constexpr int kExitTestFailed = 3;
constexpr u64 kMostThreads = 256;
constexpr u64 kDefaultMostThreads = 8;

const std::string kUsage =
    "usage: pellucine-cli test [--zo X] [--m X] [--a X] [--c X] [--arithmetic integer|dialog]\n"
    "                          [--input FILE|- [--column N]\n"
    "                           [--input-format text|double|f32|u32|u64]]\n"
    "                          [--level small|medium|large] [--tests LIST] [--max-values N]\n"
    "                          [--threads N] [--json] [--check] [--quiet]\n"
    "  Runs the classical empirical tests on 2^10 values, then on the next 2^11, 2^12 and so\n"
    "  on, each step on fresh values, and grades each test at each step by its two-sided\n"
    "  p-value: unusual below 1e-3, suspicious below 1e-5, FAILURE below 1e-10. A failed\n"
    "  test is not run again; the report gives the step at which each first failed, or the\n"
    "  largest it passed, and where the literature puts an LCG's failure.\n" +
    generatorHelp(kSoundGenerator) +
    "  For the tool's own generator the seed's cycle is known: no step reads more values\n"
    "  than it holds (\"stopped at the period\").\n"
    "  --input FILE|-      test a file or standard input instead (the period is unknown)\n"
    "  --column N          the field of each text line, split by commas or blanks\n"
    "                      (default: a line holds one number)\n"
    "  --input-format F    how the input is written (default text): text (one value a\n"
    "                      line), double, f32, u32 (read as x / 2^32), u64 (x / 2^64,\n"
    "                      rounded toward zero); every value must lie in [0, 1)\n"
    "  --level small       2^26 values in all, steps up to 2^25 (seconds) (default)\n"
    "  --level medium      2^32 values, steps up to 2^31 (minutes)\n"
    "  --level large       2^38 values, steps up to 2^37 (hours)\n"
    "  --max-values N      at most N values in all instead of the level's\n"
    "  --tests LIST        the tests to run, by name, split by commas (default all):\n"
    "                      TESTS\n"
    "  --threads N         threads (default the free cores, at most 8 and one for each\n"
    "                      test and one to produce); the findings do not depend on it\n"
    "  --json              one JSON object instead of the text\n"
    "  --check             a test that fails makes the exit status 3 (a run in which no\n"
    "                      test ran is 1, with or without it)\n"
    "  --quiet             no notes and no step lines on standard error\n"
    "  Exit codes: 0 done, 1 values that cannot be tested or a failed read, 2 a usage\n"
    "  error, 3 a failure with --check, 130 interrupted.\n";

enum Option : std::size_t {
    kLevel,
    kTests,
    kMaxValues,
    kThreads,
    kJson,
    kCheck,
    kQuiet,
    kInput,
    kInputFormat,
    kColumn,
    kFirstGenerator,
};

constexpr OptionSpec kOwnSpecs[] = {{"level", true},   {"tests", true}, {"max-values", true},
                                    {"threads", true}, {"json", false}, {"check", false},
                                    {"quiet", false},  {"input", true}, {"input-format", true},
                                    {"column", true}};

std::string usageText() {
    std::string names;
    for (const TestKind& kind : testKinds()) {
        if (!names.empty()) {
            names += ',';
        }
        names += kind.name;
    }
    std::string text = kUsage;
    // The list of names, wrapped at the help's width.
    std::string wrapped;
    std::string line;
    for (std::size_t at = 0; at <= names.size();) {
        const std::size_t comma = std::min(names.find(',', at), names.size());
        const std::string word = names.substr(at, comma - at + (comma < names.size() ? 1 : 0));
        if (line.size() + word.size() > 66) {
            wrapped += line + "\n                      ";
            line.clear();
        }
        line += word;
        at = comma + 1;
    }
    wrapped += line;
    text.replace(text.find("TESTS"), 5, wrapped);
    return text;
}

// Unit values of the dialog's doubles; the words are U's top bits at a resolution of M.
class DialogSource : public ValueSource {
  public:
    explicit DialogSource(const AnyGenerator& generator)
        : generator(generator), bits(bitsOf(generator.dialogValues()[1])) {}
    // The uniform bits of the whole part of M, as for the integer generator; M is finite
    // and at least 1 here, and above 2^63 every count is 32.
    static int bitsOf(double m) {
        const double whole = std::floor(std::fabs(m));
        if (!(whole < 0x1p63)) {
            return 32;
        }
        return std::max(1, uniformBitCount(WideInt(static_cast<u64>(whole)), 32));
    }
    int wordBits() const override { return bits; }
    std::size_t fill(double* units, std::uint32_t* words, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) {
            units[i] = generator.nextUniform();
            if (!(units[i] >= 0 && units[i] < 1)) {
                outside = units[i];
                return i;
            }
            words[i] = wordOfUnit(units[i], bits);
        }
        return count;
    }
    std::optional<double> outside;

  private:
    AnyGenerator generator;
    int bits;
};

// The values of a file: U as read, the words its top bits at the format's resolution.
class InputSource : public ValueSource {
  public:
    InputSource(ValueReader& reader, InputFormat format)
        : reader(reader), bits(format == InputFormat::F32 ? 24 : 32) {}
    int wordBits() const override { return bits; }
    std::size_t fill(double* units, std::uint32_t* words, std::size_t count) override {
        std::size_t taken = 0;
        while (taken < count && problem.empty()) {
            const std::optional<std::size_t> got =
                reader.read(std::span<double>(units + taken, count - taken), problem);
            if (!got && reader.interrupted()) {
                // Short of the count with the stop asked for: the run ends as interrupted.
                problem.clear();
                break;
            }
            if (!got || *got == 0) {
                break;
            }
            for (std::size_t i = taken; i < taken + *got; ++i) {
                if (!(units[i] >= 0 && units[i] < 1)) {
                    char text[32];
                    const int size = std::snprintf(text, sizeof text, "%.17g", units[i]);
                    problem = reader.label() + ": value " + std::to_string(seen + i + 1) + ", " +
                              std::string(text, static_cast<std::size_t>(size)) +
                              ", lies outside [0, 1)";
                    return i;
                }
                words[i] = wordOfUnit(units[i], bits);
            }
            taken += *got;
        }
        seen += taken;
        return taken;
    }
    std::string problem;

  private:
    ValueReader& reader;
    int bits;
    u64 seen = 0;
};

std::string sizeText(u64 values) {
    if (std::has_single_bit(values)) {
        return "2^" + std::to_string(std::countr_zero(values));
    }
    return std::to_string(values);
}

std::string pText(double p) {
    char text[32];
    const int size = std::snprintf(text, sizeof text, "%.2g", p);
    return std::string(text, static_cast<std::size_t>(size));
}

const char* endingName(Ending ending) {
    constexpr const char* kNames[] = {"max-values", "period", "input-ended", "all-failed",
                                      "interrupted"};
    return kNames[static_cast<std::size_t>(ending)];
}

// One line for a step: the tests that did not pass.
std::string stepLine(const BatteryReport& report) {
    std::string line = "step " + sizeText(report.lastStep) + " values:";
    bool any = false;
    for (const TestReport& test : report.tests) {
        if (!test.steps.empty() && test.steps.back().values == report.lastStep &&
            test.steps.back().grade != Grade::Pass) {
            line += std::string(any ? "," : "") + " " + std::string(test.kind->name) + " " +
                    std::string(gradeName(test.steps.back().grade)) + " (p " +
                    pText(test.steps.back().p) + ")";
            any = true;
        }
    }
    return line + (any ? "" : " all pass");
}

struct Setup {
    std::string description;        // the generator or the input
    std::optional<WideInt> period;  // the seed's cycle, exact
    // The lattice of the seed's cycle in 2 to 4 dimensions, as analyze gives it: 1/nu_t and
    // S_t, beside the lattice tests.
    std::vector<std::pair<double, double>> lattice;
    int wordBits = 32;
};

void printText(const BatteryReport& report, const Setup& setup, std::ostream& out) {
    out << "battery on " << setup.description << "\n";
    out << setup.wordBits << " exact bits a value";
    if (setup.period) {
        out << ", cycle " << toDecimal(*setup.period);
    }
    out << "; " << report.valuesRead << " values read\n";
    if (!setup.lattice.empty()) {
        out << "lattice of the cycle (as analyze gives it):";
        for (std::size_t i = 0; i < setup.lattice.size(); ++i) {
            out << (i == 0 ? " " : ", ") << "1/nu_" << i + 2 << " " << pText(setup.lattice[i].first)
                << " (S " << pText(setup.lattice[i].second) << ")";
        }
        out << "\n";
    }
    out << "\n";
    // The longest name of all, so that every report has the same columns.
    std::size_t width = 4;
    for (const TestKind& kind : testKinds()) {
        width = std::max(width, kind.name.size());
    }
    out << "test" << std::string(width - 4 + 2, ' ') << "result" << std::string(32 - 6, ' ')
        << "predicted failure\n";
    for (const TestReport& test : report.tests) {
        std::string result;
        if (test.firstFailure) {
            result = "fails at " + sizeText(*test.firstFailure);
            if (const u64 points = test.steps.back().points; points != 0) {
                result += " (" + std::to_string(points) + " points)";
            }
        } else if (test.passedUpTo() != 0) {
            result = "passed up to " + sizeText(test.passedUpTo());
        } else {
            result = "not run";
        }
        std::string predicted;
        if (test.kind->rule && test.predictedPoints != 0 && !test.predicted) {
            predicted = "none: " + std::to_string(test.predictedPoints) + " points (" +
                        test.kind->rule->formula + ") are more than a test here holds";
        }
        if (test.predicted) {
            predicted = sizeText(*test.predicted) + ", " + std::to_string(test.predictedPoints) +
                        " points (" + test.kind->rule->formula + ")";
            if (test.firstFailure) {
                const double doublings =
                    std::fabs(std::log2(static_cast<double>(*test.firstFailure) /
                                        static_cast<double>(*test.predicted)));
                predicted += doublings <= 2 ? ", near" : ", not near";
            }
        }
        out << test.kind->name << std::string(width - test.kind->name.size() + 2, ' ') << result;
        if (!predicted.empty()) {
            out << std::string(result.size() < 32 ? 32 - result.size() : 1, ' ') << predicted;
        }
        out << "\n";
    }
    out << "\n";
    switch (report.ending) {
        case Ending::Period:
            out << "stopped at the period rho = " << toDecimal(*report.period)
                << ": the next step would read more values than the cycle holds\n";
            break;
        case Ending::InputEnded:
            out << "the input ended after " << report.valuesRead << " values, ";
            if (report.lastStep == 0) {
                out << "before the first step's " << kFirstStep << "\n";
            } else {
                out << "within the step after " << sizeText(report.lastStep) << "\n";
            }
            break;
        case Ending::AllFailed:
            out << "every test failed\n";
            break;
        case Ending::Stopped:
            if (report.lastStep == 0) {
                out << "interrupted before the first step's " << kFirstStep << " values\n";
            } else {
                out << "interrupted after the step of " << sizeText(report.lastStep) << "\n";
            }
            break;
        case Ending::MaxValues:
            out << "ran every step within " << report.valuesRead << " values\n";
            break;
    }
    out << "grades on the two-sided p-value: unusual < 1e-3, suspicious < 1e-5, FAILURE < 1e-10\n";
}

Json reportJson(const BatteryReport& report, const Setup& setup, const Json& source, u64 maxValues,
                unsigned threads) {
    Json json;
    json["source"] = source;
    json["wordBits"] = setup.wordBits;
    json["period"] = setup.period ? exactInteger<Json>(*setup.period) : Json(nullptr);
    if (!setup.lattice.empty()) {
        Json lattice = Json::array();
        for (std::size_t i = 0; i < setup.lattice.size(); ++i) {
            lattice.push_back({{"dimension", i + 2},
                               {"spacing", setup.lattice[i].first},
                               {"normalized", setup.lattice[i].second}});
        }
        json["lattice"] = std::move(lattice);
    }
    json["maxValues"] = maxValues;
    json["threads"] = threads;
    json["thresholds"] = {
        {"unusual", kUnusualBelow}, {"suspicious", kSuspiciousBelow}, {"failure", kFailureBelow}};
    json["valuesRead"] = report.valuesRead;
    json["lastStep"] = report.lastStep;
    json["ending"] = endingName(report.ending);
    Json tests = Json::array();
    for (const TestReport& test : report.tests) {
        Json entry;
        entry["name"] = test.kind->name;
        entry["reads"] = test.kind->reads;
        entry["firstFailure"] = test.firstFailure ? Json(*test.firstFailure) : Json(nullptr);
        entry["passedUpTo"] = test.passedUpTo();
        if (test.kind->rule) {
            entry["predicted"] = test.predicted ? Json(*test.predicted) : Json(nullptr);
            entry["predictedPoints"] = test.predictedPoints;
            entry["rule"] = test.kind->rule->formula;
            entry["ruleSource"] = test.kind->rule->source;
        }
        Json steps = Json::array();
        for (const StepFinding& step : test.steps) {
            Json s;
            s["values"] = step.values;
            s["statistic"] = step.finding.statistic;
            s["p"] = step.p;
            s["grade"] = gradeName(step.grade);
            s["setting"] = step.setting;
            if (step.points != 0) {
                s["points"] = step.points;
            }
            steps.push_back(std::move(s));
        }
        entry["steps"] = std::move(steps);
        tests.push_back(std::move(entry));
    }
    json["tests"] = std::move(tests);
    return json;
}

// Why a run ended before its first step, for the message that refuses it.
std::string noStepReason(const BatteryReport& report, const Setup& setup) {
    const std::string first = "the first step's " + std::to_string(kFirstStep);
    if (report.ending == Ending::Period && report.period) {
        const UInt128 cycle = *report.period;
        return "the seed's cycle holds " + toDecimal(cycle) + (cycle == 1 ? " value" : " values") +
               ", fewer than " + first + ": no test ran";
    }
    if (report.valuesRead == 0) {
        return setup.description + " holds no values: no test ran";
    }
    return setup.description + " ended after " + std::to_string(report.valuesRead) +
           (report.valuesRead == 1 ? " value" : " values") + ", before " + first + ": no test ran";
}

// 1/nu_t and S_t for t = 2 .. 4 of the lattice the seed's points lie on; none where the
// spectral test does not reach.
std::vector<std::pair<double, double>> latticeOf(const IntegerLcg& lcg) {
    const ExactAnalysis analysis = analyzeExact(lcg.modulus(), toWide(lcg.multiplier()),
                                                toWide(lcg.increment()), toWide(lcg.seed()), 4);
    std::vector<std::pair<double, double>> figures;
    if (analysis.spectral) {
        for (const SpectralRow& row : analysis.spectral->dimensions) {
            figures.emplace_back(row.spacing, row.normalized);
        }
    }
    return figures;
}

// The cycle of the integer generator's stream from its seed.
WideInt cycleOf(const IntegerLcg& lcg) {
    return exactCycle(FactoredModulus::of(lcg.modulus()), toWide(lcg.seed()),
                      toWide(lcg.multiplier()), toWide(lcg.increment()))
        .length;
}

}  // namespace

int testCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err) {
    std::vector<OptionSpec> specs(std::begin(kOwnSpecs), std::end(kOwnSpecs));
    specs.insert(specs.end(), std::begin(kGeneratorChoiceSpecs), std::end(kGeneratorChoiceSpecs));
    ParsedOptions parsed;
    std::string reason;
    if (!readOptions(argc, args, specs, parsed, reason)) {
        return usageError(err, "test", reason);
    }
    if (parsed.help) {
        out << usageText();
        return kExitOk;
    }
    const auto& given = parsed.values;
    BatteryOptions options;
    if (given[kLevel]) {
        const Level* found = nullptr;
        for (const Level& level : kLevels) {
            found = level.name == *given[kLevel] ? &level : found;
        }
        if (found == nullptr) {
            return usageError(err, "test",
                              "option '--level': '" + shown(*given[kLevel]) +
                                  "' is not one of small, medium, large");
        }
        options.maxValues = found->values;
    }
    if (given[kMaxValues]) {
        const std::optional<u64> count = readStrictCount(*given[kMaxValues], UINT64_MAX, reason);
        if (!count) {
            return usageError(err, "test", "option '--max-values': " + reason);
        }
        if (*count < kFirstStep) {
            return usageError(err, "test",
                              "option '--max-values': the first step takes " +
                                  std::to_string(kFirstStep) + " values");
        }
        options.maxValues = *count;
    }
    if (given[kTests]) {
        std::string_view list = *given[kTests];
        while (true) {
            const std::size_t comma = std::min(list.find(','), list.size());
            const std::string_view name = list.substr(0, comma);
            const TestKind* kind = testKindNamed(name);
            if (kind == nullptr) {
                return usageError(err, "test",
                                  "option '--tests': '" + shown(name) +
                                      "' is not a test (see --help for the names)");
            }
            if (std::find(options.tests.begin(), options.tests.end(), kind) ==
                options.tests.end()) {
                options.tests.push_back(kind);
            }
            if (comma == list.size()) {
                break;
            }
            list.remove_prefix(comma + 1);
        }
    }
    const std::size_t testCount = options.tests.empty() ? testKinds().size() : options.tests.size();
    // Each test reads on one thread, so its slowest ones bound the gain: past about 8
    // threads, or past the free cores, a shared machine only loses.
    options.threads =
        static_cast<unsigned>(std::clamp<u64>(static_cast<u64>(std::max(1, freeCores())), 1,
                                              std::min<u64>(kDefaultMostThreads, testCount + 1)));
    if (given[kThreads]) {
        const std::optional<u64> threads = readStrictCount(*given[kThreads], kMostThreads, reason);
        if (!threads || *threads == 0) {
            return usageError(
                err, "test",
                "option '--threads': " + (threads ? "0 is not a thread count" : reason));
        }
        options.threads = static_cast<unsigned>(*threads);
    }
    const bool json = given[kJson].has_value();
    const bool check = given[kCheck].has_value();
    const bool quiet = given[kQuiet].has_value();

    bool generatorGiven = false;
    for (std::size_t i = kFirstGenerator; i < given.size(); ++i) {
        generatorGiven = generatorGiven || given[i].has_value();
    }
    if (given[kInputFormat] && !given[kInput]) {
        return usageError(err, "test", "option '--input-format' needs '--input'");
    }
    if (const std::optional<std::string> clash = outputOverInput(
            {{"--input", given[kInput].value_or("")}}, {{"standard output", "-"}})) {
        return usageError(err, "test", shown(*clash));
    }
    if (given[kColumn] && !given[kInput]) {
        return usageError(err, "test", "option '--column' needs '--input'");
    }
    Setup setup;
    Json sourceJson;
    std::optional<GeneratorSource> generatorSource;
    std::optional<DialogSource> dialogSource;
    std::optional<InputSource> inputSource;
    ValueReader reader;
    ValueSource* source = nullptr;
    if (given[kInput]) {
        if (generatorGiven) {
            return usageError(err, "test",
                              "option '--input' tests a file; it takes no generator options");
        }
        InputFormat format = InputFormat::Text;
        if (given[kInputFormat]) {
            const std::optional<InputFormat> named = inputFormatNamed(*given[kInputFormat]);
            if (!named) {
                return usageError(err, "test",
                                  "option '--input-format': '" + shown(*given[kInputFormat]) +
                                      "' is not one of " + std::string(inputFormatNames()));
            }
            format = *named;
        }
        // Without --column a line holds one number only, so that "0,037" is not read as 0.
        int column = 0;
        if (given[kColumn]) {
            const std::optional<u64> chosen =
                readStrictCount(*given[kColumn], kMostInputColumn, reason);
            if (!chosen || *chosen == 0) {
                return usageError(err, "test",
                                  "option '--column': '" + shown(*given[kColumn]) +
                                      "' is not a whole number from 1 to " +
                                      std::to_string(kMostInputColumn));
            }
            if (*chosen != 1 && format != InputFormat::Text) {
                return usageError(err, "test", "--column applies to text input only");
            }
            column = static_cast<int>(*chosen);
        }
        if (!reader.open(*given[kInput], format, column, reason)) {
            return failure(err, reason);
        }
        // A signal must end a wait on a pipe that gives nothing.
        reader.wakeOn(interruptDescriptor());
        inputSource.emplace(reader, format);
        source = &*inputSource;
        setup.description = reader.label();
        sourceJson["input"] = reader.label();
        sourceJson["format"] = given[kInputFormat].value_or("text");
        sourceJson["column"] = std::max(column, 1);
    } else {
        GeneratorChoice choice;
        if (const int code =
                readGeneratorChoice(parsed, kFirstGenerator, "test", kSoundGenerator, choice, err);
            code != kExitOk) {
            return code;
        }
        if (!quiet) {
            printNotes(choice.notes, err);
        }
        setup.description = choice.generator.describe() + " (" +
                            arithmeticName(choice.generator.arithmetic()) + " arithmetic)";
        sourceJson["generator"] = generatorJson<Json>(choice.generator);
        if (const IntegerLcg* lcg = choice.generator.integer()) {
            // The source takes at most 2^127: no step comes near it.
            setup.period = cycleOf(*lcg);
            setup.lattice = latticeOf(*lcg);
            const WideInt most = WideInt(1) << 127;
            generatorSource.emplace(*lcg, toUInt128(*setup.period < most ? *setup.period : most));
            source = &*generatorSource;
        } else {
            dialogSource.emplace(choice.generator);
            source = &*dialogSource;
        }
    }
    setup.wordBits = source->wordBits();

    const InterruptScope scope;
    options.stopRequested = [] { return interruptRequested(); };
    if (!quiet && !json) {
        options.onStep = [&err](const BatteryReport& report) { err << stepLine(report) << "\n"; };
    }
    BatteryReport report;
    try {
        report = runBattery(*source, options);
    } catch (const std::bad_alloc&) {
        return failure(err, "not enough memory for the battery's tests");
    }
    if (inputSource && !inputSource->problem.empty()) {
        return failure(err, inputSource->problem);
    }
    if (dialogSource && dialogSource->outside) {
        return failure(err,
                       "a unit value lies outside [0, 1): the dialog's constants give "
                       "negative states, which the battery cannot test");
    }
    if (report.lastStep == 0 && report.ending != Ending::Stopped) {
        // Every test "not run" is no pass, with --check or without.
        return failure(err, noStepReason(report, setup));
    }
    if (json) {
        out << dumpExact(reportJson(report, setup, sourceJson, options.maxValues, options.threads),
                         2)
            << "\n";
    } else {
        printText(report, setup, out);
    }
    if (report.ending == Ending::Stopped) {
        return kExitInterrupted;
    }
    bool failed = false;
    for (const TestReport& test : report.tests) {
        failed = failed || test.firstFailure.has_value();
    }
    return check && failed ? kExitTestFailed : kExitOk;
}
