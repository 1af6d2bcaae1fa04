#include "cli/samplingoptions.h"

#include <algorithm>
#include <optional>

#include "cli/generatoroptions.h"
#include "cli/messages.h"
#include "cli/strictnumber.h"

std::vector<OptionSpec> samplingOptionSpecs() {
    std::vector<OptionSpec> specs{{"distribution", true}, {"count", true}};
    for (std::size_t i = 0; i < kSamplingParameterCount; ++i) {
        specs.push_back({parameterName(static_cast<SamplingParameter>(i)), true});
    }
    for (const OptionSpec& spec : kAnyGeneratorSpecs) {
        specs.push_back(spec);
    }
    return specs;
}

int readSamplingSetup(const ParsedOptions& parsed, std::string_view command, SamplingSetup& setup,
                      std::vector<std::string>& notes, std::ostream& err, bool estimating) {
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
    const std::vector<ParameterRule>& rules = kindParameterRules(setup.kind);
    for (std::size_t i = 0; i < kSamplingParameterCount; ++i) {
        const std::optional<std::string>& text = given[2 + i];
        const auto rule = std::find_if(rules.begin(), rules.end(), [i](const ParameterRule& r) {
            return static_cast<std::size_t>(r.parameter) == i;
        });
        const std::string option =
            "--" + std::string(parameterName(static_cast<SamplingParameter>(i)));
        if (rule == rules.end()) {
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
            readAnyGenerator(parsed, firstGenerator, command, kSoundGenerator, choice, err);
        code != kExitOk) {
        return code;
    }
    setup.generator = choice.generator;
    notes = choice.allNotes();
    if (estimating) {
        return kExitOk;
    }
    const std::string unsound = checkSamplingSetup(setup);
    return unsound.empty() ? kExitOk : failure(err, unsound);
}
