#include "cli/samplingoptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "report/text.h"
#include "cli/generatoroptions.h"
#include "cli/messages.h"
#include "cli/strictnumber.h"
#include "engine/draws.h"

namespace {

using P = SamplingParameter;

constexpr std::array<std::string_view, kSamplingParameterCount> kParameterNames{
    "min", "max", "mean", "mode", "scale", "shape", "sd"};

// A parameter of a distribution: its default, or none when it must be given.
struct ParameterRule {
    SamplingParameter parameter;
    std::optional<double> defaultValue;
};

struct KindRules {
    DistributionKind kind;
    std::vector<ParameterRule> parameters;
};

const std::vector<KindRules>& kindRules() {
    static const std::vector<KindRules> rules{
        {DistributionKind::Uniform, {{P::Min, 0.0}, {P::Max, 1.0}}},
        {DistributionKind::Exponential, {{P::Min, 0.0}, {P::Mean, 1.0}}},
        {DistributionKind::Triangular, {{P::Min, 0.0}, {P::Max, 1.0}, {P::Mode, std::nullopt}}},
        {DistributionKind::Weibull, {{P::Min, 0.0}, {P::Scale, 1.0}, {P::Shape, std::nullopt}}},
        {DistributionKind::Normal, {{P::Mean, 0.0}, {P::Sd, 1.0}}},
    };
    return rules;
}

const KindRules& rulesOf(DistributionKind kind) {
    for (const KindRules& rules : kindRules()) {
        if (rules.kind == kind) {
            return rules;
        }
    }
    return kindRules().front();
}

std::size_t index(SamplingParameter parameter) {
    return static_cast<std::size_t>(parameter);
}

// The checks that make a sound run, in order: the first that fails is told.
struct Check {
    DistributionKind kind;
    bool (*holds)(const std::array<double, kSamplingParameterCount>& v);
    const char* message;
};

using Values = std::array<double, kSamplingParameterCount>;

double at(const Values& v, SamplingParameter p) {
    return v[index(p)];
}

const Check kChecks[] = {
    {DistributionKind::Uniform, [](const Values& v) { return at(v, P::Max) > at(v, P::Min); },
     "--max must be above --min"},
    {DistributionKind::Uniform,
     [](const Values& v) { return std::isfinite(at(v, P::Max) - at(v, P::Min)); },
     "--max - --min is beyond the range of a double"},
    {DistributionKind::Exponential, [](const Values& v) { return at(v, P::Mean) > at(v, P::Min); },
     "--mean must be above --min"},
    {DistributionKind::Exponential,
     [](const Values& v) { return std::isfinite(at(v, P::Mean) - at(v, P::Min)); },
     "--mean - --min is beyond the range of a double"},
    {DistributionKind::Triangular, [](const Values& v) { return at(v, P::Max) > at(v, P::Min); },
     "--max must be above --min"},
    {DistributionKind::Triangular,
     [](const Values& v) { return std::isfinite(at(v, P::Max) - at(v, P::Min)); },
     "--max - --min is beyond the range of a double"},
    {DistributionKind::Triangular,
     [](const Values& v) {
         return at(v, P::Mode) >= at(v, P::Min) && at(v, P::Mode) <= at(v, P::Max);
     },
     "--mode must lie within [--min, --max]"},
    {DistributionKind::Weibull, [](const Values& v) { return at(v, P::Scale) > 0; },
     "--scale must be above 0"},
    {DistributionKind::Weibull, [](const Values& v) { return at(v, P::Shape) > 0; },
     "--shape must be above 0"},
    {DistributionKind::Normal, [](const Values& v) { return at(v, P::Sd) > 0; },
     "--sd must be above 0"},
};

}  // namespace

std::vector<OptionSpec> samplingOptionSpecs() {
    std::vector<OptionSpec> specs{{"distribution", true}, {"count", true}};
    for (const std::string_view name : kParameterNames) {
        specs.push_back({name, true});
    }
    for (const OptionSpec& spec : kGeneratorChoiceSpecs) {
        specs.push_back(spec);
    }
    return specs;
}

TargetDistribution SamplingSetup::target() const {
    const Values& v = values;
    switch (kind) {
        case DistributionKind::Uniform:
            return TargetDistribution::uniform(at(v, P::Min), at(v, P::Max));
        case DistributionKind::Exponential:
            return TargetDistribution::exponential(at(v, P::Min), at(v, P::Mean));
        case DistributionKind::Triangular:
            return TargetDistribution::triangular(at(v, P::Min), at(v, P::Max), at(v, P::Mode));
        case DistributionKind::Weibull:
            return TargetDistribution::weibull(at(v, P::Min), at(v, P::Scale), at(v, P::Shape));
        case DistributionKind::Normal:
            break;
    }
    return TargetDistribution::normal(at(v, P::Mean), at(v, P::Sd));
}

std::uint64_t SamplingSetup::unitsAtLeast() const {
    // count is at most 10^12, so the product stays far below 2^64.
    return kind == DistributionKind::Normal ? 3 * count : count;
}

double SamplingSetup::draw() {
    const Values& v = values;
    switch (kind) {
        case DistributionKind::Uniform:
            return drawUniform(generator, at(v, P::Min), at(v, P::Max));
        case DistributionKind::Exponential:
            return at(v, P::Min) + drawExponential(generator, 0, at(v, P::Mean) - at(v, P::Min));
        case DistributionKind::Triangular:
            return drawTriangular(generator, at(v, P::Min), at(v, P::Max), at(v, P::Mode));
        case DistributionKind::Weibull:
            return drawWeibull(generator, at(v, P::Min), at(v, P::Scale), at(v, P::Shape));
        case DistributionKind::Normal:
            break;
    }
    double accepted = 0;
    return at(v, P::Mean) + at(v, P::Sd) * drawNormal(generator, kNormalMaxAttempts, accepted);
}

std::vector<std::pair<std::string_view, double>> SamplingSetup::parameters() const {
    std::vector<std::pair<std::string_view, double>> list;
    for (const ParameterRule& rule : rulesOf(kind).parameters) {
        list.emplace_back(kParameterNames[index(rule.parameter)], values[index(rule.parameter)]);
    }
    return list;
}

std::string SamplingSetup::describe() const {
    std::string text(distributionName(kind));
    text += "(";
    bool first = true;
    for (const auto& [name, value] : parameters()) {
        text += first ? "" : ", ";
        text += std::string(name) + " " + readableText(value);
        first = false;
    }
    return text + ")";
}

std::string SamplingSetup::describeGenerator() const {
    return generator.describe() + ", " + arithmeticName(generator.arithmetic()) + " arithmetic";
}

std::vector<SamplingParameter> kindParameters(DistributionKind kind) {
    std::vector<SamplingParameter> list;
    for (const ParameterRule& rule : rulesOf(kind).parameters) {
        list.push_back(rule.parameter);
    }
    return list;
}

std::string_view parameterName(SamplingParameter parameter) {
    return kParameterNames[index(parameter)];
}

namespace {

// -ln U for the smallest positive unit value the generator hands out: the largest |z| of a
// normal draw (|z| = -ln U1 of its first uniform) and the largest -ln U of the exponential
// and Weibull draws. The dialog's unit values are multiples of 1/M.
double largestTail(const AnyGenerator& generator) {
    if (const IntegerLcg* lcg = generator.integer()) {
        return lcg->stateBits() * std::numbers::ln2;
    }
    return std::log(std::max(2.0, std::fabs(generator.dialogValues()[1])));
}

// The largest magnitude a draw can reach, from the parameters and largestTail; infinite
// where a reachable draw overflows a double.
double largestDraw(const SamplingSetup& setup) {
    const Values& v = setup.values;
    const double tail = largestTail(setup.generator);
    switch (setup.kind) {
        case DistributionKind::Normal:
            return std::fabs(at(v, P::Mean)) + at(v, P::Sd) * tail;
        case DistributionKind::Exponential:
            return std::fabs(at(v, P::Min)) + (at(v, P::Mean) - at(v, P::Min)) * tail;
        case DistributionKind::Weibull:
            return std::fabs(at(v, P::Min)) + at(v, P::Scale) * std::pow(tail, 1 / at(v, P::Shape));
        case DistributionKind::Uniform:
        case DistributionKind::Triangular:
            break;
    }
    return 0;
}

}  // namespace

int checkSamplingSetup(const SamplingSetup& setup, std::ostream& err) {
    for (const Check& check : kChecks) {
        if (check.kind == setup.kind && !check.holds(setup.values)) {
            return failure(err, check.message);
        }
    }
    if (!std::isfinite(largestDraw(setup))) {
        constexpr std::pair<DistributionKind, const char*> kReach[] = {
            {DistributionKind::Normal, "|--mean| + --sd times the largest |z|"},
            {DistributionKind::Exponential, "|--min| + (--mean - --min) times the largest -ln U"},
            {DistributionKind::Weibull, "|--min| + --scale times the largest -ln U to 1/--shape"},
        };
        std::string reach;
        for (const auto& [kind, text] : kReach) {
            reach = kind == setup.kind ? text : reach;
        }
        char tail[32];
        std::snprintf(tail, sizeof tail, "%.4g", largestTail(setup.generator));
        return failure(err, "draws can overflow: " + reach + " this generator gives (" + tail +
                                ") lies beyond the range of a double");
    }
    return kExitOk;
}

int readSamplingSetup(const ParsedOptions& parsed, std::string_view command, SamplingSetup& setup,
                      std::ostream& err, bool estimating) {
    const std::vector<std::optional<std::string>>& given = parsed.values;
    if (!given[0]) {
        return usageError(err, command, "--distribution is required");
    }
    const std::optional<DistributionKind> kind = distributionKindNamed(*given[0]);
    if (!kind) {
        return usageError(err, command,
                          "option '--distribution': '" + shown(*given[0]) +
                              "' is not one of uniform, exponential, triangular, weibull, normal");
    }
    setup.kind = *kind;
    std::string reason;
    if (given[1]) {
        const std::optional<std::uint64_t> count = readStrictCount(*given[1], kMostSamples, reason);
        if (!count) {
            return usageError(err, command, "option '--count': " + reason);
        }
        setup.count = *count;
    }
    const KindRules& rules = rulesOf(setup.kind);
    for (std::size_t i = 0; i < kSamplingParameterCount; ++i) {
        const std::optional<std::string>& text = given[2 + i];
        const auto rule =
            std::find_if(rules.parameters.begin(), rules.parameters.end(),
                         [i](const ParameterRule& r) { return index(r.parameter) == i; });
        const std::string option = "--" + std::string(kParameterNames[i]);
        if (rule == rules.parameters.end()) {
            if (text) {
                return usageError(err, command,
                                  "option '" + option + "' does not apply to " +
                                      std::string(distributionName(setup.kind)));
            }
            continue;
        }
        if (!text) {
            if (!rule->defaultValue && estimating) {
                continue;
            }
            if (!rule->defaultValue) {
                return usageError(
                    err, command,
                    option + " is required for " + std::string(distributionName(setup.kind)));
            }
            setup.values[i] = *rule->defaultValue;
            continue;
        }
        const std::optional<double> value = readStrictReal(*text, reason);
        if (!value) {
            return usageError(err, command, "option '" + option + "': " + reason);
        }
        setup.values[i] = *value;
        setup.given[i] = true;
    }
    const std::size_t firstGenerator = 2 + kSamplingParameterCount;
    GeneratorChoice choice;
    if (const int code =
            readGeneratorChoice(parsed, firstGenerator, command, kSoundGenerator, choice, err);
        code != kExitOk) {
        return code;
    }
    setup.generator = choice.generator;
    setup.notes = choice.allNotes();
    return estimating ? kExitOk : checkSamplingSetup(setup, err);
}
