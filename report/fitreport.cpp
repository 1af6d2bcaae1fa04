/*
 * Renders the finished fit of a distribution, or a ranking of several fits, as JSON, as text and
 * as the words on a picture. The figures arrive computed; the main care here is how a p-value is
 * told: as a bound at the bootstrap's floor or below the smallest shown, and as 0 for a value
 * outside the support. testP and pCell follow that rule, and verdictText hands the same wording to
 * judge. FitOrigin says whether the samples were read or drawn, which decides the input or
 * generator line, the positions of values and one of the notes.
 */
#include "report/fitreport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "report/exactjson.h"
#include "report/text.h"
#include "run/samplingsetup.h"
#include "stats/estimate.h"

namespace pellucine {

namespace {

// JSON has no literal for infinity or NaN, so a figure without a finite value is written as null.
nlohmann::json number(double value) {
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

// The words come before the formatting so that the text does not depend on how printf spells them;
// NaN reads "none", as a figure that has no value.
std::string shortNumber(double value) {
    if (!std::isfinite(value)) {
        return std::isnan(value) ? "none" : value > 0 ? "inf" : "-inf";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// "weibull(min 0, scale 2 estimated (se 0.1), shape 1.5)"; the estimates shortened and
// without their errors for a title.
std::string describeFitted(const FitReport& r, bool full) {
    // The report's parameters, estimated, assumed, standardErrors and errorMethods are parallel
    // lists in the order of kindParameters. One index serves them all, here and in the functions
    // below.
    const std::vector<SamplingParameter> order = kindParameters(r.kind);
    std::string text(distributionName(r.kind));
    text += "(";
    for (std::size_t i = 0; i < order.size(); ++i) {
        text += i == 0 ? "" : ", ";
        const bool estimated = r.estimated[i];
        // Only an estimate in a title is shortened. A given or default value keeps its readable
        // form even there, because it is exactly what the user or the defaults set.
        text += std::string(parameterName(order[i])) + " " +
                (estimated && !full ? shortNumber(r.parameters[i]) : readableText(r.parameters[i]));
        if (estimated) {
            text += " estimated";
            // An estimate may have no standard error; the bracket is then left out rather than
            // shown empty.
            if (full && r.standardErrors[i]) {
                text += " (se " + shortNumber(*r.standardErrors[i]) + ")";
            }
        }
    }
    return text + ")";
}

// A value with, for an input, where it came ("10.5 on line 3").
std::string placedText(double value, const std::optional<PlacedValue>& place,
                       const FitOrigin& origin) {
    std::string text = readableText(value);
    // The place is used only if it was recorded for this very value; otherwise the value stands
    // alone instead of with a wrong line. Drawn samples may have no place at all.
    if (place && place->value == value) {
        text += (origin.byLine ? " on line " : " at position ") + std::to_string(place->where);
    }
    return text;
}

// The note on the samples outside the target's support: how many, the most extreme on each
// side that has any and, for an input, where it came.
std::string outsideNote(const FitReport& r, const FitOrigin& origin) {
    // The support is that of the fitted parameters, so it moves with estimated bounds. Needs at
    // least one sample, with r.sorted ascending, as its ends are taken for the extremes.
    const TargetDistribution target = TargetDistribution::of(r.kind, r.parameters);
    const auto named = [&origin](double value, const std::optional<PlacedValue>& place) {
        return placedText(value, place, origin);
    };
    std::vector<std::string> extremes;
    // The comparisons are strict: a sample equal to a bound lies inside the support. The low
    // extreme goes in first, so with both sides present extremes[0] is the least value and
    // extremes[1] the greatest.
    if (r.sorted.front() < target.lowest()) {
        extremes.push_back(named(r.sorted.front(), origin.least));
    }
    if (r.sorted.back() > target.highest()) {
        extremes.push_back(named(r.sorted.back(), origin.greatest));
    }
    // Appended, not summed from a literal: GCC 12 warns of overlapping copies there (its bug
    // 105329).
    std::string support("[");
    support.append(readableText(target.lowest())).append(", ");
    support.append(readableText(target.highest())).append("]");
    const std::uint64_t outside = r.outside;
    std::string text =
        outside == 1
            ? "the value " + extremes[0] + " lies outside the support " + support
            : std::to_string(outside) + " values lie outside the support " + support +
                  (extremes.size() == 1 ? ", the farthest " + extremes[0]
                                        : ", the farthest " + extremes[0] + " and " + extremes[1]);
    return text + ": the distribution cannot give " + (outside == 1 ? "it" : "them") +
           ", so the EDF tests reject with p = 0";
}

// Below this a p-value is told as a bound: the tails' formulas lose their digits there, and
// 0 would claim the impossible.
constexpr double kSmallestShownP = 1e-300;

// x rounded up to two significant digits, so that "p < " it holds: 1/1001 gives "0.001".
std::string roundedUp(double x) {
    // Rounds to nearest first and corrects only if that went down. 1/701 = 0.0014265 prints as
    // "1.4e-03", which is less, so 14 becomes 15 and the result is "0.0015". 1/1001 prints as
    // "1.0e-03", already above it, and is kept.
    char text[32];
    std::snprintf(text, sizeof text, "%.1e", x);  // "9.9e-04"
    double shown = std::strtod(text, nullptr);
    if (shown < x) {
        // Reads the fixed layout of "%.1e" for a positive x: a digit, the point, a digit, the
        // letter e at index 3 and the exponent from index 4.
        int digits = (text[0] - '0') * 10 + (text[2] - '0') + 1;
        int exponent = std::atoi(text + 4);
        // The carry past 99: 1/1008 = 0.00099206 prints as "9.9e-04", 99 + 1 makes 100, and that
        // is written as 10 with exponent -3, giving 0.001.
        if (digits == 100) {
            digits = 10;
            ++exponent;
        }
        // digits holds both figures as a whole number from 10 to 99, ten times the mantissa, hence
        // the exponent less one: 15 and -3 give 15 * 10^-4 = 0.0015.
        shown = digits * std::pow(10.0, exponent - 1);
    }
    // "%.2g" drops trailing zeros, so the bound reads "0.001" and not "1.0e-03".
    std::snprintf(text, sizeof text, "%.2g", shown);
    return text;
}

// Whether the bootstrap's p-value is its floor 1/(B+1): no resample reached the statistic.
bool atBootstrapFloor(const FitTest& test, const FitReport& r) {
    // The comparison is exact, so it depends on the p-value having been computed by this same
    // division; a different formula could differ in the last bit and the bound would no longer be
    // shown. With 999 resamples done the floor is 1/1000. It counts the resamples done, not those
    // asked for, so it also fits an interrupted bootstrap.
    return test.method == "bootstrap" && r.bootstrap && r.bootstrap->done > 0 &&
           test.pValue == 1.0 / static_cast<double>(1 + r.bootstrap->done);
}

// "p = 0.0123", or the bound a p-value too small for a double has.
std::string plainP(double p) {
    // A NaN fails the comparison and goes on to shortNumber, which gives "p = none".
    return p < kSmallestShownP ? "p < 1e-300" : "p = " + shortNumber(p);
}

// A test's p-value as its line says it: a bound at the bootstrap's floor or below the
// smallest shown; "p = 0" only where a sample lies outside the support, and why.
std::string testP(const FitTest& test, const FitReport& r, const FitOrigin* origin) {
    // This case comes first because its p-value of 0 is meant literally; further down, plainP
    // would turn it into "p < 1e-300".
    if (test.method == "impossible") {
        // Callers that have no room for the value pass a null origin, as verdictText and
        // fitPictureCorner do, and get the bare "p = 0".
        if (!origin || r.sorted.empty()) {
            return "p = 0";
        }
        const TargetDistribution target = TargetDistribution::of(r.kind, r.parameters);
        // With samples beyond both bounds the low one is named; outsideNote tells of both.
        const bool low = r.sorted.front() < target.lowest();
        return "p = 0 (a value outside the support: " +
               placedText(low ? r.sorted.front() : r.sorted.back(),
                          low ? origin->least : origin->greatest, *origin) +
               ")";
    }
    if (atBootstrapFloor(test, r)) {
        return "p < " + roundedUp(test.pValue);
    }
    return plainP(test.pValue);
}

// How the p-value was found; a bootstrap with the resamples it rests on.
std::string methodText(const FitTest& test, const FitReport& r) {
    // A test that kept another method next to a bootstrap is described by its own method, since
    // the resamples say nothing about its p-value.
    if (test.method == "bootstrap" && r.bootstrap) {
        return "bootstrap, " + plural(r.bootstrap->done, "resample", "resamples");
    }
    return test.method;
}

// The verdict as the documents say it: the p-values of the rejecting tests as their lines
// do (a bound rather than a rounded floor, never 0 for an underflow).
std::string verdictText(const FitReport& r) {
    std::vector<std::string> shown;
    // Room for one text per test and one for the serial correlation, so shown never reallocates
    // while it is filled. That matters if an outcome keeps a view of its text: a reallocation
    // would leave it dangling before judge reads it.
    shown.reserve(r.tests.size() + 1);
    std::vector<TestOutcome> outcomes;
    for (const FitTest& test : r.tests) {
        // "impossible" is left out because its p-value of 0 is below kSmallestShownP and would
        // otherwise be worded as a bound. An empty text marks an outcome that needs no special
        // wording.
        const bool bound = test.method != "impossible" &&
                           (atBootstrapFloor(test, r) || test.pValue < kSmallestShownP);
        shown.push_back(bound ? testP(test, r, nullptr) : "");
        outcomes.push_back({test.name, test.pValue, shown.back()});
    }
    // The serial correlation has no bootstrap, so only the smallest shown value can make it a
    // bound.
    shown.push_back(r.serialP < kSmallestShownP ? plainP(r.serialP) : "");
    outcomes.push_back({"serial correlation", r.serialP, shown.back()});
    return judge(r.count, r.notNumbers, outcomes, r.alpha).text;
}

// "tested against normal(mean 0, sd 1), the defaults; --estimate fits them", or for some
// of the parameters "min 0 is the default, assumed; --estimate-bounds fits it".
std::string assumedNote(const FitReport& r) {
    const std::vector<SamplingParameter> order = kindParameters(r.kind);
    std::vector<std::string> named;
    // Stays true only while each assumed parameter is a bound; one other default among them makes
    // --estimate the option to name.
    bool onlyBounds = true;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (r.assumed[i]) {
            named.push_back(std::string(parameterName(order[i])) + " " +
                            readableText(r.parameters[i]));
            onlyBounds = onlyBounds && isBoundParameter(r.kind, static_cast<int>(i));
        }
    }
    // --estimate keeps the bounds: only --estimate-bounds fits those.
    const char* option =
        onlyBounds && r.estimation != Estimation::None ? "--estimate-bounds" : "--estimate";
    // With all parameters at their defaults the distribution is described as a whole; otherwise
    // the assumed ones are listed by name.
    if (named.size() == order.size()) {
        return "tested against " + describeFitted(r, true) + ", the defaults; " + option +
               " fits them";
    }
    std::string list;
    for (std::size_t i = 0; i < named.size(); ++i) {
        // Commas between the names and "and" before the last: three names read "a, b and c", two
        // "a and b".
        list += (i == 0 ? "" : i + 1 == named.size() ? " and " : ", ") + named[i];
    }
    const bool one = named.size() == 1;
    return list + (one ? " is the default, assumed; " : " are the defaults, assumed; ") + option +
           (one ? " fits it" : " fits them");
}

std::string nothingToEstimateNote(const FitReport& r) {
    const std::string name(distributionName(r.kind));
    bool boundsLeft = false;
    // Any assumed parameter counts as a bound here without a check by isBoundParameter. That rests
    // on when the note is given: with nothing to estimate, a default that --estimate left alone
    // can only be a bound.
    for (int i = 0; i < parameterCount(r.kind); ++i) {
        boundsLeft = boundsLeft || r.assumed[static_cast<std::size_t>(i)];
    }
    if (r.estimation == Estimation::Free && boundsLeft) {
        return "--estimate: " + name +
               " has nothing to estimate but its bounds, which --estimate keeps and "
               "--estimate-bounds fits";
    }
    return "--estimate: every parameter of " + name + " was given; nothing is estimated";
}

std::string noteText(FitNote note, const FitReport& r, const FitOrigin& origin) {
    // Without a bootstrap both counts are 0; only the two bootstrap notes read them.
    const std::uint64_t done = r.bootstrap ? r.bootstrap->done : 0;
    const std::uint64_t failed = r.bootstrap ? r.bootstrap->failed : 0;
    switch (note) {
        case FitNote::RoughChiSquare:
            return "chi-square: " + std::to_string(r.sorted.size()) +
                   " samples cannot give 2 bins of 5 expected each; its p-value is rough";
        case FitNote::OutsideSupport:
            return outsideNote(r, origin);
        case FitNote::Infinite:
            return std::to_string(r.infinite) + (r.infinite == 1 ? " sample is" : " samples are") +
                   " infinite, beyond the range of a double: the tests have no value";
        case FitNote::BootstrapStopped:
            return "bootstrap interrupted: " + std::to_string(done) + " of " +
                   std::to_string(r.resamplesAsked) + " resamples done; the p-values rest on them";
        case FitNote::BootstrapFailed:
            return "bootstrap: " + std::to_string(failed) +
                   " resamples could not be refitted and are left out";
        case FitNote::ClassicalPValues:
            return "the parameters were estimated: the classical p-values above are too high; "
                   "--bootstrap gives sound ones";
        case FitNote::DefaultsAssumed:
            return assumedNote(r);
        case FitNote::NothingToEstimate:
            return nothingToEstimateNote(r);
        // Leaves the switch for the return below it, so the function returns a text on every path
        // without a default case, and a compiler can still warn of a note that has no case.
        case FitNote::NotNumbers:
            break;
    }
    return std::to_string(r.notNumbers) + " samples are not numbers and take no part in the tests";
}

// The header's names, the delimiter and the missing values a text input showed.
void addTextLayout(nlohmann::json& input, const FitOrigin& origin) {
    if (!origin.text) {
        return;
    }
    const TextFindings& found = *origin.text;
    // Columns count from 1 and names from 0, so column 3 is names[2]. Column 0, an input with one
    // value a line, is treated as column 1 to keep the subtraction from wrapping.
    const auto index = static_cast<std::size_t>(std::max(origin.column, 1) - 1);
    input["header"] = found.names.empty() ? nlohmann::json(nullptr) : nlohmann::json(found.names);
    // A column beyond the header's names, or an input without a header, gives null rather than a
    // read past the list.
    input["columnName"] =
        index < found.names.size() ? nlohmann::json(found.names[index]) : nlohmann::json(nullptr);
    input["delimiter"] =
        found.delimiter ? nlohmann::json(delimiterName(*found.delimiter)) : nlohmann::json(nullptr);
    input["missing"] = found.missing;
}

// ", column 2 (weight_kg)" for a text input read by column; "" for one a line.
std::string inputColumnText(const FitOrigin& origin) {
    if (!origin.text || origin.column == 0) {
        return "";
    }
    // Column 0 has returned above, so the subtraction cannot wrap. An empty name is left out along
    // with its brackets.
    const auto index = static_cast<std::size_t>(origin.column - 1);
    const std::vector<std::string>& names = origin.text->names;
    return ", column " + std::to_string(origin.column) +
           (index < names.size() && !names[index].empty() ? " (" + names[index] + ")" : "");
}

std::string generatorText(const AnyGenerator& generator) {
    return generator.describe() + ", " + arithmeticName(generator.arithmetic()) + " arithmetic";
}

}  // namespace

// Keeps the order of report.notes. Both documents and the ranking take their notes from here, so
// the one exception below holds for all of them.
std::vector<std::string> fitNoteTexts(const FitReport& report, const FitOrigin& origin) {
    std::vector<std::string> texts;
    for (const FitNote note : report.notes) {
        // Drawn samples follow the parameters they are tested against, defaults or not.
        if (note != FitNote::DefaultsAssumed || origin.input) {
            texts.push_back(noteText(note, report, origin));
        }
    }
    return texts;
}

nlohmann::json fitJson(const FitReport& r, const FitOrigin& origin) {
    const std::vector<SamplingParameter> order = kindParameters(r.kind);
    nlohmann::json parameters = nlohmann::json::object();
    // Collects only the estimated parameters; "parameters" lists all of them with their values,
    // estimated or not. If this object stays empty, the "estimated" key is not written.
    nlohmann::json estimated = nlohmann::json::object();
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::string name(parameterName(order[i]));
        parameters[name] = r.parameters[i];
        if (r.estimated[i]) {
            estimated[name] = {
                {"value", number(r.parameters[i])},
                {"standardError",
                 r.standardErrors[i] ? number(*r.standardErrors[i]) : nlohmann::json(nullptr)},
                {"standardErrorMethod",
                 r.errorMethods[i] ? nlohmann::json(r.errorMethods[i]) : nlohmann::json(nullptr)}};
        }
    }
    // Sample figure and expected figure side by side; number() turns a moment that is not finite
    // into null, so one side can be missing without the other.
    auto pair = [](double sample, double expected) {
        return nlohmann::json{{"sample", number(sample)}, {"expected", number(expected)}};
    };
    nlohmann::json json = {
        {"distribution", distributionName(r.kind)},
        {"count", r.count},
        {"parameters", parameters},
        {"mean", pair(r.sample.mean, r.expected.mean)},
        {"variance", pair(r.sample.variance, r.expected.variance)},
        {"skewness", pair(r.sample.skewness, r.expected.skewness)},
        {"kurtosis", pair(r.sample.excessKurtosis, r.expected.excessKurtosis)},
        {"serialCorrelation", number(r.serialCorrelation)},
        {"serialCorrelationPValue", number(r.serialP)},
        {"alpha", r.alpha},
        {"verdict",
         {{"grade", r.verdict.grade},
          {"rejectedBy", r.verdict.rejectedBy},
          {"text", verdictText(r)}}},
    };
    if (origin.input) {
        // Indexed by the format's numeric value, so the names must stand in the order of the
        // enumerators.
        constexpr const char* kFormatNames[] = {"text", "double", "f32", "u32", "u64"};
        json["input"] = {{"file", *origin.input},
                         {"format", kFormatNames[static_cast<int>(origin.format)]},
                         {"column", std::max(origin.column, 1)}};
        addTextLayout(json["input"], origin);
        // The key is kept with null, so a reader can tell samples from an input by "generator"
        // alone. For drawn samples there is no "input" key.
        json["generator"] = nullptr;
    } else {
        json["generator"] = generatorJson<nlohmann::json>(origin.generator);
    }
    if (!estimated.empty()) {
        json["estimated"] = estimated;
    }
    // Each test lies at the top level under its own key, so a new test's key must not repeat one
    // that is already used in this object.
    for (const FitTest& test : r.tests) {
        json[test.key] = {{"statistic", number(test.statistic)},
                          {"pValue", number(test.pValue)},
                          {"method", test.method}};
    }
    // Has to follow the loop: the loop assigns a whole object to the test's key and would wipe out
    // bins and degrees written before it. Here they are added to what the loop stored.
    json["chiSquare"]["bins"] = r.bins;
    json["chiSquare"]["degrees"] = r.degrees;
    if (r.bootstrap) {
        // "resamples" is the number asked for and "done" the number finished; they differ after an
        // interruption.
        json["bootstrap"] = {{"resamples", r.resamplesAsked},
                             {"done", r.bootstrap->done},
                             {"failed", r.bootstrap->failed},
                             {"seed", r.seed}};
    }
    json["logLikelihood"] = number(r.logLikelihood);
    json["estimatedParameters"] = r.estimatedCount;
    json["aic"] = number(r.aic);
    json["bic"] = number(r.bic);
    json["notes"] = fitNoteTexts(r, origin);
    if (origin.text) {
        // How the input was read comes before what the fit found.
        std::vector<std::string> notes = textNotes(*origin.text);
        // The notes already in the JSON are read back as strings and appended to those on the
        // reading, and the joined list then replaces them.
        notes.insert(notes.end(), json["notes"].begin(), json["notes"].end());
        json["notes"] = notes;
    }
    return json;
}

// "log-likelihood      -1234.56  AIC 2473.12  BIC 2482.93  (2 parameters estimated)".
std::string likelihoodLine(const FitReport& r) {
    return "log-likelihood      " + shortNumber(r.logLikelihood) + "  AIC " + shortNumber(r.aic) +
           "  BIC " + shortNumber(r.bic) + "  (" +
           plural(static_cast<std::uint64_t>(r.estimatedCount), "parameter", "parameters") +
           " estimated)\n";
}

std::string fitText(const FitReport& r, const FitOrigin& origin) {
    // Labels take 20 characters throughout, by padding or by spaces within the literals, so the
    // values line up; a longer label needs all of them widened.
    std::string out = "distribution        " + describeFitted(r, true) + "\n";
    if (origin.input) {
        out += "input               " + origin.inputLabel + inputColumnText(origin) + "\n";
    } else {
        out += "generator           " + generatorText(origin.generator) + "\n";
    }
    out += "count               " + std::to_string(r.count) + "\n" + likelihoodLine(r) + "\n" +
           "                    sample          expected\n";
    // The values go through shortNumber, so a moment that does not exist shows as "none" or "inf"
    // where the JSON has null.
    const std::pair<const char*, std::pair<double, double>> rows[] = {
        {"mean", {r.sample.mean, r.expected.mean}},
        {"variance", {r.sample.variance, r.expected.variance}},
        {"skewness", {r.sample.skewness, r.expected.skewness}},
        {"excess kurtosis", {r.sample.excessKurtosis, r.expected.excessKurtosis}},
    };
    for (const auto& [name, values] : rows) {
        out += paddedRight(name, 20) + paddedRight(shortNumber(values.first), 16) +
               shortNumber(values.second) + "\n";
    }
    out += "\n";
    for (const FitTest& test : r.tests) {
        out += paddedRight(test.name, 20) + test.symbol + " = " +
               paddedRight(shortNumber(test.statistic), 14);
        // The text for an impossible value may be long and explains itself, so it takes the place
        // of both the padded p-value and the method.
        if (test.method == "impossible") {
            out += testP(test, r, &origin);
        } else {
            out += paddedRight(testP(test, r, &origin), 16) + methodText(test, r);
        }
        // The string_view makes this a comparison of characters, not of addresses, should key be a
        // plain character pointer.
        if (std::string_view(test.key) == "chiSquare") {
            out += " (" + std::to_string(r.bins) + " bins, " + std::to_string(r.degrees) +
                   " degrees of freedom)";
        }
        out += "\n";
    }
    // Written apart from the tests because its p-value is a field of its own and has no method to
    // name.
    out += "serial correlation  r1 = " + paddedRight(shortNumber(r.serialCorrelation), 14) +
           plainP(r.serialP) + "\n\n";
    for (const std::string& note : fitNoteTexts(r, origin)) {
        out += "note: " + note + "\n";
    }
    return out + "verdict: " + verdictText(r) + "\n";
}

nlohmann::json fitRankingJson(const FitRanking& ranking, const FitOrigin& origin) {
    nlohmann::json candidates = nlohmann::json::array();
    for (const FitReport& r : ranking.candidates) {
        // A complete candidate has no failure and has tests. One with neither a failure nor tests
        // was cut short and is listed as "interrupted"; both kinds keep a place in the array, so
        // the indices in ranking.order stay valid.
        if (r.failure.empty() && !r.tests.empty()) {
            candidates.push_back(fitJson(r, origin));
        } else {
            candidates.push_back({{"distribution", distributionName(r.kind)},
                                  {"count", r.count},
                                  {"failure", r.failure.empty() ? "interrupted" : r.failure}});
        }
    }
    nlohmann::json order = nlohmann::json::array();
    std::size_t rank = 0;
    for (const std::size_t i : ranking.order) {
        const FitReport& r = ranking.candidates[i];
        // The order may hold candidates that cannot be ranked; these get null and use up no
        // number. Four complete ones of which the third has an infinite AIC are ranked 1, 2, null,
        // 3.
        const bool ranked = r.failure.empty() && !r.tests.empty() && std::isfinite(r.aic);
        order.push_back(
            {{"rank", ranked ? nlohmann::json(++rank) : nlohmann::json(nullptr)},
             {"distribution", distributionName(r.kind)},
             {"candidate", i},
             {"aic", ranked ? number(r.aic) : nlohmann::json(nullptr)},
             {"bic", ranked ? number(r.bic) : nlohmann::json(nullptr)},
             {"logLikelihood", ranked ? number(r.logLikelihood) : nlohmann::json(nullptr)},
             {"estimatedParameters", r.estimatedCount}});
    }
    // The reports stay in their own order and the ranking points into them by "candidate", so no
    // report is written twice.
    return {{"candidates", candidates}, {"ranking", order}, {"rankedBy", "aic"}};
}

// A p-value in the ranking's table, as a test's line says it but without "p": a bound at the
// bootstrap's floor or below the smallest shown, 0 only for a value outside the support.
std::string pCell(const FitTest& test, const FitReport& r) {
    // Checked first, as in testP: the p-value of 0 would otherwise come out as "< 1e-300".
    if (test.method == "impossible") {
        return "0";
    }
    if (atBootstrapFloor(test, r)) {
        return "< " + roundedUp(test.pValue);
    }
    return test.pValue < kSmallestShownP ? "< 1e-300" : shortNumber(test.pValue);
}

std::string fitRankingText(const FitRanking& ranking, const FitOrigin& origin) {
    std::string out;
    if (origin.input) {
        out += "input               " + origin.inputLabel + inputColumnText(origin) + "\n";
    } else {
        out += "generator           " + generatorText(origin.generator) + "\n";
    }
    // The first candidate's count stands for the table, as the candidates are fits to the same
    // samples; an empty ranking shows 0.
    const std::uint64_t count = ranking.candidates.empty() ? 0 : ranking.candidates[0].count;
    out += "count               " + std::to_string(count) + "\n\n";
    // At least 14 wide, and otherwise the longest name plus two spaces; failed candidates count
    // too, since their names are printed in the same column.
    std::size_t width = 14;
    for (const FitReport& r : ranking.candidates) {
        width = std::max(width, distributionName(r.kind).size() + 2);
    }
    out += paddedRight("rank", 6) + paddedRight("distribution", width) + paddedRight("k", 3) +
           paddedRight("log-lik", 13) + paddedRight("AIC", 13) + paddedRight("BIC", 13);
    // The headings come from the first candidate that has tests, so the others must hold the same
    // tests in the same order for their cells to stand below the right heading. If none has tests,
    // the p columns are left out.
    const std::vector<FitTest>* tests = nullptr;
    for (const FitReport& r : ranking.candidates) {
        tests = tests == nullptr && !r.tests.empty() ? &r.tests : tests;
    }
    if (tests != nullptr) {
        for (const FitTest& test : *tests) {
            std::string symbol = test.key == std::string_view("ks") ? "KS" : test.symbol;
            // Symbols may be padded for fitText, and the trailing spaces would part them from the
            // "p". For a symbol of spaces only, npos + 1 is 0 and the whole text is erased.
            symbol.erase(symbol.find_last_not_of(' ') + 1);
            out += paddedRight(symbol + " p", 12);
        }
    }
    out += "verdict\n";
    std::size_t rank = 0;
    for (const std::size_t i : ranking.order) {
        const FitReport& r = ranking.candidates[i];
        const std::string name(distributionName(r.kind));
        // A failed or interrupted candidate has no figures for the columns, so its reason follows
        // the name directly.
        if (!r.failure.empty() || r.tests.empty()) {
            out += paddedRight("-", 6) + paddedRight(name, width) +
                   (r.failure.empty() ? "interrupted" : r.failure) + "\n";
            continue;
        }
        // The same rule as in fitRankingJson, so both documents give a candidate the same rank.
        const bool ranked = std::isfinite(r.aic);
        out += paddedRight(ranked ? std::to_string(++rank) : "-", 6) + paddedRight(name, width) +
               paddedRight(std::to_string(r.estimatedCount), 3) +
               paddedRight(shortNumber(r.logLikelihood), 13) + paddedRight(shortNumber(r.aic), 13) +
               paddedRight(shortNumber(r.bic), 13);
        for (const FitTest& test : r.tests) {
            out += paddedRight(pCell(test, r), 12);
        }
        out += std::string(r.verdict.grade) + "\n";
    }
    out += "\n";
    // A second pass in the same order puts the full parameters and notes below the table, where
    // their length cannot upset the columns.
    for (const std::size_t i : ranking.order) {
        const FitReport& r = ranking.candidates[i];
        if (!r.failure.empty() || r.tests.empty()) {
            continue;
        }
        out += describeFitted(r, true) + "\n";
        for (const std::string& note : fitNoteTexts(r, origin)) {
            out += "  note: " + note + "\n";
        }
    }
    return out;
}

std::string fitBootstrapText(const FitReport& r) {
    // No bootstrap gives an empty text, so a caller can print the result as it is.
    if (!r.bootstrap) {
        return "";
    }
    return "bootstrap: " + std::to_string(r.resamplesAsked) + " resamples of " +
           std::to_string(r.sorted.size()) +
           " samples, each drawn, sorted, refitted and tested, on " +
           plural(r.bootstrapThreads, "thread", "threads") + "\n";
}

std::string fitPictureTitle(const FitReport& r, const FitOrigin& origin) {
    // Two lines: the distribution with shortened estimates and the count, then where the samples
    // came from.
    return describeFitted(r, false) + ", " + std::to_string(r.count) + " samples\n" +
           (origin.input ? origin.inputLabel : generatorText(origin.generator));
}

std::vector<std::string> fitPictureCorner(const FitReport& r) {
    const std::string level = shortNumber(r.alpha * 100) + "%";
    // Every p-value the verdict rests on, the serial correlation's too, two to a line so
    // that the legend stays small enough to be drawn.
    std::vector<std::pair<std::string, std::string>> entries;
    // entries follows r.tests index by index, with the serial correlation last. The list of
    // rejecting tests below relies on both when it takes names from here.
    for (const FitTest& test : r.tests) {
        entries.emplace_back(test.key == std::string_view("ks") ? "KS" : test.name,
                             testP(test, r, nullptr));
    }
    entries.emplace_back("serial correlation", plainP(r.serialP));
    std::string first;
    // The rejecting tests are found again from the p-values rather than read from
    // r.verdict.rejectedBy, so a change to the rule behind the verdict has to be matched here.
    if (r.verdict.grade == "rejected") {
        // By what, so that a "rejected" never stands without its test.
        std::vector<std::string> by;
        for (std::size_t i = 0; i < r.tests.size(); ++i) {
            if (r.tests[i].pValue < r.alpha) {
                by.push_back(entries[i].first);
            }
        }
        if (r.serialP < r.alpha) {
            by.push_back(entries.back().first);
        }
        if (r.notNumbers > 0) {
            by.push_back(r.notNumbers == 1
                             ? "1 sample that is not a number"
                             : std::to_string(r.notNumbers) + " samples that are not numbers");
        }
        first = "rejected at " + level + " by ";
        // More than three names would make the line too long for the legend, so a count replaces
        // them.
        if (by.size() > 3) {
            first += std::to_string(by.size()) + " of " + std::to_string(entries.size()) + " tests";
        } else {
            for (std::size_t i = 0; i < by.size(); ++i) {
                first += (i == 0 ? "" : i + 1 == by.size() ? " and " : ", ") + by[i];
            }
        }
    } else {
        // The level belongs only to a consistent verdict; any other grade stands alone.
        first = r.verdict.grade == "consistent" ? "consistent at " + level
                                                : std::string(r.verdict.grade);
    }
    std::vector<std::string> corner{first};
    // Two entries to a line: five of them give three lines, the last with a single entry, and the
    // verdict's line stands above them.
    for (std::size_t i = 0; i < entries.size(); i += 2) {
        std::string text = entries[i].first + " " + entries[i].second;
        if (i + 1 < entries.size()) {
            text += ", " + entries[i + 1].first + " " + entries[i + 1].second;
        }
        corner.push_back(text);
    }
    return corner;
}

}  // namespace pellucine
