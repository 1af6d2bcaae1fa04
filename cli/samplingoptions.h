#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "report/text.h"
#include "cli/options.h"
#include "engine/anygenerator.h"
#include "stats/distribution.h"

// The options that `sample` and `fit` share: the distribution, its parameters, the count
// and the generator. Each command appends its own options after kSamplingOptionCount.

// The parameters a distribution may take, in the order of the options.
enum class SamplingParameter { Min, Max, Mean, Mode, Scale, Shape, Sd };
inline constexpr std::size_t kSamplingParameterCount = 7;

// The largest --count.
inline constexpr std::uint64_t kMostSamples = 1000000000000;
inline constexpr std::uint64_t kDefaultSamples = 1000;

// Option specs: distribution, count, the seven parameters, then zo, m, a, c, arithmetic.
std::vector<OptionSpec> samplingOptionSpecs();
inline constexpr std::size_t kSamplingOptionCount = 2 + kSamplingParameterCount + 5;

// What the shared options give: a sound distribution, how many samples and the generator
// at the state the first sample is drawn from.
struct SamplingSetup {
    DistributionKind kind = DistributionKind::Uniform;
    std::array<double, kSamplingParameterCount> values{};  // only the kind's own are used
    std::uint64_t count = kDefaultSamples;
    AnyGenerator generator;          // from Zo 1, M 2^31 - 1, A 48271, C 0 where not given
    std::vector<std::string> notes;  // about the generator, for standard error unless quiet

    TargetDistribution target() const;
    // The unit values the samples take at least: one each, three for a normal one.
    std::uint64_t unitsAtLeast() const;
    // One sample: the engine's draw for the kind with the parameters.
    double draw();
    // "normal(mean 0, sd 1)", the shortest round-trip form of each value.
    std::string describe() const;
    // "Zo 1, M 2147483647, A 48271, C 0, integer arithmetic".
    std::string describeGenerator() const;
    // The kind's parameters, by name, with their values.
    std::vector<std::pair<std::string_view, double>> parameters() const;

    // Which parameters were given on the command line (the others hold their defaults).
    std::array<bool, kSamplingParameterCount> given{};
};

// The parameters a kind takes, in the order of its TargetDistribution factory.
std::vector<SamplingParameter> kindParameters(DistributionKind kind);

// The option name of a parameter, without "--".
std::string_view parameterName(SamplingParameter parameter);

// Reads and checks the shared options of parsed (given by samplingOptionSpecs() first).
// Returns kExitOk, or prints the reason naming the option and returns kExitUsage (a text
// that is not a value of the option, a parameter the distribution does not take, a missing
// one) or kExitFailure (values that cannot give a sound run); usage errors come first.
// When estimating, a parameter without a default may be left out and the values are not yet
// checked: checkSamplingSetup does that once the estimates are in.
int readSamplingSetup(const ParsedOptions& parsed, std::string_view command, SamplingSetup& setup,
                      std::ostream& err, bool estimating = false);

// The checks of sound values (bounds in order, positive scale, shape and sd): kExitOk, or the
// reason on err and kExitFailure.
int checkSamplingSetup(const SamplingSetup& setup, std::ostream& err);
