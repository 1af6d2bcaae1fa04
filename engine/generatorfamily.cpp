/*
 * Turns a fixed table of published generators into full definitions and checks a definition,
 * preset or hand-built, before a generator runs it. The checks stop at the first broken rule and
 * return it as text, with an empty string for a sound definition; FamilyGenerator's constructor
 * requires that empty string. Later checks lean on earlier ones for valid indexes and ranges, so
 * their order matters. The MWC conversion to an LCG does no checks of its own and relies on the
 * limits set here. Nothing mutable is shared: the tables are constants.
 */
#include "engine/generatorfamily.h"

#include <gmp.h>

#include <array>

namespace pellucine {

namespace {

// One component of a preset: its modulus, coefficients a_1 .. a_order, sign and seeds.
struct PresetComponent {
    std::uint64_t modulus;
    // How many of the three coefficients below count; the unlisted ones are zero-filled.
    int order;
    std::array<std::int64_t, 3> coefficients;
    int sign;
};

// A row holds only plain integers, doubles and fixed arrays so that the table can be constexpr;
// presetDefinition converts it to wide integers and vectors.
struct PresetTable {
    FamilyPreset preset;
    Combination rule;
    // Read only for Combination::Difference. With -1, lecuyer88 reduces by 2147483563 - 1 =
    // 2147483562, so its outputs are fractions over 2147483563.
    std::int64_t reductionFromFirst;  // reduction = m_1 + this
    double norm;                      // 0: none
    int count;
    std::array<PresetComponent, 3> components;
    std::uint64_t seed;  // every seed value
};

// Constants as published: MRG32k3a in L'Ecuyer, "Good parameters and implementations for
// combined multiple recursive random number generators" (1999); MRG31k3p in L'Ecuyer and
// Touzin, "Fast combined multiple recursive generators with multipliers of the form
// a = +-2^q +-2^r" (2000); Wichmann and Hill, AS 183 (1982); L'Ecuyer, "Efficient and
// portable combined random number generators" (1988), whose 4.656613E-10 is 1/m_1 to the
// digits of single precision: in doubles the norm is 1/m_1 rounded once.
constexpr PresetTable kPresets[] = {
    {{"mrg32k3a", "MRG32k3a (L'Ecuyer 1999)",
      "12345 for each of the six, as the reference code starts"},
     Combination::Difference,
     0,
     2.328306549295728e-10,
     2,
     {{{4294967087, 3, {0, 1403580, -810728}, 1}, {4294944443, 3, {527612, 0, -1370589}, -1}}},
     12345},
    {{"mrg31k3p", "MRG31k3p (L'Ecuyer and Touzin 2000)",
      "none published: 12345 for each of the six, as MRG32k3a's"},
     Combination::Difference,
     0,
     4.656612873077392578125e-10,
     2,
     {{{2147483647, 3, {0, 4194304, 129}, 1}, {2147462579, 3, {32768, 0, 32769}, -1}}},
     12345},
    {{"wichmann-hill", "Wichmann-Hill (AS 183, 1982)",
      "none published: 12345 for each of the three"},
     Combination::UnitSum,
     0,
     0,
     3,
     {{{30269, 1, {171}, 1}, {30307, 1, {172}, 1}, {30323, 1, {170}, 1}}},
     12345},
    {{"lecuyer88", "L'Ecuyer 1988 combined LCG",
      "none published: 12345 for each of the two"},
     Combination::Difference,
     -1,
     1.0 / 2147483563,
     2,
     {{{2147483563, 1, {40014}, 1}, {2147483399, 1, {40692}, -1}}},
     12345},
};

constexpr std::array<FamilyPreset, std::size(kPresets)> presetList() {
    std::array<FamilyPreset, std::size(kPresets)> list{};
    for (std::size_t i = 0; i < list.size(); ++i) {
        list[i] = kPresets[i].preset;
    }
    return list;
}

// Has static storage, so the span from familyPresets() stays valid for the whole run.
constexpr std::array<FamilyPreset, std::size(kPresets)> kPresetList = presetList();

struct KindName {
    FamilyKind kind;
    const char* name;
};

constexpr KindName kKindNames[] = {
    {FamilyKind::Mrg, "mrg"}, {FamilyKind::Combined, "combined"}, {FamilyKind::Mwc, "mwc"}};

// The number passes to GMP as decimal text. mpz_probab_prime_p returns 0 for a composite, 1 for a
// probable prime and 2 for a certain one; both nonzero answers count as prime here, so a composite
// passes only with a negligible chance.
bool isPrime(const WideInt& x) {
    mpz_t z;
    mpz_init(z);
    const std::string digits = toDecimal(x);
    mpz_set_str(z, digits.c_str(), 10);
    const bool prime = mpz_probab_prime_p(z, 40) != 0;
    mpz_clear(z);
    return prime;
}

// Gives messages a 1-based prefix for a combination, and none for a single MRG, where there is
// nothing to tell apart.
std::string componentName(const FamilyDefinition& d, std::size_t j) {
    return d.kind == FamilyKind::Combined ? "component " + std::to_string(j + 1) + ": " : "";
}

// Checks component j and returns its first problem. The modulus and the order come first, since
// the coefficient and seed checks compare against them.
std::string componentProblem(const FamilyDefinition& d, std::size_t j, bool primeModuli) {
    const MrgComponent& c = d.components[j];
    const std::string where = componentName(d, j);
    if (c.modulus < 2 || c.modulus > kLargestModulus) {
        return where + "the modulus " + toDecimal(c.modulus) + " is not from 2 to 2^128";
    }
    const std::size_t k = c.coefficients.size();
    if (k < 1 || k > static_cast<std::size_t>(kMostOrder)) {
        return where + std::to_string(k) + " coefficients: an order from 1 to " +
               std::to_string(kMostOrder) + " takes that many";
    }
    // A signed copy, because the range check needs -m.
    const SignedWide m(c.modulus);
    for (std::size_t i = 0; i < k; ++i) {
        const SignedWide& a = c.coefficients[i];
        // Both ends are excluded: for m 2147483647, neither 2147483647 nor -2147483647 passes. A
        // nonzero coefficient therefore stays nonzero mod m, which keeps the order true after
        // reduction.
        if (a <= -m || a >= m) {
            return where + "coefficient a" + std::to_string(i + 1) + " " + a.str() +
                   " is not strictly between -m and m (m " + toDecimal(c.modulus) + ")";
        }
    }
    // back() is valid because k is at least 1 by now. Zeros before the last are fine: {0, 0, 3}
    // passes as order 3, {3, 0} does not.
    if (c.coefficients.back() == 0) {
        return where + "the last coefficient a" + std::to_string(k) +
               " is 0: the order is the index of the last nonzero one";
    }
    if (c.sign != 1 && c.sign != -1) {
        return where + "the sign must be +1 or -1";
    }
    // Runs only on request: modulus 2147483648 with coefficient 3 is accepted without primeModuli
    // and refused with it.
    if (primeModuli && !isPrime(c.modulus)) {
        return where + "the modulus " + toDecimal(c.modulus) +
               " is not prime, which the period and the lattice need";
    }
    if (j >= d.seeds.size() || d.seeds[j].size() != k) {
        return where + std::to_string(j < d.seeds.size() ? d.seeds[j].size() : 0) +
               " seeds for an order " + std::to_string(k) + " that takes " + std::to_string(k);
    }
    bool allZero = true;
    for (std::size_t i = 0; i < k; ++i) {
        if (d.seeds[j][i] >= c.modulus) {
            return where + "seed " + std::to_string(i + 1) + " " + toDecimal(d.seeds[j][i]) +
                   " is not below the modulus " + toDecimal(c.modulus);
        }
        allZero = allZero && d.seeds[j][i] == 0;
    }
    if (allZero) {
        return where + "the seeds are all 0, a state the recurrence never leaves";
    }
    return "";
}

// Checks lag, base and multiplier before forming a b^r, then the seeds against them.
std::string mwcProblem(const FamilyDefinition& d) {
    const MwcDefinition& w = d.mwc;
    if (w.lag < 1 || w.lag > kMostOrder) {
        return "the lag " + std::to_string(w.lag) + " is not from 1 to " +
               std::to_string(kMostOrder);
    }
    if (w.base < 2 || w.base > (WideInt(1) << 64)) {
        return "the base " + toDecimal(w.base) + " is not from 2 to 2^64";
    }
    if (w.multiplier < 1 || w.multiplier >= w.base) {
        return "the multiplier " + toDecimal(w.multiplier) + " is not from 1 to the base - 1";
    }
    // a b^r within 2^128 + 1 keeps the equivalent LCG in the engine's range; stop early so
    // that nothing overflows 256 bits.
    WideInt product = w.multiplier;
    // Before each multiplication the product is at most 2^128 + 1 and the base at most 2^64, so
    // 256 bits suffice. With a = 2^32 - 1, b = 2^32 and lag 4, three rounds give 2^128 - 2^96,
    // which passes, and the fourth is refused.
    for (int i = 0; i < w.lag; ++i) {
        product *= w.base;
        if (product > kLargestModulus + 1) {
            return "a b^r - 1 exceeds 2^128 (a " + toDecimal(w.multiplier) + ", b " +
                   toDecimal(w.base) + ", r " + std::to_string(w.lag) +
                   "): the equivalent LCG would be out of range";
        }
    }
    const std::size_t r = static_cast<std::size_t>(w.lag);
    if (d.seeds.size() != 1 || d.seeds[0].size() != r + 1) {
        return std::to_string(d.seeds.empty() ? 0 : d.seeds[0].size()) + " seeds where lag " +
               std::to_string(r) + " takes " + std::to_string(r + 1) +
               " (the digits, then the carry)";
    }
    const std::vector<WideInt>& s = d.seeds[0];
    // Two states map to themselves. For a 7, b 10, a digit 9 with carry 6 gives 7 * 9 + 6 = 69,
    // again digit 9 and carry 6; all zeros give 0 again. One differing value is enough to clear
    // the flag.
    bool allZero = s[r] == 0;
    bool allTop = s[r] == w.multiplier - 1;
    for (std::size_t i = 0; i < r; ++i) {
        if (s[i] >= w.base) {
            return "seed " + std::to_string(i + 1) + " " + toDecimal(s[i]) +
                   " is not below the base " + toDecimal(w.base);
        }
        allZero = allZero && s[i] == 0;
        allTop = allTop && s[i] == w.base - 1;
    }
    // A carry below a stays there: a(b - 1) + (a - 1) = ab - 1, whose quotient by b is at most a -
    // 1.
    if (s[r] >= w.multiplier) {
        return "the carry " + toDecimal(s[r]) + " is not below the multiplier " +
               toDecimal(w.multiplier);
    }
    if (allZero || allTop) {
        return std::string("the seeds are ") +
               (allZero ? "all 0" : "all b - 1 with the carry a - 1") +
               ", a state the generator never leaves";
    }
    return "";
}

}  // namespace

std::span<const FamilyPreset> familyPresets() {
    return kPresetList;
}

// Matches the name exactly and returns nullopt for an unknown one. Each call builds a fresh
// definition, so a caller may change its seeds freely.
std::optional<FamilyDefinition> presetDefinition(std::string_view name) {
    for (const PresetTable& t : kPresets) {
        if (t.preset.name != name) {
            continue;
        }
        FamilyDefinition d;
        d.kind = FamilyKind::Combined;
        d.name = std::string(t.preset.name);
        d.output.rule = t.rule;
        for (int j = 0; j < t.count; ++j) {
            const PresetComponent& pc = t.components[static_cast<std::size_t>(j)];
            MrgComponent c;
            c.modulus = pc.modulus;
            c.sign = pc.sign;
            // Stops at the component's order: copying the zero padding too would make the last
            // coefficient 0, which componentProblem refuses.
            for (int i = 0; i < pc.order; ++i) {
                c.coefficients.emplace_back(pc.coefficients[static_cast<std::size_t>(i)]);
            }
            d.components.push_back(c);
            // One list per component, with the same seed repeated order times: mrg32k3a gets two
            // lists of three 12345s.
            d.seeds.emplace_back(static_cast<std::size_t>(pc.order), WideInt(t.seed));
        }
        if (t.rule == Combination::Difference) {
            // Signed, since the table's offset can be negative.
            const SignedWide reduction = SignedWide(d.components[0].modulus) + t.reductionFromFirst;
            d.output.reduction = WideInt(reduction);
        }
        if (t.norm != 0) {
            d.output.norm = t.norm;
        }
        return d;
    }
    return std::nullopt;
}

const char* familyKindName(FamilyKind kind) {
    for (const KindName& entry : kKindNames) {
        if (entry.kind == kind) {
            return entry.name;
        }
    }
    return "";
}

// An MWC is judged by its own rules alone; its components, output rule and primeModuli are not
// looked at.
std::string definitionProblem(const FamilyDefinition& d, bool primeModuli) {
    if (d.kind == FamilyKind::Mwc) {
        return mwcProblem(d);
    }
    const std::size_t least = d.kind == FamilyKind::Combined ? 2 : 1;
    const std::size_t most = d.kind == FamilyKind::Combined ? 8 : 1;
    if (d.components.size() < least || d.components.size() > most) {
        return std::to_string(d.components.size()) + " components where " +
               (d.kind == FamilyKind::Combined ? "a combination takes 2 to 8"
                                                : "an MRG takes one");
    }
    // The loop below visits only as many seed lists as there are components, so surplus lists
    // would go unnoticed without this.
    if (d.seeds.size() != d.components.size()) {
        return std::to_string(d.seeds.size()) + " lists of seeds for " +
               std::to_string(d.components.size()) + " components";
    }
    for (std::size_t j = 0; j < d.components.size(); ++j) {
        if (std::string problem = componentProblem(d, j, primeModuli); !problem.empty()) {
            return problem;
        }
    }
    // A sum of x_j / m_j is exact over the product of the moduli. Three moduli of 2^60 reach 2^120
    // after two factors and are refused at the third.
    if (d.kind == FamilyKind::Combined && d.output.rule == Combination::UnitSum) {
        WideInt all = 1;
        for (const MrgComponent& c : d.components) {
            all *= c.modulus;
            if (all > kLargestModulus) {
                return "the product of the moduli exceeds 2^128, the sum's exact denominator";
            }
        }
    }
    if (d.kind == FamilyKind::Combined && d.output.rule == Combination::Difference) {
        const WideInt& reduction = d.output.reduction;
        // A reduction of 0 skips this range and is judged by the first modulus below. The upper
        // limit leaves room for the divisor, reduction + 1, within 2^128.
        if (reduction != 0 && (reduction < 2 || reduction > kLargestModulus - 1)) {
            return "the combination's modulus " + toDecimal(reduction) +
                   " is not from 2 to 2^128 - 1";
        }
        if (reduction == 0 && d.components[0].modulus == kLargestModulus) {
            return "the first modulus must be below 2^128 for the difference's divisor m_1 + 1";
        }
    }
    return "";
}

// Needs a definition that passed definitionProblem, which bounds a b^r and so keeps the products
// here within 256 bits. The multiplier is b^-1, because b times a b^(r-1) is a b^r, which is 1 mod
// a b^r - 1. For a 7, b 10, lag 3: power 100, modulus 6999, multiplier 700.
MwcEquivalent mwcEquivalent(const MwcDefinition& mwc, std::span<const WideInt> seeds) {
    MwcEquivalent e;
    WideInt power = 1;  // b^(r-1)
    for (int i = 1; i < mwc.lag; ++i) {
        power *= mwc.base;
    }
    e.modulus = mwc.multiplier * power * mwc.base - 1;
    e.multiplier = mwc.multiplier * power % e.modulus;
    // The digits in base b, oldest lowest, then the carry: below a b^r, so at most the modulus.
    WideInt state = 0;
    // The place value reaches b^r at the carry. Seeds 1, 2, 3, 4 in base 10 give 1 + 20 + 300 +
    // 4000 = 4321.
    WideInt place = 1;
    for (const WideInt& s : seeds) {
        state += s * place;
        place *= mwc.base;
    }
    // For valid seeds this changes only the sum a b^r - 1, the all-top state, to 0.
    e.state = state % e.modulus;
    return e;
}

// Counts the values in one component's state. An MWC ignores the component index and adds one for
// the carry; otherwise an index out of range throws std::out_of_range.
std::size_t stateSize(const FamilyDefinition& d, std::size_t component) {
    if (d.kind == FamilyKind::Mwc) {
        return static_cast<std::size_t>(d.mwc.lag) + 1;
    }
    return d.components.at(component).coefficients.size();
}

}  // namespace pellucine
