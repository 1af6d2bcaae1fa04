#include "theory/familyanalysis.h"

#include <cmath>
#include <stdexcept>

#include "theory/factoring.h"
#include "theory/mrglattice.h"

namespace pellucine {

namespace {

using Int512 = boost::multiprecision::int512_t;

const char* kVerdictNames[] = {"maximal", "not maximal", "undetermined", "modulus not prime"};

// The verdict of a combination: the weakest of its components'.
PeriodVerdict weakest(const std::vector<MrgPeriod>& periods) {
    // From best to worst.
    const PeriodVerdict ranks[] = {PeriodVerdict::Maximal, PeriodVerdict::Undetermined,
                                   PeriodVerdict::NotPrime, PeriodVerdict::NotMaximal};
    int worst = 0;
    for (const MrgPeriod& period : periods) {
        for (int r = 0; r < 4; ++r) {
            if (ranks[r] == period.verdict) {
                worst = std::max(worst, r);
            }
        }
    }
    return ranks[worst];
}

void analyzeLattice(const FamilyRequest& request, const MrgCoefficients& lattice,
                    FamilyAnalysis& analysis) {
    if (lattice.m >= kLargestMrgLatticeModulus) {
        analysis.latticeRefused = "the lattice's modulus " + toDecimal(lattice.m) +
                                  " is not below 2^126, where its vectors' entries fit";
        return;
    }
    try {
        analysis.spectral = mrgSpectralTest(lattice, request.dimensions, request.normalization);
        if (analysis.criterion) {
            analysis.projections = mrgMerit(lattice, *analysis.criterion, request.normalization);
        }
    } catch (const std::domain_error& error) {
        analysis.spectral.reset();
        analysis.latticeRefused = error.what();
    }
}

}  // namespace

std::vector<MrgCoefficients> componentCoefficients(const FamilyDefinition& definition) {
    std::vector<MrgCoefficients> components;
    for (const MrgComponent& component : definition.components) {
        components.push_back({component.modulus, component.coefficients});
    }
    return components;
}

std::string_view periodVerdictName(PeriodVerdict verdict) {
    return kVerdictNames[static_cast<int>(verdict)];
}

MrgCoefficients combinedEquivalent(const std::vector<MrgCoefficients>& components) {
    if (components.empty()) {
        throw std::invalid_argument("combined: no component");
    }
    std::size_t k = 0;
    Int512 product = 1;
    for (const MrgCoefficients& component : components) {
        if (component.m < 2) {
            throw std::invalid_argument("combined: a component's modulus below 2");
        }
        k = std::max(k, component.a.size());
        product *= Int512(component.m);
        if (product >= Int512(kLargestMrgLatticeModulus)) {
            throw std::invalid_argument(
                "combined: the product of the moduli is not below 2^126, where the lattice's "
                "vectors fit");
        }
    }
    const WideInt m(product);
    MrgCoefficients equivalent{m, std::vector<SignedWide>(k, 0)};
    std::vector<WideInt> sums(k, 0);
    for (std::size_t j = 0; j < components.size(); ++j) {
        const WideInt& mj = components[j].m;
        const WideInt rest = m / mj;
        const std::optional<WideInt> inverse = inverseMod(rest % mj, mj);
        if (!inverse) {
            throw std::invalid_argument("combined: the components' moduli share a factor");
        }
        // rest * (rest^-1 mod m_j): 1 mod m_j, 0 mod every other modulus.
        const WideInt unit = rest * *inverse % m;
        for (std::size_t i = 0; i < components[j].a.size(); ++i) {
            sums[i] = (sums[i] + residue(components[j].a[i], mj) * unit) % m;
        }
    }
    for (std::size_t i = 0; i < k; ++i) {
        equivalent.a[i] = SignedWide(sums[i]);
    }
    return equivalent;
}

double combinedDifferenceBound(const FamilyDefinition& definition) {
    const std::vector<MrgComponent>& components = definition.components;
    const double count = static_cast<double>(components.size());
    if (definition.output.rule == Combination::UnitSum) {
        return count * 0x1p-53;
    }
    const double m1 = static_cast<double>(components.front().modulus);
    const double reduction =
        definition.output.reduction == 0 ? m1 : static_cast<double>(definition.output.reduction);
    const double factor = definition.output.norm.value_or(1 / (reduction + 1));
    double bound = reduction * std::abs(factor - 1 / m1) + count * std::abs(reduction - m1) / m1;
    for (std::size_t j = 1; j < components.size(); ++j) {
        bound += std::abs(m1 - static_cast<double>(components[j].modulus)) / m1;
    }
    return bound;
}

FamilyAnalysis analyzeFamily(const FamilyRequest& request) {
    if (request.dimensions < kSpectralLeast || request.dimensions > kSpectralWideMost) {
        throw std::invalid_argument("the dimensions out of range 2 .. 32");
    }
    const FamilyDefinition& definition = request.definition;
    const std::string problem = definitionProblem(definition);
    if (!problem.empty()) {
        throw std::invalid_argument(problem);
    }
    FamilyAnalysis analysis;
    analysis.kind = definition.kind;
    if (request.projections) {
        analysis.criterion.emplace(*request.projections);
    }
    if (definition.kind == FamilyKind::Mwc) {
        const MwcEquivalent lcg = mwcEquivalent(definition.mwc, definition.seeds.front());
        analysis.lcg = lcg;
        analysis.lcgAnalysis =
            analyzeExact(lcg.modulus, lcg.multiplier, 0, lcg.state, request.dimensions);
        const ExactAnalysis& exact = *analysis.lcgAnalysis;
        const bool prime =
            exact.factors.factors.size() == 1 && exact.factors.factors[0].exponent == 1;
        if (exact.multiplicative && exact.multiplicative->order) {
            const WideInt order = *exact.multiplicative->order;
            analysis.period = BigInt(toDecimal(order));
            if (!prime) {
                analysis.verdict = PeriodVerdict::NotPrime;
                analysis.periodText = "a*b^r - 1 is not prime: b has the order " +
                                      toDecimal(order) +
                                      " mod it, the period of the states coprime to it";
            } else {
                const WideInt half = (lcg.modulus - 1) / 2;
                analysis.verdict =
                    order >= half ? PeriodVerdict::Maximal : PeriodVerdict::NotMaximal;
                analysis.periodText = "b has the order " + toDecimal(order) +
                                      " mod a*b^r - 1 = " + toDecimal(lcg.modulus) +
                                      (order >= half ? ": the most, (m - 1)/2 or more"
                                                     : ", short of (m - 1)/2 = " + toDecimal(half));
            }
        }
        if (exact.spectral) {
            analysis.spectral = exact.spectral;
            if (request.normalization != Normalization::Best) {
                renormalize(*analysis.spectral, exact.lattice.modulus, request.normalization);
            }
        }
        if (analysis.criterion) {
            analysis.projections =
                analysis.criterion->evaluate(lcg.modulus, lcg.multiplier, request.normalization);
        }
        return analysis;
    }
    const std::vector<MrgCoefficients> components = componentCoefficients(definition);
    for (const MrgCoefficients& component : components) {
        analysis.components.push_back(mrgPeriod(component, request.bound));
    }
    analysis.verdict = weakest(analysis.components);
    if (definition.kind == FamilyKind::Mrg) {
        analysis.period = analysis.components.front().period;
        analysis.periodText = analysis.components.front().text;
        analyzeLattice(request, components.front(), analysis);
        return analysis;
    }
    analysis.period = combinedPeriod(analysis.components);
    analysis.periodText = analysis.period
                              ? "the least common multiple of the components' periods: " +
                                    bigDecimal(*analysis.period)
                              : "a component's period is not known";
    try {
        analysis.equivalent = combinedEquivalent(components);
    } catch (const std::invalid_argument& error) {
        analysis.latticeRefused = error.what();
        return analysis;
    }
    analysis.differenceBound = combinedDifferenceBound(definition);
    analyzeLattice(request, *analysis.equivalent, analysis);
    return analysis;
}

}  // namespace pellucine
