#include "cli/test.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "battery/batteryrun.h"
#include "cli/generatoroptions.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/progress.h"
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
    "                          [--generator KIND [--coefficients A,...] [--seeds X,...]]\n"
    "  Runs the classical empirical tests on 2^10 values, then on the next 2^11, 2^12 and so\n"
    "  on, each step on fresh values, and grades each test at each step by its two-sided\n"
    "  p-value: unusual below 1e-3, suspicious below 1e-5, FAILURE below 1e-10. A failed\n"
    "  test is not run again; the report gives the step at which each first failed, or the\n"
    "  largest it passed, and where the literature puts an LCG's failure; each failure\n"
    "  with its p-value and whether the values were too uneven or too even, and the values\n"
    "  read through its step (2 x step - 2^10). A good stream fails small or medium with a\n"
    "  chance far below 1%: FAILURE needs p below 1e-10 in one of at most TESTCOUNT tests x\n"
    "  22 steps, under 1e-7 in all where the laws hold.\n" +
    generatorHelp(kSoundGenerator) + familyHelp() +
    "  For the tool's own generator the seed's cycle is known: no step reads more values\n"
    "  than it holds (\"stopped at the period\").\n"
    "  --input FILE|-      test a file or standard input instead (the period is unknown)\n"
    "  --column N          the field of each text line, split by commas or blanks\n"
    "                      (default: a line holds one number)\n"
    "  --input-format F    how the input is written (default text): text (one value a\n"
    "                      line), double, f32, u32 (read as x / 2^32), u64 (x / 2^64,\n"
    "                      rounded toward zero); every value must lie in [0, 1)\n"
    "  --level small       steps 2^10 to 2^25: 2^26 - 2^10 = 67107840 values read\n"
    "                      (seconds) (default)\n"
    "  --level medium      steps 2^10 to 2^31: 2^32 - 2^10 = 4294966272 values read\n"
    "                      (minutes; 16 GiB of u32 input)\n"
    "  --level large       steps 2^10 to 2^37: 2^38 - 2^10 = 274877905920 values read\n"
    "                      (hours)\n"
    "  --max-values N      at most N values in all instead of the level's\n"
    "  --tests LIST        the tests to run, by name, split by commas (default all):\n"
    "                      TESTS\n"
    "  --threads N         threads (default what the load leaves worth starting, at\n"
    "                      most 8 and one for each test and one more); the findings\n"
    "                      do not depend on it\n"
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
    text.replace(text.find("TESTCOUNT"), 9, std::to_string(testKinds().size()));
    return text;
}

}  // namespace

int testCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err) {
    return testCommand(argc, args, out, err, CommandControl{});
}

int testCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err,
                const CommandControl& control) {
    std::vector<OptionSpec> specs(std::begin(kOwnSpecs), std::end(kOwnSpecs));
    specs.insert(specs.end(), std::begin(kAnyGeneratorSpecs), std::end(kAnyGeneratorSpecs));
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
        for (const std::string& name : splitList(*given[kTests])) {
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
        }
    }
    if (given[kThreads]) {
        const std::optional<u64> threads =
            readStrictCount(*given[kThreads], 1, kMostThreads, reason);
        if (!threads) {
            return usageError(err, "test", "option '--threads': " + reason);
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
        // A stream of values has no gaps: a missing one is refused rather than skipped.
        TextLayout layout;
        layout.column = column;
        layout.missing = MissingValues::Refuse;
        if (!reader.open(*given[kInput], format, layout, reason)) {
            return failure(err, reason);
        }
        // A signal must end a wait on a pipe that gives nothing.
        reader.wakeOn(interruptDescriptor());
        source = inputBatterySource(reader, format, column);
    } else {
        GeneratorChoice choice;
        if (const int code =
                readAnyGenerator(parsed, kFirstGenerator, "test", kSoundGenerator, choice, err);
            code != kExitOk) {
            return code;
        }
        if (!quiet) {
            printNotes(choice.notes, err);
        }
        source = generatorBatterySource(choice.generator);
    }

    const InterruptScope scope;
    // The bar, where standard error is a terminal, follows the values within a step; a step
    // line first wipes it, and the bar draws again below.
    const bool terminal = isatty(STDERR_FILENO) == 1;
    if (control.onStep) {
        request.onStep = control.onStep;
    } else if (!quiet && !json) {
        request.onStep = [&err, terminal](const BatteryReport& report) {
            err << (terminal ? "\r" + std::string(79, ' ') + "\r" : "") << stepLine(report) << "\n";
        };
    }
    u64 total = 0;
    for (const u64 size : stepSizes(request.maxValues)) {
        if (!source.theory.cycle || WideInt(size) <= *source.theory.cycle) {
            total += size;
        }
    }
    if (control.total != nullptr) {
        control.total->store(static_cast<std::int64_t>(std::min<u64>(total, INT64_MAX)));
    }
    std::atomic<std::int64_t> ownDone{0};
    std::atomic<std::int64_t>& done = control.done != nullptr ? *control.done : ownDone;
    BatteryRun run;
    {
        const ProgressBar progress(done, static_cast<std::int64_t>(std::min<u64>(total, INT64_MAX)),
                                   !quiet);
        run = runBattery(
            request, source,
            RunControl{control.stop != nullptr ? control.stop : &interruptFlag(), &done});
    }
    if (given[kInput] && !quiet) {
        printNotes(textNotes(reader.findings()), err);
    }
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
