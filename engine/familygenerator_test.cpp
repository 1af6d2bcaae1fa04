#include "engine/familygenerator.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace pellucine;

namespace {

// Each preset written again from its published recurrence and output rule, in the form its
// paper prints, so that the engine's general code is checked against a separate reading.
struct Mrg32k3aReference {
    // L'Ecuyer (1999), figure 1: the recurrence in doubles.
    double s10 = 12345, s11 = 12345, s12 = 12345, s20 = 12345, s21 = 12345, s22 = 12345;
    double next() {
        const double m1 = 4294967087.0, m2 = 4294944443.0, norm = 2.328306549295728e-10;
        double p1 = 1403580.0 * s11 - 810728.0 * s10;
        long k = static_cast<long>(p1 / m1);
        p1 -= static_cast<double>(k) * m1;
        if (p1 < 0.0) p1 += m1;
        s10 = s11; s11 = s12; s12 = p1;
        double p2 = 527612.0 * s22 - 1370589.0 * s20;
        k = static_cast<long>(p2 / m2);
        p2 -= static_cast<double>(k) * m2;
        if (p2 < 0.0) p2 += m2;
        s20 = s21; s21 = s22; s22 = p2;
        return p1 <= p2 ? (p1 - p2 + m1) * norm : (p1 - p2) * norm;
    }
};

struct Mrg31k3pReference {
    // L'Ecuyer and Touzin (2000): x_n = (2^22 x_{n-2} + (2^7 + 1) x_{n-3}) mod (2^31 - 1),
    // y_n = (2^15 y_{n-1} + (2^15 + 1) y_{n-3}) mod (2^31 - 21069), u = (x - y) mod m1 / (m1 + 1).
    unsigned long long x[3] = {12345, 12345, 12345}, y[3] = {12345, 12345, 12345};  // oldest first
    double next() {
        const unsigned long long m1 = 2147483647, m2 = 2147462579;
        const unsigned long long xn = ((1ULL << 22) * x[1] + 129 * x[0]) % m1;
        const unsigned long long yn = ((1ULL << 15) * y[2] + 32769 * y[0]) % m2;
        x[0] = x[1]; x[1] = x[2]; x[2] = xn;
        y[0] = y[1]; y[1] = y[2]; y[2] = yn;
        const double d = static_cast<double>(xn) - static_cast<double>(yn);
        return xn <= yn ? (d + 2147483647.0) * 4.656612873077392578125e-10
                        : d * 4.656612873077392578125e-10;
    }
};

struct WichmannHillReference {
    // AS 183 (1982), in doubles: the three congruences by Schrage's split, the sum mod 1.
    long ix = 12345, iy = 12345, iz = 12345;
    double next() {
        ix = 171 * (ix % 177) - 2 * (ix / 177);
        iy = 172 * (iy % 176) - 35 * (iy / 176);
        iz = 170 * (iz % 178) - 63 * (iz / 178);
        if (ix < 0) ix += 30269;
        if (iy < 0) iy += 30307;
        if (iz < 0) iz += 30323;
        const double u = ix / 30269.0 + iy / 30307.0 + iz / 30323.0;
        return u - static_cast<double>(static_cast<int>(u));
    }
};

struct Lecuyer88Reference {
    // L'Ecuyer (1988), figure 3: Schrage's split, Z = s1 - s2 moved into [1, m1 - 1], times
    // 1/m1 (the paper's 4.656613E-10 in single precision).
    long s1 = 12345, s2 = 12345;
    double next() {
        long k = s1 / 53668;
        s1 = 40014 * (s1 - k * 53668) - k * 12211;
        if (s1 < 0) s1 += 2147483563;
        k = s2 / 52774;
        s2 = 40692 * (s2 - k * 52774) - k * 3791;
        if (s2 < 0) s2 += 2147483399;
        long z = s1 - s2;
        if (z < 1) z += 2147483562;
        return static_cast<double>(z) * (1.0 / 2147483563);
    }
};

struct Checkpoint {
    long index;  // 1 for the first output
    double value;
};

struct PresetCase {
    const char* name;
    std::function<double()> (*reference)();  // a fresh reference at the default seeds
    // From the reference above, and equal bit for bit to TestU01 1.2.3's ulec_CreateMRG32k3a,
    // ulec_CreateMRG31k3p, ulcg_CreateCombWH3 and ulec_CreateCombLec88 at these seeds, over
    // the first 10^6 outputs. TestU01's Wichmann-Hill multiplies by 1/m_j where AS 183
    // divides, so its units differ from these by up to 4 ulps in about a quarter of the
    // outputs (0.33463943157696874 at index 10); its states are the same.
    std::vector<Checkpoint> checkpoints;
};

template <class R>
std::function<double()> freshOf() {
    return [r = R()]() mutable { return r.next(); };
}

const PresetCase kPresetCases[] = {
    {"mrg32k3a", freshOf<Mrg32k3aReference>,
     {{1, 0.12701112204657714}, {2, 0.3185275653967945}, {10, 0.75585223716154359},
      {1000, 0.98607848680213228}, {1000000, 0.37578835621568801}}},
    {"mrg31k3p", freshOf<Mrg31k3pReference>,
     {{1, 0.73532445309683681}, {2, 0.61420744005590677}, {10, 0.85097455326467752},
      {1000, 0.53230423107743263}, {1000000, 0.036518189124763012}}},
    {"wichmann-hill", freshOf<WichmannHillReference>,
     {{1, 0.012037034763579202}, {2, 0.90953423310073545}, {10, 0.33463943157696852},
      {1000, 0.15099168047106026}, {1000000, 0.20773469750001849}}},
    {"lecuyer88", freshOf<Lecuyer88Reference>,
     {{1, 0.99610245631481931}, {2, 0.44415005005558683}, {10, 0.40349198612236364},
      {1000, 0.89228489754917861}, {1000000, 0.70895100536795119}}},
};

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(FamilyGenerator, PresetsEqualTheirReferencesBitForBit) {
    for (const PresetCase& preset : kPresetCases) {
        SCOPED_TRACE(preset.name);
        FamilyGenerator generator(*presetDefinition(preset.name));
        std::function<double()> reference = preset.reference();
        std::size_t next = 0;
        long differ = 0;
        for (long i = 1; i <= 1000000; ++i) {
            const double expected = reference();
            const double got = generator.nextUniform();
            differ += sameBits(expected, got) ? 0 : 1;
            if (next < preset.checkpoints.size() && preset.checkpoints[next].index == i) {
                EXPECT_TRUE(sameBits(preset.checkpoints[next].value, expected)) << i;
                ++next;
            }
        }
        EXPECT_EQ(differ, 0);
        EXPECT_EQ(next, preset.checkpoints.size());
    }
}

FamilyDefinition mrg(const char* m, std::vector<SignedWide> coefficients,
                     std::vector<WideInt> seeds) {
    FamilyDefinition d;
    d.components.push_back({WideInt(m), std::move(coefficients), 1});
    d.seeds.push_back(std::move(seeds));
    return d;
}

FamilyDefinition mwc(const char* a, int lag, const char* base, std::vector<WideInt> seeds) {
    FamilyDefinition d;
    d.kind = FamilyKind::Mwc;
    d.mwc = {lag, WideInt(a), WideInt(base)};
    d.seeds.push_back(std::move(seeds));
    return d;
}

// Every arithmetic of a component (moduli to 2^32, 2^64 and 2^128), the orders 1 and 32,
// both combinations, and MWC bases that are and are not powers of 2.
std::vector<FamilyDefinition> jumpCases() {
    std::vector<SignedWide> order32(32, 0);
    order32[0] = 1;
    order32[31] = -7;
    std::vector<WideInt> seeds32(32, 0);
    seeds32[5] = 99;
    return {
        *presetDefinition("mrg32k3a"),
        *presetDefinition("wichmann-hill"),
        *presetDefinition("lecuyer88"),
        mrg("2147483647", {-3, 0, 0, 0, 65539}, {1, 2, 3, 4, 5}),
        mrg("2147483647", order32, seeds32),
        mrg("2305843009213693951", {SignedWide("-2305843009213693000"), 12345}, {7, 8}),
        mrg("170141183460469231731687303715884105727",
            {SignedWide("170141183460469231731687303715884105000"), 0, -5}, {1, 0, 0}),
        mwc("4294957665", 1, "4294967296", {12345, 6789}),
        mwc("7", 3, "10", {1, 2, 3, 4}),
        mwc("18446744073709550000", 1, "18446744073709551616", {1, 2}),
    };
}

TEST(FamilyGenerator, JumpsEqualStepping) {
    for (const FamilyDefinition& d : jumpCases()) {
        FamilyGenerator stepped(d);
        SCOPED_TRACE(stepped.describe());
        std::uint64_t done = 0;
        for (const std::uint64_t n : {0, 1, 2, 31, 33, 1000}) {
            FamilyGenerator jumped(d);
            jumped.skip(WideInt(n));
            for (; done < n; ++done) {
                stepped.nextUniform();
            }
            EXPECT_EQ(jumped.state(), stepped.state()) << n;
            EXPECT_EQ(jumped.offset(), WideInt(n));
            EXPECT_TRUE(sameBits(jumped.nextUniform(), stepped.nextUniform())) << n;
            ++done;
        }
    }
}

TEST(FamilyGenerator, MwcStateMatchesItsEquivalentLcg) {
    // b Z_{n+1} = Z_n mod a b^r - 1: the equivalent LCG steps with b^-1 and no increment.
    const FamilyDefinition d = mwc("7", 3, "10", {1, 2, 3, 4});
    FamilyGenerator generator(d);
    MwcEquivalent start = mwcEquivalent(d.mwc, d.seeds[0]);
    EXPECT_EQ(start.modulus, 6999);
    EXPECT_EQ(start.multiplier, 700);  // 10 * 700 = 7000 = 1 mod 6999
    IntegerLcg lcg(start.modulus, start.multiplier, 0, start.state);
    for (int i = 0; i < 50; ++i) {
        generator.nextUniform();
        EXPECT_EQ(toWide(lcg.next()), mwcEquivalent(d.mwc, generator.state()[0]).state) << i;
    }
}

TEST(FamilyGenerator, Mrg32k3aJumpOf2To127IsThePublishedStreamMatrix) {
    // A^(2^127) mod m_j of the two components, as L'Ecuyer, Simard, Chen and Kelton, "An
    // object-oriented random-number package with many long streams and substreams" (2002)
    // print them to start each stream; the same by /usr/bin/python3 with exact integers.
    const std::uint64_t a1[3][3] = {{2427906178, 3580155704, 949770784},
                                    {226153695, 1230515664, 3580155704},
                                    {1988835001, 986791581, 1230515664}};
    const std::uint64_t a2[3][3] = {{1464411153, 277697599, 1610723613},
                                    {32183930, 1464411153, 1022607788},
                                    {2824425944, 32183930, 2093834863}};
    const WideInt n = WideInt(1) << 127;
    for (std::size_t column = 0; column < 3; ++column) {
        FamilyDefinition d = *presetDefinition("mrg32k3a");
        for (std::vector<WideInt>& seeds : d.seeds) {
            seeds.assign(3, 0);
            seeds[column] = 1;
        }
        FamilyGenerator generator(d);
        generator.skip(n);
        const std::vector<std::vector<WideInt>> state = generator.state();
        for (std::size_t row = 0; row < 3; ++row) {
            EXPECT_EQ(state[0][row], a1[row][column]);
            EXPECT_EQ(state[1][row], a2[row][column]);
        }
        // Two jumps of 2^126 go as far as one of 2^127.
        FamilyGenerator halves(d);
        halves.skip(n / 2);
        halves.skip(n / 2);
        EXPECT_EQ(halves.state(), state);
        EXPECT_EQ(halves.offset(), n);
    }
    // The second stream from the default seeds, by the same python computation.
    FamilyGenerator second(*presetDefinition("mrg32k3a"));
    second.skip(n);
    const std::vector<std::vector<WideInt>> expected = {{3692455944, 1366884236, 2968912127},
                                                        {335948734, 4161675175, 475798818}};
    EXPECT_EQ(second.state(), expected);
}

TEST(FamilyGenerator, OutputsAreExactFractionsOfTheDenominator) {
    // x_n / m for an MRG: the top bits are floor(x 2^k / m) of the state just made.
    FamilyGenerator generator(mrg("2147483647", {-3, 0, 0, 0, 65539}, {1, 2, 3, 4, 5}));
    FamilyGenerator twin = generator;
    for (int i = 0; i < 100; ++i) {
        const std::uint64_t bits = generator.nextTopBits(32);
        twin.nextUniform();
        const WideInt x = twin.state()[0].back();
        EXPECT_EQ(WideInt(bits), (x << 32) / 2147483647);
    }
    // MRG32k3a's z lies in [1, m_1] over m_1 + 1; Wichmann-Hill's over m_1 m_2 m_3.
    EXPECT_EQ(FamilyGenerator(*presetDefinition("mrg32k3a")).denominator(), 4294967088u);
    EXPECT_EQ(FamilyGenerator(*presetDefinition("wichmann-hill")).denominator(),
              WideInt(30269) * 30307 * 30323);
    // The sum's exact numerator gives the top bits of the unit value it rounds.
    FamilyGenerator sum(*presetDefinition("wichmann-hill"));
    FamilyGenerator units = sum;
    for (int i = 0; i < 1000; ++i) {
        const double top = static_cast<double>(sum.nextTopBits(32)) * 0x1p-32;
        const double u = units.nextUniform();
        EXPECT_TRUE(u >= top - 1e-15 && u < top + 0x1p-32) << i;
    }
}

struct ProblemCase {
    FamilyDefinition definition;
    bool primeModuli;
    const char* reason;  // a part of the message, or "" for none
};

TEST(FamilyDefinition, ProblemsNameTheField) {
    FamilyDefinition twoMrgs = mrg("2147483647", {1, 2}, {1, 1});
    twoMrgs.components.push_back(twoMrgs.components[0]);
    FamilyDefinition shortSeeds = *presetDefinition("mrg32k3a");
    shortSeeds.seeds[1].pop_back();
    FamilyDefinition wideSum = *presetDefinition("wichmann-hill");
    for (MrgComponent& c : wideSum.components) {
        c.modulus = WideInt(1) << 60;
    }
    const ProblemCase cases[] = {
        {mrg("2147483647", {0, 0, 3}, {1, 2, 3}), true, ""},
        {mrg("2147483647", {0, 0, 3}, {0, 0, 0}), false, "all 0"},
        {mrg("2147483647", {2147483647, 3}, {1, 1}), false, "a1 2147483647 is not strictly"},
        {mrg("2147483647", {-2147483647, 3}, {1, 1}), false, "a1 -2147483647"},
        {mrg("2147483647", {3, 0}, {1, 1}), false, "last coefficient a2"},
        {mrg("2147483647", {}, {}), false, "0 coefficients"},
        {mrg("2147483647", std::vector<SignedWide>(33, 1), std::vector<WideInt>(33, 1)), false,
         "33 coefficients"},
        {mrg("2147483648", {3}, {1}), true, "not prime"},
        {mrg("2147483648", {3}, {1}), false, ""},
        {mrg("1", {0}, {0}), false, "modulus 1 is not from 2"},
        {mrg("2147483647", {3}, {2147483647}), false, "seed 1 2147483647 is not below"},
        {mrg("2147483647", {3}, {1, 2}), false, "2 seeds"},
        {twoMrgs, false, "2 components where an MRG takes one"},
        {shortSeeds, false, "component 2: 2 seeds"},
        {wideSum, false, "product of the moduli"},
        {mwc("7", 3, "10", {1, 2, 3, 4}), false, ""},
        {mwc("7", 3, "10", {0, 0, 0, 0}), false, "all 0"},
        {mwc("7", 3, "10", {9, 9, 9, 6}), false, "all b - 1"},
        {mwc("7", 3, "10", {1, 2, 3, 7}), false, "carry 7"},
        {mwc("7", 3, "10", {1, 10, 3, 4}), false, "seed 2 10"},
        {mwc("10", 1, "10", {1, 2}), false, "multiplier 10"},
        {mwc("7", 0, "10", {1}), false, "lag 0"},
        {mwc("7", 3, "10", {1, 2, 3}), false, "3 seeds where lag 3 takes 4"},
        {mwc("4294967295", 4, "4294967296", {1, 2, 3, 4, 5}), false, "exceeds 2^128"},
    };
    for (const ProblemCase& c : cases) {
        const std::string problem = definitionProblem(c.definition, c.primeModuli);
        if (std::string(c.reason).empty()) {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
        }
    }
    EXPECT_THROW(FamilyGenerator(mrg("2147483647", {3}, {0})), std::invalid_argument);
}

TEST(FamilyGenerator, DescribesPresetsAndTheMwcsEquivalentLcg) {
    EXPECT_EQ(FamilyGenerator(*presetDefinition("mrg32k3a")).describe(),
              "MRG32k3a (L'Ecuyer 1999), seeds 12345,12345,12345/12345,12345,12345");
    EXPECT_EQ(FamilyGenerator(mwc("7", 3, "10", {1, 2, 3, 4})).describe(),
              "MWC A 7, lag 3, base 10, seeds 1,2,3,4 (the LCG M 6999, A 700, Zo 4321)");
    EXPECT_EQ(FamilyGenerator(mrg("2147483647", {0, 0, 3}, {1, 2, 3})).describe(),
              "MRG M 2147483647, coefficients 0,0,3, seeds 1,2,3");
    EXPECT_FALSE(presetDefinition("mrg32k3b"));
}

}  // namespace
