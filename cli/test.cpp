#include "cli/test.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "battery/batteryrun.h"
#include "cli/generatoroptions.h"
#include "cli/messages.h"
#include "cli/strictnumber.h"
#include "input/valuereader.h"
#include "output/interrupt.h"
#include "output/outputpath.h"
#include "report/exactjson.h"
#include "report/testreport.h"

using namespace pellucine;

namespace {

using u64 = std::uint64_t;

constexpr int kExitTestFailed = 3;
constexpr u64 kMostThreads = 256;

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

}  // namespace

int testCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err) {
    return testCommand(argc, args, out, err, CommandControl{});
}

int testCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err,
                const CommandControl& control) {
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
    BatteryRequest request;
    if (given[kLevel]) {
        const Level* found = levelNamed(*given[kLevel]);
        if (found == nullptr) {
            return usageError(err, "test",
                              "option '--level': '" + shown(*given[kLevel]) +
                                  "' is not one of small, medium, large");
        }
        request.maxValues = found->values;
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
        request.maxValues = *count;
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
            if (std::find(request.tests.begin(), request.tests.end(), kind) ==
                request.tests.end()) {
                request.tests.push_back(kind);
            }
            if (comma == list.size()) {
                break;
            }
            list.remove_prefix(comma + 1);
        }
    }
    if (given[kThreads]) {
        const std::optional<u64> threads = readStrictCount(*given[kThreads], kMostThreads, reason);
        if (!threads || *threads == 0) {
            return usageError(
                err, "test",
                "option '--threads': " + (threads ? "0 is not a thread count" : reason));
        }
        request.threads = static_cast<unsigned>(*threads);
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
    ValueReader reader;
    BatterySource source;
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
        source = inputBatterySource(reader, format, column);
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
        source = generatorBatterySource(choice.generator);
    }

    const InterruptScope scope;
    if (control.onStep) {
        request.onStep = control.onStep;
    } else if (!quiet && !json) {
        request.onStep = [&err](const BatteryReport& report) { err << stepLine(report) << "\n"; };
    }
    if (control.total != nullptr) {
        control.total->store(static_cast<std::int64_t>(request.maxValues));
    }
    std::atomic<std::int64_t> ownDone{0};
    std::atomic<std::int64_t>& done = control.done != nullptr ? *control.done : ownDone;
    const BatteryRun run =
        runBattery(request, source,
                   RunControl{control.stop != nullptr ? control.stop : &interruptFlag(), &done});
    if (const std::string refusal = batteryRefusal(run); !refusal.empty()) {
        return failure(err, refusal);
    }
    if (json) {
        out << dumpExact(batteryJson(run), 2) << "\n";
    } else {
        out << batteryText(run);
    }
    if (run.stopped()) {
        return kExitInterrupted;
    }
    return check && run.anyFailed() ? kExitTestFailed : kExitOk;
}
