#pragma once

#include <optional>
#include <string_view>

namespace pellucine {

// How a shortest dual vector is judged: S_t = nu_t / (gamma_t^(1/2) * m^(1/t)), gamma_t the
// squared shortest length of the densest lattice of determinant 1 that the choice assumes.
enum class Normalization {
    Best,       // Hermite's constants to t = 8 and at 24, the densest known lattices elsewhere
    Laminated,  // Hermite's constants to t = 8, the laminated lattices above
    Rogers,     // Hermite's constants to t = 8, Rogers' bound above, as the published tables
};

constexpr int kNormalizationMost = 32;

// gamma_t for t in 1 .. kNormalizationMost.
double normalizationConstant(Normalization normalization, int t);

// The option's word for it ("best", "laminated", "rogers") and back.
std::string_view normalizationName(Normalization normalization);
std::optional<Normalization> normalizationNamed(std::string_view name);

// One line for help and JSON: what the constants are.
std::string_view normalizationSource(Normalization normalization);

}  // namespace pellucine
