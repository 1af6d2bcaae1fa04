#include <fplll.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "theory/familyanalysis.h"
#include "theory/mrglattice.h"
#include "theory/mrgperiod.h"

using namespace pellucine;

namespace {

__int128 signedOf(const std::string& digits) {
    const bool negative = digits.front() == '-';
    const WideInt magnitude(negative ? digits.substr(1) : digits);
    const auto value = static_cast<__int128>(toUInt128(magnitude));
    return negative ? -value : value;
}

MrgCoefficients mrgOf(const std::string& m, const std::vector<std::string>& a) {
    MrgCoefficients generator{WideInt(m), {}};
    for (const std::string& x : a) {
        generator.a.push_back(signedOf(x));
    }
    return generator;
}

struct PariCase {
    const char* m;
    std::vector<std::string> a;
    bool irreducible;
    const char* order;  // of z mod P where irreducible
};

// P(z) = z^k - a_1*z^(k-1) - ... - a_k mod m: irreducible, and the order of z, from PARI/GP 2.15
// (gp -q -f cases.gp): P = Mod(1, p)*(x^k - sum(i = 1, k, a[i]*x^(k - i)));
// polisirreducible(P) and fforder(ffgen(P, 'z)); random a from setrand(20261231), and the
// first irreducible non-primitive quadratics of small primes, by trying.
const PariCase kPariCases[] = {
    {"4294967087", {"0", "1403580", "-810728"}, true, "79228150948156366203045327502"},
    {"4294944443", {"527612", "0", "-1370589"}, true, "79226897830666640027226106306"},
    {"2147483647", {"0", "4194304", "129"}, true, "9903520300447984150353281022"},
    {"2147462579", {"32768", "0", "32769"}, true, "9903228826304687868347130538"},
    {"2147483647", {"0", "0", "3"}, false, ""},
    {"2147483647", {"16807"}, true, "2147483646"},
    {"2147483647", {"48271"}, true, "2147483646"},
    {"2147483647", {"2"}, true, "31"},
    {"101", {"-14", "75", "58"}, true, "257575"},
    {"65537", {"-60258", "-40393", "54085", "-23783"}, false, ""},
    {"2147483647",
     {"1089604488", "-1649376342", "1186187043", "-23362423", "-1351027742"},
     false,
     ""},
    {"4294967291", {"-2059831499", "3452675625"}, true, "2305843003844984835"},
    {"18446744073709551557",
     {"801585412565419147", "14093921598845629879", "-7322644841152570435"},
     true,
     "6277101735386680703605810478201558575724398290789908405692"},
    {"7", {"-1", "4", "-5", "-4"}, false, ""},
    {"101", {"-51", "47", "-67", "-69", "-16"}, false, ""},
    {"65537", {"-42987", "5381"}, false, ""},
    {"2147483647", {"1227754521", "-1556028444", "-1294596060"}, false, ""},
    {"4294967291", {"2605007259", "-344819596", "1797721263", "2664025954"}, false, ""},
    {"18446744073709551557",
     {"690149703522498808", "8284842370753880941", "3033736348980291804", "-17784208902691257618",
      "-3910571448803856191"},
     true,
     "213598703592091004823635538116127468315517535360407664348770359476291551984879737093662491194"
     "9556"},
    {"7", {"0", "-4"}, true, "12"},
    {"101", {"64", "73", "66"}, false, ""},
    {"65537", {"5654", "56679", "-62857", "-23404"}, true, "288247968740413440"},
    {"2147483647", {"-900921975", "201404691", "845172162", "707105191", "2039009211"}, false, ""},
    {"4294967291", {"1869080973", "1695235544"}, false, ""},
    {"18446744073709551557",
     {"-9051189540218022573", "-15170722108591340424", "5612290221215194146"},
     false,
     ""},
    {"7", {"2", "2", "-5", "-2"}, true, "600"},
    {"101", {"4", "-73", "-65", "-62", "-64"}, false, ""},
    {"65537", {"43163", "59016"}, false, ""},
    {"2147483647", {"829245265", "-847455112", "-1729075466"}, false, ""},
    {"4294967291", {"-1492499471", "-2569437059", "-2484071323", "-3269501235"}, false, ""},
    {"18446744073709551557",
     {"-6243410835692055825", "-5014744559962306303", "-9304654430720702914",
      "-1387755655899111001", "4166429197983309902"},
     false,
     ""},
    {"7", {"-2", "3"}, false, ""},
    {"101", {"-59", "-45", "41"}, true, "206060"},
    {"65537", {"28895", "37603", "21237", "58647"}, true, "1229857999959097344"},
    {"2147483647",
     {"-643574228", "295231580", "-344192854", "-1024192477", "-1973731229"},
     false,
     ""},
    {"4294967291", {"2459509034", "-714089012"}, false, ""},
    {"18446744073709551557",
     {"16254066195062233398", "12568925421168307455", "-8787387282207516859"},
     false,
     ""},
    {"7", {"6", "-1", "-1", "5"}, true, "1200"},
    {"101", {"50", "52", "10", "-18", "9"}, false, ""},
    {"65537", {"-26760", "39747"}, false, ""},
    {"2147483647", {"1173416818", "-825351682", "-1583806734"}, false, ""},
    {"4294967291",
     {"-4026154011", "-2112496591", "-1037160379", "2346108319"},
     true,
     "6076470809578128856162490436961398210"},
    {"18446744073709551557",
     {"8604852997817453119", "-17654239760397428135", "4001925722416711969", "4963743187862713908",
      "-84862278884261778"},
     false,
     ""},
    {"7", {"-6", "6"}, false, ""},
    {"5", {"0", "2"}, true, "8"},
    {"7", {"0", "3"}, true, "12"},
    {"11", {"0", "2"}, true, "20"},
    {"13", {"0", "2"}, true, "24"},
};

TEST(MrgPeriod, AgreesWithPari) {
    for (const PariCase& c : kPariCases) {
        const MrgCoefficients generator = mrgOf(c.m, c.a);
        SCOPED_TRACE(std::string(c.m) + " k=" + std::to_string(c.a.size()));
        const MrgPeriod period = mrgPeriod(generator);
        // The primes found once, as a search shares them, give the same verdict.
        const MrgPeriod shared =
            mrgPeriod(generator, PeriodFactors(generator.m, static_cast<int>(c.a.size())));
        EXPECT_EQ(shared.verdict, period.verdict);
        EXPECT_EQ(shared.period, period.period);
        EXPECT_EQ(
            mrgPrimitivity(generator, PeriodFactors(generator.m, static_cast<int>(c.a.size()))),
            period.verdict);
        const BigInt maximal =
            boost::multiprecision::pow(BigInt(c.m), static_cast<unsigned>(c.a.size())) - 1;
        EXPECT_EQ(period.maximal, maximal);
        if (!c.irreducible) {
            EXPECT_EQ(period.verdict, PeriodVerdict::NotMaximal);
            EXPECT_TRUE(period.condition == PeriodCondition::Reducible ||
                        period.condition == PeriodCondition::LastZero);
            EXPECT_FALSE(period.period);
            continue;
        }
        ASSERT_TRUE(period.period);
        EXPECT_EQ(*period.period, BigInt(c.order));
        const bool primitive = BigInt(c.order) == maximal;
        EXPECT_EQ(period.verdict, primitive ? PeriodVerdict::Maximal : PeriodVerdict::NotMaximal);
        if (!primitive) {
            ASSERT_TRUE(period.witness);
            EXPECT_EQ(maximal % *period.witness, 0);
            EXPECT_NE(period.condition, PeriodCondition::Holds);
        }
    }
}

TEST(MrgPeriod, NamesTheConditionThatFails) {
    struct Case {
        const char* m;
        std::vector<std::string> a;
        PeriodVerdict verdict;
        PeriodCondition condition;
        const char* witness;
    };
    const Case cases[] = {
        {"2147483647", {"16807"}, PeriodVerdict::Maximal, PeriodCondition::Holds, nullptr},
        // 2 has the order 31 mod 2^31 - 1: every prime of m - 1 but 31 shortens it, 2 first.
        {"2147483647", {"2"}, PeriodVerdict::NotMaximal, PeriodCondition::ConstantOrder, "2"},
        {"2147483648",
         {"0", "5"},
         PeriodVerdict::NotPrime,
         PeriodCondition::ModulusNotPrime,
         nullptr},
        {"2147483647", {"5", "0"}, PeriodVerdict::NotMaximal, PeriodCondition::LastZero, nullptr},
        // z^3 - 3 mod 2^31 - 1 has a root: 3 is a cube there (PARI's polisirreducible 0).
        {"2147483647",
         {"0", "0", "3"},
         PeriodVerdict::NotMaximal,
         PeriodCondition::Reducible,
         nullptr},
        // z^2 - 2 mod 5: irreducible with z of order 8 = (25 - 1)/3; 3 divides m + 1 only.
        {"5", {"0", "2"}, PeriodVerdict::NotMaximal, PeriodCondition::QuotientOrder, "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.m) + " " + c.a.front());
        const MrgPeriod period = mrgPeriod(mrgOf(c.m, c.a));
        EXPECT_EQ(period.verdict, c.verdict);
        EXPECT_EQ(period.condition, c.condition);
        EXPECT_EQ(period.witness.has_value(), c.witness != nullptr);
        if (c.witness != nullptr && period.witness) {
            EXPECT_EQ(*period.witness, BigInt(c.witness));
        }
        EXPECT_FALSE(period.text.empty());
    }
}

TEST(MrgPeriod, RefusesValuesOutOfRange) {
    const std::vector<MrgCoefficients> bad = {
        mrgOf("1", {"0"}),
        mrgOf("7", {}),
        mrgOf("7", {"7"}),
        mrgOf("7", {"-7"}),
        mrgOf("340282366920938463463374607431768211457", {"1"}),
        mrgOf("7", std::vector<std::string>(33, "1")),
    };
    for (const MrgCoefficients& generator : bad) {
        EXPECT_THROW(mrgPeriod(generator), std::invalid_argument);
    }
}

// A bound that stops short leaves the cofactor, and still refutes through the primes it found.
// Cubics mod 2^127 - 1, irreducible by PARI's polisirreducible; Phi_3(m) has 254 bits.
TEST(MrgPeriod, TheBoundLeavesTheCofactor) {
    const std::string m = "170141183460469231731687303715884105727";
    // z^3 - z - 65 passes every prime of m^3 - 1 below 2^20 (PARI: factor(n, 2^20), then
    // ffgen(P)^(n/q) != 1 for each; fforder(ffgen(P)) = m^3 - 1).
    const MrgCoefficients passing = mrgOf(m, {"0", "1", "65"});
    const MrgPeriod tight = mrgPeriod(passing, PeriodBound{4, 64});
    EXPECT_EQ(tight.verdict, PeriodVerdict::Undetermined);
    EXPECT_EQ(tight.condition, PeriodCondition::FactorsUnknown);
    ASSERT_TRUE(tight.cofactor);
    EXPECT_GT(*tight.cofactor, BigInt(1) << 128);
    EXPECT_EQ(tight.maximal % *tight.cofactor, 0);
    EXPECT_NE(tight.text.find(bigDecimal(*tight.cofactor)), std::string::npos);
    EXPECT_FALSE(tight.period);
    const MrgPeriod wide = mrgPeriod(passing, PeriodBound{60, 1024});
    EXPECT_EQ(wide.verdict, PeriodVerdict::Maximal);
    EXPECT_EQ(wide.period, wide.maximal);
    // z^3 - z - 3: z^((m^3 - 1)/3) = 1 already, whatever is left unsplit.
    const MrgPeriod refuted = mrgPeriod(mrgOf(m, {"0", "1", "3"}), PeriodBound{4, 64});
    EXPECT_EQ(refuted.verdict, PeriodVerdict::NotMaximal);
    EXPECT_EQ(refuted.witness, BigInt(3));
    EXPECT_TRUE(refuted.cofactor);
    EXPECT_FALSE(refuted.period);
}

// The published periods: (m1^3 - 1)(m2^3 - 1)/2 for MRG32k3a (about 2^191) and MRG31k3p
// (about 2^185), both components primitive.
TEST(MrgPeriod, CombinedPeriodsAsPublished) {
    struct Case {
        MrgCoefficients first;
        MrgCoefficients second;
        int log2;
    };
    const Case cases[] = {
        {mrgOf("4294967087", {"0", "1403580", "-810728"}),
         mrgOf("4294944443", {"527612", "0", "-1370589"}), 191},
        {mrgOf("2147483647", {"0", "4194304", "129"}), mrgOf("2147462579", {"32768", "0", "32769"}),
         185},
    };
    for (const Case& c : cases) {
        const std::vector<MrgPeriod> periods = {mrgPeriod(c.first), mrgPeriod(c.second)};
        ASSERT_EQ(periods[0].verdict, PeriodVerdict::Maximal);
        ASSERT_EQ(periods[1].verdict, PeriodVerdict::Maximal);
        const std::optional<BigInt> period = combinedPeriod(periods);
        ASSERT_TRUE(period);
        EXPECT_EQ(*period, periods[0].maximal * periods[1].maximal / 2);
        EXPECT_EQ(boost::multiprecision::msb(*period), static_cast<unsigned>(c.log2 - 1));
    }
}

}  // namespace
