#include "theory/familyanalysis.h"

#include <cmath>
#include <stdexcept>

#include "theory/factoring.h"

namespace pellucine {

namespace {

using Int512 = boost::multiprecision::int512_t;

WideInt residue(__int128 a, const WideInt& m) {
    const UInt128 magnitude = a < 0 ? 0 - static_cast<UInt128>(a) : static_cast<UInt128>(a);
    const WideInt r = toWide(magnitude) % m;
    return a < 0 && r != 0 ? m - r : r;
}

std::optional<WideInt> inverseMod(const WideInt& x, const WideInt& m) {
    Int512 r0(m);
    Int512 r1(x % m);
    Int512 s0 = 0;
    Int512 s1 = 1;
    while (r1 != 0) {
        const Int512 q = r0 / r1;
        r0 -= q * r1;
        std::swap(r0, r1);
        s0 -= q * s1;
        std::swap(s0, s1);
    }
    if (r0 != 1) {
        return std::nullopt;
    }
    if (s0 < 0) {
        s0 += Int512(m);
    }
    return WideInt(s0);
}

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

std::string_view familyName(FamilyKind kind) {
    const char* names[] = {"mrg", "combined", "mwc"};
    return names[static_cast<int>(kind)];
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
    MrgCoefficients equivalent{m, std::vector<__int128>(k, 0)};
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
        equivalent.a[i] = static_cast<__int128>(toUInt128(sums[i]));
    }
    return equivalent;
}

double combinedDifferenceBound(const std::vector<MrgCoefficients>& components,
                               const std::vector<int>& deltas, CombinedOutput output) {
    if (output == CombinedOutput::SumModOne) {
        return 0;
    }
    const double m1 = static_cast<double>(components.front().m);
    double bound = 1 / (m1 + 1);
    for (std::size_t j = 1; j < components.size(); ++j) {
        const double mj = static_cast<double>(components[j].m);
        bound += std::abs(deltas[j]) * std::abs(m1 - mj) / m1;
    }
    return bound;
}

MwcEquivalent mwcEquivalent(const WideInt& a, int lag, const WideInt& base) {
    if (a < 1 || lag < 1 || lag > 64 || base < 2) {
        throw std::invalid_argument("multiply-with-carry: a, the lag or the base out of range");
    }
    Int512 m(a);
    for (int i = 0; i < lag; ++i) {
        m *= Int512(base);
        if (m > Int512(kLargestModulus) + 1) {
            throw std::invalid_argument(
                "multiply-with-carry: the equivalent modulus a*b^r - 1 is beyond 2^128");
        }
    }
    m -= 1;
    if (m < 2) {
        throw std::invalid_argument("multiply-with-carry: the equivalent modulus is below 2");
    }
    const WideInt modulus(m);
    const std::optional<WideInt> inverse = inverseMod(base % modulus, modulus);
    if (!inverse) {
        throw std::invalid_argument("multiply-with-carry: the base shares a factor with a*b^r - 1");
    }
    return {modulus, *inverse};
}

FamilyAnalysis analyzeFamily(const FamilyRequest& request) {
    if (request.dimensions < kSpectralLeast || request.dimensions > kSpectralWideMost) {
        throw std::invalid_argument("the dimensions out of range 2 .. 32");
    }
    FamilyAnalysis analysis;
    analysis.kind = request.kind;
    if (request.projections) {
        analysis.criterion.emplace(*request.projections);
    }
    if (request.kind == FamilyKind::Mwc) {
        const MwcEquivalent lcg = mwcEquivalent(request.mwcMultiplier, request.lag, request.base);
        analysis.lcg = lcg;
        analysis.lcgAnalysis = analyzeExact(lcg.m, lcg.multiplier, 0, std::nullopt, request.dimensions);
        const ExactAnalysis& exact = *analysis.lcgAnalysis;
        const bool prime = exact.factors.factors.size() == 1 && exact.factors.factors[0].exponent == 1;
        if (exact.multiplicative && exact.multiplicative->order) {
            const WideInt order = *exact.multiplicative->order;
            analysis.period = BigInt(toDecimal(order));
            if (!prime) {
                analysis.verdict = PeriodVerdict::NotPrime;
                analysis.periodText = "a*b^r - 1 is not prime: b has the order " + toDecimal(order) +
                                      " mod it, the period of the states coprime to it";
            } else {
                const WideInt half = (lcg.m - 1) / 2;
                analysis.verdict = order >= half ? PeriodVerdict::Maximal : PeriodVerdict::NotMaximal;
                analysis.periodText = "b has the order " + toDecimal(order) + " mod a*b^r - 1 = " +
                                      toDecimal(lcg.m) +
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
                analysis.criterion->evaluate(lcg.m, lcg.multiplier, request.normalization);
        }
        return analysis;
    }
    if (request.components.empty() ||
        (request.kind == FamilyKind::Mrg && request.components.size() != 1)) {
        throw std::invalid_argument("an MRG takes one component, a combination at least one");
    }
    for (const MrgCoefficients& component : request.components) {
        analysis.components.push_back(mrgPeriod(component, request.bound));
    }
    analysis.verdict = weakest(analysis.components);
    if (request.kind == FamilyKind::Mrg) {
        analysis.period = analysis.components.front().period;
        analysis.periodText = analysis.components.front().text;
        analyzeLattice(request, request.components.front(), analysis);
        return analysis;
    }
    if (request.deltas.size() != request.components.size()) {
        throw std::invalid_argument("combined: one sign per component");
    }
    analysis.period = combinedPeriod(analysis.components);
    analysis.periodText =
        analysis.period ? "the least common multiple of the components' periods: " +
                              bigDecimal(*analysis.period)
                        : "undetermined: a component's period is not known";
    analysis.equivalent = combinedEquivalent(request.components);
    analysis.differenceBound =
        combinedDifferenceBound(request.components, request.deltas, request.output);
    analyzeLattice(request, *analysis.equivalent, analysis);
    return analysis;
}

}  // namespace pellucine
