/*
 * Puts a battery run into words and into JSON. Small helpers each word one piece, such as a size,
 * a p-value, a test's result or the way the run ended, and batteryText and batteryJson assemble
 * them from the same BatteryRun. Both take their verdict sentence from verdictText, so the two
 * documents agree. stepLine words only the latest step of a report, and batteryRefusal gives the
 * reason when a run has a problem or tested nothing. Several helpers read a test's last step as
 * its failing one, so a test's steps must end at its first failure.
 */
#include "report/testreport.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string_view>

#include "report/exactjson.h"
#include "report/text.h"

namespace pellucine {

namespace {

using u64 = std::uint64_t;
using Json = nlohmann::ordered_json;

// Powers of two are written as such: 4096 becomes 2^12, while 3000 stays 3000. Zero has no single
// bit set and is written 0.
std::string sizeText(u64 values) {
    if (std::has_single_bit(values)) {
        return "2^" + std::to_string(std::countr_zero(values));
    }
    return std::to_string(values);
}

// Two significant digits: 0.000123 gives 0.00012 and 1.23e-12 gives 1.2e-12. Even a three-digit
// exponent leaves the text far shorter than the buffer, so it is never cut.
std::string pText(double p) {
    if (p == 0) {
        return "below 1e-300";  // past the doubles' range
    }
    char text[32];
    const int size = std::snprintf(text, sizeof text, "%.2g", p);
    return std::string(text, static_cast<std::size_t>(size));
}

const char* endingName(Ending ending) {
    // Indexed by the enumerator's value, so the names must stand in the order of Ending, and a new
    // enumerator needs its name here or the index runs past the array.
    constexpr const char* kNames[] = {"max-values", "period", "input-ended", "all-failed",
                                      "interrupted"};
    return kNames[static_cast<std::size_t>(ending)];
}

// The input format's name, as the reader's own list spells it.
std::string formatName(InputFormat format) {
    std::string_view names = inputFormatNames();
    while (!names.empty()) {
        // With no bar left, find gives npos and min turns it into the length, so the last name is
        // taken whole. For "a|bc" the names are "a", then "bc".
        const std::size_t bar = std::min(names.find('|'), names.size());
        const std::string_view name = names.substr(0, bar);
        if (inputFormatNamed(name) == format) {
            return std::string(name);
        }
        // Skips the name and its bar. After the last name there is no bar, and min keeps
        // remove_prefix from going beyond the end, which would be undefined.
        names.remove_prefix(std::min(bar + 1, names.size()));
    }
    return "";
}

// Exactly one of three shapes, told apart by their first key: generator, input or callable. A
// generator takes precedence over a format.
Json sourceJson(const SourceLabel& label) {
    Json json;
    if (label.generator) {
        json["generator"] = generatorJson<Json>(*label.generator);
    } else if (label.format) {
        json["input"] = label.description;
        json["format"] = formatName(*label.format);
        // Columns count from 1 in the document; a label with a smaller number is written as column
        // 1.
        json["column"] = std::max(label.column, 1);
    } else {
        json["callable"] = label.description;
    }
    return json;
}

// What the literature predicts for a test, or "" where it has no rule or knows no period.
std::string predictedText(const TestReport& test) {
    std::string predicted;
    // The rule gives a number of points but no size to predict, so the text says why instead of
    // leaving the column blank.
    if (test.kind->rule && test.predictedPoints != 0 && !test.predicted) {
        predicted = "none: " + std::to_string(test.predictedPoints) + " points (" +
                    test.kind->rule->formula + ") are more than a test here holds";
    }
    // Relies on a rule being there whenever predicted is set, since the formula is read without a
    // further check.
    if (test.predicted) {
        predicted = sizeText(*test.predicted) + ", " + std::to_string(test.predictedPoints) +
                    " points (" + test.kind->rule->formula + ")";
        if (test.firstFailure) {
            // Distance in doublings, the same in both directions. A failure at 2^20 against a
            // prediction of 2^22 is 2 doublings away and counts as near; one at 2^19 is 3 away and
            // does not.
            const double doublings = std::fabs(std::log2(static_cast<double>(*test.firstFailure) /
                                                         static_cast<double>(*test.predicted)));
            predicted += doublings <= 2 ? ", near" : ", not near";
        }
    }
    return predicted;
}

std::string resultText(const TestReport& test) {
    if (test.firstFailure) {
        std::string result = "fails at " + sizeText(*test.firstFailure);
        // The last step is taken to be the failing one, so steps must not be empty once
        // firstFailure is set. Zero points means there is no count to show.
        if (const u64 points = test.steps.back().points; points != 0) {
            result += " (" + std::to_string(points) + " points)";
        }
        return result;
    }
    if (test.passedUpTo() != 0) {
        return "passed up to " + sizeText(test.passedUpTo());
    }
    return "not run";
}

std::string endingText(const BatteryReport& report) {
    // A lastStep of 0 means that no step was completed, which changes the wording for an ended
    // input and for an interruption. The Period case reads report.period unchecked and needs it
    // set.
    switch (report.ending) {
        case Ending::Period:
            return "stopped at the period rho = " + toDecimal(*report.period) +
                   ": the next step would read more values than the cycle holds\n";
        case Ending::InputEnded:
            return "the input ended after " + std::to_string(report.valuesRead) + " values, " +
                   (report.lastStep == 0
                        ? "before the first step's " + std::to_string(kFirstStep) + "\n"
                        : "within the step after " + sizeText(report.lastStep) + "\n");
        case Ending::AllFailed:
            return "every test failed\n";
        case Ending::Stopped:
            return report.lastStep == 0
                       ? "interrupted before the first step's " + std::to_string(kFirstStep) +
                             " values\n"
                       : "interrupted after the step of " + sizeText(report.lastStep) + "\n";
        // Leaves the switch for the sentence after it. Without a default label, compilers that
        // warn about unhandled enumerators can point out a new one.
        case Ending::MaxValues:
            break;
    }
    return "ran every step within " + std::to_string(report.valuesRead) + " values\n";
}

// Why a run ended before its first step.
std::string noStepReason(const BatteryRun& run) {
    const BatteryReport& report = run.report;
    const std::string first = "the first step's " + std::to_string(kFirstStep);
    // The short cycle comes first because it explains the missing step better than a count of
    // values read; an empty source is then kept apart from one that ended too early.
    if (report.ending == Ending::Period && report.period) {
        return "the seed's cycle holds " + plural(toWide(*report.period), "value", "values") +
               ", fewer than " + first + ": no test ran";
    }
    if (report.valuesRead == 0) {
        return run.source.description + " holds no values: no test ran";
    }
    return run.source.description + " ended after " + plural(report.valuesRead, "value", "values") +
           ", before " + first + ": no test ran";
}

// There is no neutral answer: whatever is not too uneven is called too even. Callers therefore ask
// only about steps whose grade is not Pass.
std::string directionText(const Finding& finding) {
    return tooUneven(finding) ? "too uneven" : "too even";
}

// The failed tests' findings at their first failures, in the verdict's order.
std::string failuresText(const BatteryRun& run, std::size_t width) {
    std::string text;
    // The outer loop follows rejectedBy to keep the verdict's order, and the inner one finds the
    // test by name. This needs names to be unique, or a test would be listed more than once.
    for (const std::string& name : verdictOf(run).rejectedBy) {
        for (const TestReport& test : run.report.tests) {
            if (test.kind->name == name) {
                const StepFinding& step = test.steps.back();
                text += "  " + paddedRight(name, width) + "step " + sizeText(step.values) + ", " +
                        std::to_string(valuesThrough(step.values)) + " values read, p " +
                        pText(step.p) + ", " + directionText(step.finding) + "\n";
            }
        }
    }
    return text;
}

}  // namespace

std::string verdictText(const BatteryRun& run) {
    const BatteryVerdict verdict = verdictOf(run);
    if (verdict.rejectedBy.empty()) {
        return "consistent: no test failed within " +
               plural(run.report.valuesRead, "value", "values") + " read";
    }
    // Starts above any real step, so the first failure met replaces it and the loop ends with the
    // smallest.
    u64 first = UINT64_MAX;
    for (const TestReport& test : run.report.tests) {
        if (test.firstFailure) {
            first = std::min(first, *test.firstFailure);
        }
    }
    std::string names;
    for (const TestReport& test : run.report.tests) {
        // Names every test that shares the smallest step, and an empty firstFailure never equals
        // it. With failures at 2^20, 2^20 and 2^22, the count says 3 but only the first two are
        // named.
        if (test.firstFailure == first) {
            names += (names.empty() ? "" : ", ") + std::string(test.kind->name);
        }
    }
    return "rejected by " + std::to_string(verdict.rejectedBy.size()) + " of " +
           std::to_string(run.report.tests.size()) + " tests; the first failures within " +
           plural(valuesThrough(first), "value", "values") + " read: " + names;
}

std::string stepLine(const BatteryReport& report) {
    std::string line = "step " + sizeText(report.lastStep) + " values:";
    bool any = false;
    for (const TestReport& test : report.tests) {
        // A test whose last step is older took no part in this one and is passed over, so a
        // failure from an earlier step is not repeated. The check for empty must come first, as
        // back() needs an element.
        if (!test.steps.empty() && test.steps.back().values == report.lastStep &&
            test.steps.back().grade != Grade::Pass) {
            line += std::string(any ? "," : "") + " " + std::string(test.kind->name) + " " +
                    std::string(gradeName(test.steps.back().grade)) + " (p " +
                    pText(test.steps.back().p) + ", " + directionText(test.steps.back().finding) +
                    ")";
            any = true;
        }
    }
    // Added when no test that took this step had anything to report.
    return line + (any ? "" : " all pass");
}

// An empty text means there is nothing to refuse. A recorded problem goes before the reason worked
// out from the report.
std::string batteryRefusal(const BatteryRun& run) {
    if (!run.problem.empty()) {
        return run.problem;
    }
    return run.nothingTested() ? noStepReason(run) : "";
}

std::string batteryText(const BatteryRun& run) {
    const BatteryReport& report = run.report;
    std::ostringstream out;
    out << "battery on " << run.source.description << "\n";
    out << run.wordBits << " exact bits a value";
    if (run.theory.cycle) {
        out << ", cycle " << toDecimal(*run.theory.cycle);
    }
    out << "; " << report.valuesRead << " values read\n";
    if (!run.theory.lattice.empty()) {
        out << "lattice of the cycle (as analyze gives it):";
        // The first entry belongs to dimension 2, hence i + 2 in the label; batteryJson numbers
        // its dimensions in the same way.
        for (std::size_t i = 0; i < run.theory.lattice.size(); ++i) {
            out << (i == 0 ? " " : ", ") << "1/nu_" << i + 2 << " "
                << pText(run.theory.lattice[i].spacing) << " (S "
                << pText(run.theory.lattice[i].normalized) << ")";
        }
        out << "\n";
    }
    out << "\n";
    // The longest name of all, so that every report has the same columns.
    std::size_t width = 4;
    for (const TestKind& kind : testKinds()) {
        width = std::max(width, kind.name.size());
    }
    // The width of 32 for the result column is repeated in the padding of the rows below and must
    // change together with it.
    out << paddedRight("test", width + 2) << paddedRight("result", 32) << "predicted failure\n";
    for (const TestReport& test : report.tests) {
        const std::string result = resultText(test);
        const std::string predicted = predictedText(test);
        out << paddedRight(std::string(test.kind->name), width + 2) << result;
        if (!predicted.empty()) {
            // The padding is written only before a prediction, so rows without one have no
            // trailing blanks. A result of 20 characters gets 12 spaces; one of 32 or more gets a
            // single space, which also keeps the unsigned subtraction from wrapping.
            out << std::string(result.size() < 32 ? 32 - result.size() : 1, ' ') << predicted;
        }
        out << "\n";
    }
    if (run.anyFailed()) {
        out << "\nfirst failures (the values read through the failing step, the two-sided p):\n"
            << failuresText(run, width + 2);
    }
    out << "\n" << endingText(report);
    out << "verdict: " << verdictText(run) << "\n";
    // The bounds are typed out here, whereas batteryJson writes the constants, so a changed
    // constant needs this line changed too.
    out << "grades on the two-sided p-value: unusual < 1e-3, suspicious < 1e-5, FAILURE < 1e-10\n";
    return out.str();
}

// Keys appear in the order they are set, because Json is the ordered kind; moving an assignment
// changes the document.
Json batteryJson(const BatteryRun& run) {
    const BatteryReport& report = run.report;
    Json json;
    json["source"] = sourceJson(run.source);
    json["wordBits"] = run.wordBits;
    // An unknown cycle is written as null, so the key is there in every document, unlike lattice,
    // which is left out when empty.
    json["period"] = run.theory.cycle ? exactInteger<Json>(*run.theory.cycle) : Json(nullptr);
    if (!run.theory.lattice.empty()) {
        Json lattice = Json::array();
        for (std::size_t i = 0; i < run.theory.lattice.size(); ++i) {
            lattice.push_back({{"dimension", i + 2},
                               {"spacing", run.theory.lattice[i].spacing},
                               {"normalized", run.theory.lattice[i].normalized}});
        }
        json["lattice"] = std::move(lattice);
    }
    json["maxValues"] = run.maxValues;
    json["threads"] = run.threads;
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
        // Null when the test did not fail. This is the size of the failing step, while
        // failedWithin below counts all values read through it.
        entry["firstFailure"] = test.firstFailure ? Json(*test.firstFailure) : Json(nullptr);
        entry["passedUpTo"] = test.passedUpTo();
        entry["failedWithin"] =
            test.firstFailure ? Json(valuesThrough(*test.firstFailure)) : Json(nullptr);
        // Tests without a rule lack these four keys altogether; a null predicted therefore means
        // that the rule exists but gave no size.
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
            // Left out for a pass, where directionText would still claim one of its two
            // directions.
            if (step.grade != Grade::Pass) {
                s["direction"] = directionText(step.finding);
            }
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
    const BatteryVerdict verdict = verdictOf(run);
    json["verdict"] = {
        {"grade", verdict.grade}, {"rejectedBy", verdict.rejectedBy}, {"text", verdictText(run)}};
    return json;
}

}  // namespace pellucine
