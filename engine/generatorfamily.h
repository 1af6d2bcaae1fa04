#pragma once

// The linear generator families beyond the LCG as plain definitions: multiple recursive
// generators (MRG), combinations of MRGs and LCGs, and multiply-with-carry (MWC) generators,
// with the named presets. Nothing here runs a generator (engine/familygenerator.h does); the
// stream, the theory and the search read the same structs.
//
// Contract:
// - An MRG component advances x_n = (a_1 x_{n-1} + ... + a_k x_{n-k}) mod m, k in [1, 32],
//   m in [2, 2^128], -m < a_i < m as the published generators write them, a_k != 0.
// - Seeds are per component, oldest first: x_{0} .. x_{k-1}; the first output is x_k. For
//   an MWC they are the lag's r digits, oldest first, then the carry.
// - A definition is sound when definitionProblem() returns "": only such definitions may be
//   given to a generator or the theory.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/multiprecision/cpp_int.hpp>

#include "engine/wideint.h"

namespace pellucine {

// Coefficients with their sign, |a| up to 2^128.
using SignedWide = boost::multiprecision::int256_t;

enum class FamilyKind {
    Mrg,       // one component; u_n = x_n / m
    Combined,  // two or more components, their outputs combined by a CombinedOutput rule
    Mwc,       // multiply-with-carry
};

// The largest order of a component and the largest lag of an MWC.
inline constexpr int kMostOrder = 32;

struct MrgComponent {
    WideInt modulus;
    std::vector<SignedWide> coefficients;  // a_1 .. a_k
    int sign = 1;                          // +1 or -1: its sign in a Difference combination
};

enum class Combination {
    // z = (sum_j sign_j x_j) mod reduction with 0 read as reduction; u = z * norm, or
    // z / (reduction + 1) rounded to nearest where no norm is given. MRG32k3a and MRG31k3p
    // (reduction m_1), L'Ecuyer 1988 (reduction m_1 - 1).
    Difference,
    // u = (sum_j x_j / m_j) mod 1, summed in doubles in component order (Wichmann-Hill).
    UnitSum,
};

struct CombinedOutput {
    Combination rule = Combination::Difference;
    WideInt reduction = 0;       // Difference: 0 stands for m_1
    std::optional<double> norm;  // Difference: the constant the reference multiplies by
};

// x_n = (a x_{n-r} + c_{n-1}) mod b, c_n = floor((a x_{n-r} + c_{n-1}) / b); u_n = x_n / b.
// It is the LCG of modulus a b^r - 1 and multiplier b^-1 = a b^(r-1) (mwcEquivalent).
struct MwcDefinition {
    int lag = 1;                          // r in [1, 32]
    WideInt multiplier = 0;               // a in [1, b)
    WideInt base = WideInt(1) << 32;      // b in [2, 2^64]; a b^r - 1 at most 2^128
};

struct FamilyDefinition {
    FamilyKind kind = FamilyKind::Mrg;
    std::string name;                      // the preset's, or "" for one given in full
    std::vector<MrgComponent> components;  // one for Mrg, two or more for Combined
    CombinedOutput output;                 // Combined only
    MwcDefinition mwc;                     // Mwc only
    std::vector<std::vector<WideInt>> seeds;  // one list per component (Mwc: one list)
};

// A named generator with its published constants; seeds the published defaults, or the
// ones this tool chose where none is published (seedsNote says which).
struct FamilyPreset {
    std::string_view name;       // as --generator takes it: "mrg32k3a"
    std::string_view title;      // "MRG32k3a (L'Ecuyer 1999)"
    std::string_view seedsNote;  // where the default seeds come from
};

// The presets, in the order help lists them.
std::span<const FamilyPreset> familyPresets();

// The preset's whole definition with its default seeds, or none for an unknown name.
std::optional<FamilyDefinition> presetDefinition(std::string_view name);

// The kind's word for --generator: "mrg", "combined" or "mwc".
const char* familyKindName(FamilyKind kind);

// Why the definition cannot be run (counts, ranges, seeds out of range, a state of all
// zeros, an MWC fixed point), naming the field; "" when it can. With primeModuli, also
// each component's modulus not prime (the theory's period and lattice need prime moduli).
std::string definitionProblem(const FamilyDefinition& definition, bool primeModuli = false);

// The equivalent LCG of an MWC: modulus a b^r - 1, multiplier b^-1 mod it, and the seed
// state's LCG state y_1 + y_2 b + ... + y_r b^(r-1) + c b^r (mod the modulus).
struct MwcEquivalent {
    WideInt modulus;
    WideInt multiplier;
    WideInt state;
};

// The equivalent of a sound MWC definition.
MwcEquivalent mwcEquivalent(const MwcDefinition& mwc, std::span<const WideInt> seeds);

// The number of values of the state: k per component for an MRG, r + 1 for an MWC.
std::size_t stateSize(const FamilyDefinition& definition, std::size_t component);

}  // namespace pellucine
