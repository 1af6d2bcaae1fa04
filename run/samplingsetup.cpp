#include "run/samplingsetup.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/draws.h"
#include "stats/soundness.h"

namespace pellucine {

namespace {

using P = SamplingParameter;

constexpr std::array<std::string_view, kSamplingParameterCount> kParameterNames{
    "min", "max", "mean", "mode", "scale", "shape", "sd"};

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

std::size_t index(SamplingParameter parameter) {
    return static_cast<std::size_t>(parameter);
}

}  // namespace

const std::vector<ParameterRule>& kindParameterRules(DistributionKind kind) {
    for (const KindRules& rules : kindRules()) {
        if (rules.kind == kind) {
            return rules.parameters;
        }
    }
    return kindRules().front().parameters;
}

std::vector<SamplingParameter> kindParameters(DistributionKind kind) {
    std::vector<SamplingParameter> list;
    for (const ParameterRule& rule : kindParameterRules(kind)) {
        list.push_back(rule.parameter);
    }
    return list;
}

std::string_view parameterName(SamplingParameter parameter) {
    return kParameterNames[index(parameter)];
}

std::array<double, 3> SamplingSetup::orderedValues() const {
    std::array<double, 3> ordered{};
    const std::vector<ParameterRule>& rules = kindParameterRules(kind);
    for (std::size_t i = 0; i < rules.size(); ++i) {
        ordered[i] = values[index(rules[i].parameter)];
    }
    return ordered;
}

TargetDistribution SamplingSetup::target() const {
    return TargetDistribution::of(kind, orderedValues());
}

std::uint64_t SamplingSetup::unitsAtLeast() const {
    // count is at most 10^12, so the product stays far below 2^64.
    return kind == DistributionKind::Normal ? 3 * count : count;
}

double SamplingSetup::draw() {
    // Indexed directly: this runs once a sample.
    const auto at = [this](SamplingParameter p) { return values[index(p)]; };
    switch (kind) {
        case DistributionKind::Uniform:
            return drawUniform(generator, at(P::Min), at(P::Max));
        case DistributionKind::Exponential:
            return at(P::Min) + drawExponential(generator, 0, at(P::Mean) - at(P::Min));
        case DistributionKind::Triangular:
            return drawTriangular(generator, at(P::Min), at(P::Max), at(P::Mode));
        case DistributionKind::Weibull:
            return drawWeibull(generator, at(P::Min), at(P::Scale), at(P::Shape));
        case DistributionKind::Normal:
            break;
    }
    double accepted = 0;
    return at(P::Mean) + at(P::Sd) * drawNormal(generator, kNormalMaxAttempts, accepted);
}

std::string SamplingSetup::describeGenerator() const {
    return generator.describe() + ", " + arithmeticName(generator.arithmetic()) + " arithmetic";
}

double largestTail(const AnyGenerator& generator) {
    if (const IntegerLcg* lcg = generator.integer()) {
        return lcg->stateBits() * std::numbers::ln2;
    }
    if (const FamilyGenerator* family = generator.family()) {
        return std::log(static_cast<double>(family->denominator()));
    }
    return std::log(std::max(2.0, std::fabs(generator.dialogValues()[1])));
}

std::string checkSamplingSetup(const SamplingSetup& setup) {
    return unsoundParameters(setup.kind, setup.orderedValues(), largestTail(setup.generator));
}

std::uint64_t drawSamples(SamplingSetup& setup, std::vector<double>& out,
                          const RunControl& control) {
    constexpr std::uint64_t kBlockSamples = 65536;
    std::uint64_t drawn = 0;
    while (drawn < setup.count && !control.stopRequested()) {
        const std::uint64_t n = std::min(kBlockSamples, setup.count - drawn);
        for (std::uint64_t i = 0; i < n; ++i) {
            out.push_back(setup.draw());
        }
        drawn += n;
        control.advance(static_cast<std::int64_t>(n));
    }
    return drawn;
}

}  // namespace pellucine
