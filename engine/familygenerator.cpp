#include "engine/familygenerator.h"

#include <stdexcept>

namespace pellucine {

namespace {

constexpr WideInt kWord = WideInt(1) << 64;

// x * y mod m for x, y < m, in the narrowest arithmetic that holds the product.
UInt128 mulModOf(UInt128 x, UInt128 y, const WideInt& m, std::uint64_t m64) {
    if (m64 != 0) {
        return x * y % m64;
    }
    return toUInt128(toWide(x) * toWide(y) % m);
}

UInt128 addModOf(UInt128 x, UInt128 y, const WideInt& m) {
    const WideInt sum = toWide(x) + toWide(y);
    return toUInt128(sum >= m ? sum - m : sum);
}

using Matrix = std::vector<std::vector<UInt128>>;

Matrix product(const Matrix& p, const Matrix& q, const WideInt& m, std::uint64_t m64) {
    const std::size_t k = p.size();
    Matrix r(k, std::vector<UInt128>(k, 0));
    for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t l = 0; l < k; ++l) {
            if (p[i][l] == 0) {
                continue;
            }
            for (std::size_t j = 0; j < k; ++j) {
                r[i][j] = addModOf(r[i][j], mulModOf(p[i][l], q[l][j], m, m64), m);
            }
        }
    }
    return r;
}

std::string joined(const std::vector<WideInt>& values) {
    std::string text;
    for (const WideInt& v : values) {
        if (!text.empty()) {
            text += ',';
        }
        text += toDecimal(v);
    }
    return text;
}

std::string seedsText(const std::vector<std::vector<WideInt>>& seeds) {
    std::string text;
    for (std::size_t j = 0; j < seeds.size(); ++j) {
        if (j != 0) {
            text += '/';
        }
        text += joined(seeds[j]);
    }
    return text;
}

// The denominator of every output, which the definition's checks keep within 2^128.
WideInt denominatorOf(const FamilyDefinition& d) {
    if (d.kind == FamilyKind::Mwc) {
        return d.mwc.base;
    }
    if (d.kind == FamilyKind::Mrg) {
        return d.components[0].modulus;
    }
    if (d.output.rule == Combination::UnitSum) {
        WideInt all = 1;
        for (const MrgComponent& c : d.components) {
            all *= c.modulus;
        }
        return all;
    }
    return (d.output.reduction == 0 ? d.components[0].modulus : d.output.reduction) + 1;
}

const FamilyDefinition& checked(const FamilyDefinition& d) {
    if (const std::string problem = definitionProblem(d); !problem.empty()) {
        throw std::invalid_argument(problem);
    }
    return d;
}

}  // namespace

FamilyGenerator::FamilyGenerator(const FamilyDefinition& definition)
    : def(checked(definition)), scale(denominatorOf(def), 0, 0, 0) {
    if (def.kind == FamilyKind::Mwc) {
        base = toUInt128(def.mwc.base);
        multiplier = toUInt128(def.mwc.multiplier);
        if ((base & (base - 1)) == 0) {
            baseShift = static_cast<int>(boost::multiprecision::msb(def.mwc.base));
        }
        restart();
        return;
    }
    for (std::size_t j = 0; j < def.components.size(); ++j) {
        const MrgComponent& c = def.components[j];
        LaneState lane;
        lane.m = c.modulus;
        lane.kind = c.modulus <= (WideInt(1) << 32)   ? LaneState::Kind::Small
                    : c.modulus <= kWord              ? LaneState::Kind::Word
                                                      : LaneState::Kind::Wide;
        if (lane.kind != LaneState::Kind::Wide) {
            lane.m64 = c.modulus == kWord ? 0 : static_cast<std::uint64_t>(c.modulus);
            if (lane.kind == LaneState::Kind::Small) {
                lane.reducer = ModReducer(lane.m64);
            }
        }
        const SignedWide m(c.modulus);
        for (std::size_t i = 0; i < c.coefficients.size(); ++i) {
            const SignedWide& a = c.coefficients[i];
            if (a != 0) {
                lane.lags.push_back(static_cast<int>(i));
                lane.factors.push_back(toUInt128(WideInt(a < 0 ? a + m : a)));
            }
        }
        for (const WideInt& s : def.seeds[j]) {
            lane.seed.push_back(toUInt128(s));
        }
        narrowLanes = narrowLanes && c.modulus <= kWord;
        lanes.push_back(lane);
    }
    if (def.kind == FamilyKind::Combined) {
        if (def.output.rule == Combination::UnitSum) {
            for (const MrgComponent& c : def.components) {
                unitSumWeights.push_back(toUInt128(scale.modulus() / c.modulus));
                unitSumModuli.push_back(static_cast<double>(c.modulus));
            }
        } else {
            reduction = toUInt128(scale.modulus() - 1);
        }
    }
    restart();
}

void FamilyGenerator::restart() {
    drawn = 0;
    jumped = 0;
    if (def.kind == FamilyKind::Mwc) {
        const std::vector<WideInt>& s = def.seeds[0];
        digits.clear();
        for (std::size_t i = 0; i + 1 < s.size(); ++i) {
            digits.push_back(toUInt128(s[i]));
        }
        carry = toUInt128(s.back());
        return;
    }
    for (LaneState& lane : lanes) {
        lane.x = lane.seed;
    }
}

UInt128 FamilyGenerator::advance(LaneState& lane) {
    const std::size_t k = lane.x.size();
    const std::size_t terms = lane.lags.size();
    UInt128 next = 0;
    // x[k - 1 - lag] is x_{n-1-lag}.
    switch (lane.kind) {
        case LaneState::Kind::Small: {
            // Each reduced product is below 2^32, so 32 of them stay far below 2^64.
            std::uint64_t sum = 0;
            for (std::size_t t = 0; t < terms; ++t) {
                const auto a = static_cast<std::uint64_t>(lane.factors[t]);
                const auto x = static_cast<std::uint64_t>(lane.x[k - 1 - static_cast<std::size_t>(lane.lags[t])]);
                sum += lane.reducer.reduce(a * x);
            }
            next = lane.reducer.reduce(sum);
            break;
        }
        case LaneState::Kind::Word:
        case LaneState::Kind::Wide:
            for (std::size_t t = 0; t < terms; ++t) {
                const UInt128 x = lane.x[k - 1 - static_cast<std::size_t>(lane.lags[t])];
                next = addModOf(next, mulModOf(lane.factors[t], x, lane.m, lane.m64), lane.m);
            }
            break;
    }
    for (std::size_t i = 0; i + 1 < k; ++i) {
        lane.x[i] = lane.x[i + 1];
    }
    lane.x[k - 1] = next;
    return next;
}

UInt128 FamilyGenerator::stepMwc() {
    const UInt128 t = multiplier * digits.front() + carry;
    UInt128 x;
    if (baseShift >= 0) {
        x = t & (base - 1);
        carry = baseShift == 128 ? 0 : t >> baseShift;
    } else {
        x = t % base;
        carry = t / base;
    }
    for (std::size_t i = 0; i + 1 < digits.size(); ++i) {
        digits[i] = digits[i + 1];
    }
    digits.back() = x;
    return x;
}

UInt128 FamilyGenerator::step() {
    switch (def.kind) {
        case FamilyKind::Mwc:
            return stepMwc();
        case FamilyKind::Mrg:
            return advance(lanes[0]);
        case FamilyKind::Combined:
            break;
    }
    if (def.output.rule == Combination::UnitSum) {
        const WideInt& all = scale.modulus();
        WideInt z = 0;
        double u = 0;
        for (std::size_t j = 0; j < lanes.size(); ++j) {
            const UInt128 x = advance(lanes[j]);
            z += toWide(x) * toWide(unitSumWeights[j]);
            u += static_cast<double>(x) / unitSumModuli[j];
        }
        sumUnit = u - static_cast<double>(static_cast<int>(u));
        return toUInt128(z % all);
    }
    // The signed sum of at most 8 values below 2^64 fits 128 bits; wider moduli go through
    // 256 bits.
    if (reduction <= UINT64_MAX && narrowLanes) {
        __int128 sum = 0;
        for (std::size_t j = 0; j < lanes.size(); ++j) {
            const auto x = static_cast<__int128>(advance(lanes[j]));
            sum += def.components[j].sign > 0 ? x : -x;
        }
        const auto r = static_cast<__int128>(reduction);
        if (sum >= r || sum <= -r) {
            sum %= r;
        }
        return static_cast<UInt128>(sum <= 0 ? sum + r : sum);
    }
    const WideInt r = toWide(reduction);
    WideInt up = 0;
    WideInt down = 0;
    for (std::size_t j = 0; j < lanes.size(); ++j) {
        const WideInt x = toWide(advance(lanes[j])) % r;
        (def.components[j].sign > 0 ? up : down) += x;
    }
    up %= r;
    down %= r;
    const WideInt z = up >= down ? up - down : up + r - down;
    return toUInt128(z == 0 ? r : z);
}

double FamilyGenerator::unitOf(UInt128 z) const {
    if (def.kind == FamilyKind::Combined) {
        if (def.output.rule == Combination::UnitSum) {
            return sumUnit;
        }
        if (def.output.norm) {
            return static_cast<double>(z) * *def.output.norm;
        }
    }
    return scale.unitOf(z);
}

void FamilyGenerator::nextUniforms(double* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = nextUniform();
    }
}

void FamilyGenerator::nextTopBits(std::uint64_t* out, std::size_t count, int k) {
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = nextTopBits(k);
    }
}

void FamilyGenerator::skipLane(LaneState& lane, const WideInt& n) {
    const std::size_t k = lane.x.size();
    Matrix power(k, std::vector<UInt128>(k, 0));
    Matrix result(k, std::vector<UInt128>(k, 0));
    for (std::size_t i = 0; i < k; ++i) {
        result[i][i] = 1;
        if (i + 1 < k) {
            power[i][i + 1] = 1;
        }
    }
    // The newest value is sum a_i x_{n-i}: row k - 1 holds a_i at column k - i.
    for (std::size_t t = 0; t < lane.lags.size(); ++t) {
        power[k - 1][k - 1 - static_cast<std::size_t>(lane.lags[t])] = lane.factors[t];
    }
    const std::uint64_t m64 = lane.kind == LaneState::Kind::Wide ? 0 : lane.m64;
    for (WideInt left = n; left != 0; left >>= 1) {
        if ((left & 1) != 0) {
            result = product(power, result, lane.m, m64);
        }
        if (left > 1) {
            power = product(power, power, lane.m, m64);
        }
    }
    std::vector<UInt128> moved(k, 0);
    for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t j = 0; j < k; ++j) {
            moved[i] = addModOf(moved[i], mulModOf(result[i][j], lane.x[j], lane.m, m64), lane.m);
        }
    }
    lane.x = moved;
}

void FamilyGenerator::skipMwc(const WideInt& n) {
    std::vector<WideInt> now;
    for (const UInt128 d : digits) {
        now.push_back(toWide(d));
    }
    now.push_back(toWide(carry));
    const MwcEquivalent e = mwcEquivalent(def.mwc, now);
    // Each step multiplies the equivalent state by b^-1 mod a b^r - 1.
    IntegerLcg lcg(e.modulus, e.multiplier, 0, e.state);
    lcg.skip(n);
    WideInt z = toWide(lcg.state());
    for (UInt128& d : digits) {
        d = toUInt128(z % def.mwc.base);
        z /= def.mwc.base;
    }
    carry = toUInt128(z);
}

void FamilyGenerator::skip(const WideInt& n) {
    if (def.kind == FamilyKind::Mwc) {
        skipMwc(n);
    } else {
        for (LaneState& lane : lanes) {
            skipLane(lane, n);
        }
    }
    jumped += n;
}

std::vector<std::vector<WideInt>> FamilyGenerator::state() const {
    std::vector<std::vector<WideInt>> all;
    if (def.kind == FamilyKind::Mwc) {
        all.emplace_back();
        for (const UInt128 d : digits) {
            all[0].push_back(toWide(d));
        }
        all[0].push_back(toWide(carry));
        return all;
    }
    for (const LaneState& lane : lanes) {
        all.emplace_back();
        for (const UInt128 x : lane.x) {
            all.back().push_back(toWide(x));
        }
    }
    return all;
}

std::string FamilyGenerator::describe() const {
    const std::string seeds = "seeds " + seedsText(def.seeds);
    for (const FamilyPreset& preset : familyPresets()) {
        if (preset.name == def.name) {
            return std::string(preset.title) + ", " + seeds;
        }
    }
    if (def.kind == FamilyKind::Mwc) {
        const MwcEquivalent e = mwcEquivalent(def.mwc, def.seeds[0]);
        return "MWC A " + toDecimal(def.mwc.multiplier) + ", lag " + std::to_string(def.mwc.lag) +
               ", base " + toDecimal(def.mwc.base) + ", " + seeds + " (the LCG M " +
               toDecimal(e.modulus) + ", A " + toDecimal(e.multiplier) + ", Zo " +
               toDecimal(e.state) + ")";
    }
    std::string moduli;
    std::string coefficients;
    for (std::size_t j = 0; j < def.components.size(); ++j) {
        const MrgComponent& c = def.components[j];
        if (j != 0) {
            moduli += ',';
            coefficients += '/';
        }
        if (c.sign < 0) {
            moduli += '-';
        }
        moduli += toDecimal(c.modulus);
        for (std::size_t i = 0; i < c.coefficients.size(); ++i) {
            if (i != 0) {
                coefficients += ',';
            }
            coefficients += c.coefficients[i].str();
        }
    }
    return std::string(def.kind == FamilyKind::Mrg ? "MRG" : "combined MRG") + " M " + moduli +
           ", coefficients " + coefficients + ", " + seeds;
}

}  // namespace pellucine
