#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anygenerator.h"
#include "stats/distribution.h"
#include "system/control.h"

namespace pellucine {

// The one place a generator meets a distribution: the kind, its parameters, how many samples
// and the generator they are drawn from, as `sample` and `fit` take them.

// The parameters a distribution may take, in the order of the options.
enum class SamplingParameter {
    Min,
    Max,
    Mean,
    Mode,
    Scale,
    Shape,
    Sd,
    Location,
    Meanlog,
    Sdlog,
    Shape1,
    Shape2,
    Df,
};
inline constexpr std::size_t kSamplingParameterCount = 13;

// The largest count, and the count where none is given.
inline constexpr std::uint64_t kMostSamples = 1000000000000;
inline constexpr std::uint64_t kDefaultSamples = 1000;

// A parameter of a kind: its default, or none when it must be given.
struct ParameterRule {
    SamplingParameter parameter;
    std::optional<double> defaultValue;
};

// The parameters a kind takes, in the order of its TargetDistribution factory.
const std::vector<ParameterRule>& kindParameterRules(DistributionKind kind);

// The same parameters without their defaults.
std::vector<SamplingParameter> kindParameters(DistributionKind kind);

// The option name of a parameter, without "--": "min", "max", "mean", "mode", ...
std::string_view parameterName(SamplingParameter parameter);

// A distribution, how many samples and the generator at the state the first is drawn from.
struct SamplingSetup {
    DistributionKind kind = DistributionKind::Uniform;
    std::array<double, kSamplingParameterCount> values{};  // only the kind's own are used
    std::array<bool, kSamplingParameterCount> given{};     // the others hold their defaults
    std::uint64_t count = kDefaultSamples;
    AnyGenerator generator;  // from Zo 1, M 2^31 - 1, A 48271, C 0 where not given

    TargetDistribution target() const;
    // The kind's parameters in the order of TargetDistribution::of.
    ParameterValues orderedValues() const;
    // The unit values the samples take at least: one each, three for a normal one.
    std::uint64_t unitsAtLeast() const;
    // One sample: the engine's draw for the dialog's five kinds; for the others the quantile
    // of the generator's next unit value.
    double draw();
    // "Zo 1, M 2147483647, A 48271, C 0, integer arithmetic".
    std::string describeGenerator() const;
};

// -ln U for the smallest positive unit value the generator hands out: the largest |z| of a
// normal draw and the largest -ln U of the exponential and Weibull draws; the unit values
// drawn by inversion lie in [U, 1 - U]. The dialog's unit values are multiples of 1/M.
double largestTail(const AnyGenerator& generator);

// Why the setup's values cannot give a sound run (bounds out of order, a scale, shape or sd
// not above 0, draws that can overflow a double), naming the options; "" when they can.
std::string checkSamplingSetup(const SamplingSetup& setup);

// Appends setup.count draws to out, in blocks, growing the progress by each block; stop, asked
// between blocks, ends it early. Returns the number drawn.
std::uint64_t drawSamples(SamplingSetup& setup, std::vector<double>& out,
                          const RunControl& control);

}  // namespace pellucine
