#include "theory/normalization.h"

#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace pellucine {

namespace {

// Centre densities delta_t of lattice packings (sphere radius over the t-th root of the
// determinant, raised to t), t = 1 .. 32, gamma_t = 4 * delta_t^(2/t). The densest known
// lattices are those of Conway and Sloane, Sphere Packings, Lattices and Groups, 3rd ed.
// (1999), table I.1(a) of the preface, which updates table 1.2; the laminated ones their
// table 6.1. Both are checked against the gamma_t of the lattice library LatticeTester,
// which cites the same tables (normalization_test.cpp).
const double kRoot2 = std::numbers::sqrt2;
const double kRoot3 = std::numbers::sqrt3;

const std::array<double, kNormalizationMost> kDensest = {
    0.5,                // Z
    1 / (2 * kRoot3),   // A2
    1 / (4 * kRoot2),   // A3
    1.0 / 8,            // D4
    1 / (8 * kRoot2),   // D5
    1 / (8 * kRoot3),   // E6
    1.0 / 16,           // E7
    1.0 / 16,           // E8
    1 / (16 * kRoot2),  // laminated from here to 10
    1 / (16 * kRoot3),  //
    1 / (18 * kRoot3),  // K11
    1.0 / 27,           // K12
    1 / (18 * kRoot3),  // K13
    1 / (16 * kRoot3),  // laminated from here to 26
    1 / (16 * kRoot2),  //
    1.0 / 16,           // Barnes-Wall
    1.0 / 16,           //
    1 / (8 * kRoot3),   //
    1 / (8 * kRoot2),   //
    1.0 / 8,            //
    1 / (4 * kRoot2),   //
    1 / (2 * kRoot3),   //
    0.5,                //
    1.0,                // Leech
    1 / kRoot2,         //
    1 / kRoot3,         //
    1 / kRoot3,         // B27
    2.0 / 3,            // B28
    // The table gives 0.57735, 0.658381, 1.209522 and 2.565784 here: these powers of 3 and 2.
    1 / kRoot3,                     // 3^(-1/2)
    1594323 * kRoot3 / 4194304,     // 3^(27/2) / 2^22
    14348907 / (8388608 * kRoot2),  // 3^15 / 2^(47/2)
    43046721.0 / 16777216,          // 3^16 / 2^24, Q32
};

const std::array<double, kNormalizationMost> kLaminated = {
    0.5,
    1 / (2 * kRoot3),
    1 / (4 * kRoot2),
    1.0 / 8,
    1 / (8 * kRoot2),
    1 / (8 * kRoot3),
    1.0 / 16,
    1.0 / 16,
    1 / (16 * kRoot2),
    1 / (16 * kRoot3),
    1.0 / 32,
    1.0 / 32,
    1.0 / 32,
    1 / (16 * kRoot3),
    1 / (16 * kRoot2),
    1.0 / 16,
    1.0 / 16,
    1 / (8 * kRoot3),
    1 / (8 * kRoot2),
    1.0 / 8,
    1 / (4 * kRoot2),
    1 / (2 * kRoot3),
    0.5,
    1.0,
    1 / kRoot2,
    1 / kRoot3,
    0.5,
    0.5,
    0.5,
    1 / kRoot3,
    1 / kRoot2,
    1.0,
};

// The asymptotic form of Rogers' bound (ibid., chapter 1). The published tables of good
// multipliers normalise by it above t = 8: their M_32 agree to 1e-5 where the worst t is
// 18 or more, to 1e-3 from t = 9 (the form is less close there).
// log2 delta = (t/2) log2(t / (4 pi e)) + (3/2) log2 t - log2(e / sqrt(pi)) + 5.25/(t + 2.5).
double rogersDensity(int t) {
    const double n = t;
    const double e = std::numbers::e;
    const double pi = std::numbers::pi;
    return std::exp2(n / 2 * std::log2(n / (4 * pi * e)) + 1.5 * std::log2(n) -
                     std::log2(e / std::sqrt(pi)) + 5.25 / (n + 2.5));
}

// gamma_t^t for t = 1 .. 8, where the densest lattices are proven; a bound above them only
// blurs, so every normalisation takes them.
constexpr int kHermiteKnown = 8;
constexpr double kHermitePower[kHermiteKnown] = {1, 4.0 / 3, 2, 4, 8, 64.0 / 3, 64, 256};

struct NormalizationEntry {
    Normalization normalization;
    std::string_view name;
    std::string_view source;
};

constexpr NormalizationEntry kEntries[] = {
    {Normalization::Best, "best",
     "Hermite's constants to t = 8 and at 24, else the densest known lattices (Conway-Sloane)"},
    {Normalization::Laminated, "laminated",
     "Hermite's constants to t = 8, else the laminated lattices (Conway-Sloane)"},
    {Normalization::Rogers, "rogers",
     "Hermite's constants to t = 8, else Rogers' bound, as the published tables"},
};

}  // namespace

double normalizationConstant(Normalization normalization, int t) {
    if (t < 1 || t > kNormalizationMost) {
        throw std::invalid_argument("normalization: t out of range");
    }
    if (t <= kHermiteKnown) {
        // The densest lattices are known here: Hermite's constants from their exact powers.
        return std::pow(kHermitePower[static_cast<std::size_t>(t - 1)], 1.0 / t);
    }
    double delta = 0;
    switch (normalization) {
        case Normalization::Best:
            delta = kDensest[static_cast<std::size_t>(t - 1)];
            break;
        case Normalization::Laminated:
            delta = kLaminated[static_cast<std::size_t>(t - 1)];
            break;
        case Normalization::Rogers:
            delta = rogersDensity(t);
            break;
    }
    return 4 * std::pow(delta, 2.0 / t);
}

std::string_view normalizationName(Normalization normalization) {
    for (const NormalizationEntry& entry : kEntries) {
        if (entry.normalization == normalization) {
            return entry.name;
        }
    }
    return "";
}

std::optional<Normalization> normalizationNamed(std::string_view name) {
    for (const NormalizationEntry& entry : kEntries) {
        if (entry.name == name) {
            return entry.normalization;
        }
    }
    return std::nullopt;
}

std::string_view normalizationSource(Normalization normalization) {
    for (const NormalizationEntry& entry : kEntries) {
        if (entry.normalization == normalization) {
            return entry.source;
        }
    }
    return "";
}

}  // namespace pellucine
