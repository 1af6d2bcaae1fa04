#include "engine/integerlcg.h"

#include <gmp.h>

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/draws.h"
#include "engine/randomvariate.h"

using namespace pellucine;

namespace {

// A GMP integer that frees itself: the plain multiprecision loop the generator is checked
// against.
struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    explicit Mpz(const WideInt& x) { mpz_init_set_str(v, toDecimal(x).c_str(), 10); }
    ~Mpz() { mpz_clear(v); }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
    std::string str() const {
        char* text = mpz_get_str(nullptr, 10, v);
        std::string s(text);
        void (*release)(void*, size_t);
        mp_get_memory_functions(nullptr, nullptr, &release);
        release(text, s.size() + 1);
        return s;
    }
};

WideInt wide(const char* text) {
    return WideInt(text);
}

struct Constants {
    const char* m;
    const char* a;
    const char* c;
    const char* zo;
};

// Every width and kind of advance, with the degenerate constants and constants at or above M.
const Constants kConstantSets[] = {
    {"1", "5", "3", "7"},
    {"2", "3", "1", "0"},
    {"160000000", "5", "3", "7"},
    {"2147483647", "48271", "0", "1"},
    {"2147483647", "742938285", "0", "1"},
    {"2147483648", "65539", "0", "1"},
    {"4294967296", "22695477", "1", "1"},
    {"4294967296", "0", "0", "12345"},
    {"4294967291", "4294967295", "4294967290", "4294967299"},
    {"281474976710656", "25214903917", "11", "1"},
    {"9007199254740993", "9007199254740000", "5", "3"},
    {"18446744073709551557", "13891176665706064842", "1", "2"},
    {"2305843009213693951", "1073217536", "0", "1"},
    {"9223372036854775837", "9223372036854775836", "9223372036854775000", "5"},
    {"18446744073709551615", "18446744073709551614", "18446744073709551614", "1"},
    {"18446744073709551616", "6364136223846793005", "1442695040888963407", "1"},
    {"18446744073709551629", "18446744073709551616", "3", "18446744073709551628"},
    {"1267650600228229401496703205653", "1267650600228229401496703205652", "0", "1"},
    {"1267650600228229401496703205376", "1267650600228229401496703205373", "987654321987654321",
     "1267650600228229401496703205375"},
    {"170141183460469231731687303715884105727", "43", "0", "1"},
    {"340282366920938463463374607431768211297", "47026247687942121848144207491837523525",
     "340282366920938463463374607431768211296", "340282366920938463463374607431768211296"},
    {"340282366920938463463374607431768211456", "47026247687942121848144207491837523525", "1",
     "340282366920938463463374607431768211455"},
    {"340282366920938463463374607431768211456", "340282366920938463463374607431768211457",
     "340282366920938463463374607431768211459", "340282366920938463463374607431768211458"},
};

// u is Z/M rounded to nearest (ties to even), or the largest double below 1 where that
// rounds to 1: checked against the neighbouring doubles in exact rational arithmetic.
bool isNearestUnit(double u, const Mpz& z, const Mpz& m) {
    mpq_t exact, candidate, distance, other;
    mpq_inits(exact, candidate, distance, other, nullptr);
    mpq_set_num(exact, z.v);
    mpq_set_den(exact, m.v);
    mpq_canonicalize(exact);
    bool nearest = u >= 0 && u < 1;
    mpq_set_d(candidate, u);
    mpq_sub(distance, exact, candidate);
    mpq_abs(distance, distance);
    for (const double neighbour : {std::nextafter(u, -1.0), std::nextafter(u, 2.0)}) {
        if (neighbour < 0 || (neighbour >= 1 && u == std::nextafter(1.0, 0.0))) {
            continue;
        }
        mpq_set_d(candidate, neighbour);
        mpq_sub(other, exact, candidate);
        mpq_abs(other, other);
        const int order = mpq_cmp(other, distance);
        int exponent = 0;
        const bool evenWins =
            (static_cast<std::uint64_t>(std::ldexp(std::frexp(u, &exponent), 53)) & 1) == 0;
        if (order < 0 || (order == 0 && !evenWins)) {
            nearest = false;
        }
    }
    mpq_clears(exact, candidate, distance, other, nullptr);
    return nearest;
}

class IntegerLcgTest : public ::testing::TestWithParam<Constants> {};

TEST_P(IntegerLcgTest, MatchesTheMultiprecisionLoop) {
    const Constants& k = GetParam();
    IntegerLcg generator(wide(k.m), wide(k.a), wide(k.c), wide(k.zo));
    Mpz m(wide(k.m)), a(wide(k.a)), c(wide(k.c)), z(wide(k.zo));
    mpz_mod(z.v, z.v, m.v);
    ASSERT_EQ(toDecimal(generator.state()), z.str());
    for (int step = 1; step <= 2000; ++step) {
        mpz_mul(z.v, z.v, a.v);
        mpz_add(z.v, z.v, c.v);
        mpz_mod(z.v, z.v, m.v);
        const UInt128 state = generator.next();
        ASSERT_EQ(toDecimal(state), z.str()) << "step " << step;
        ASSERT_TRUE(isNearestUnit(generator.unitOf(state), z, m)) << "step " << step;
        for (const int bits : {1, 31, 32, 53, 64}) {
            Mpz top;
            mpz_mul_2exp(top.v, z.v, static_cast<mp_bitcnt_t>(bits));
            mpz_fdiv_q(top.v, top.v, m.v);
            ASSERT_EQ(std::to_string(generator.topBitsOf(state, bits)), top.str())
                << "step " << step << ", " << bits << " bits";
        }
    }
}

TEST_P(IntegerLcgTest, SkipEqualsStepping) {
    const Constants& k = GetParam();
    IntegerLcg stepped(wide(k.m), wide(k.a), wide(k.c), wide(k.zo));
    IntegerLcg skipped = stepped;
    std::uint64_t done = 0;
    for (const std::uint64_t n : {0, 1, 2, 3, 7, 64, 1000, 4097}) {
        for (; done < n; ++done) {
            stepped.next();
        }
        skipped.restart();
        skipped.skip(n);
        ASSERT_EQ(toDecimal(skipped.state()), toDecimal(stepped.state())) << n;
    }
}

TEST_P(IntegerLcgTest, BlocksEqualSingleSteps) {
    const Constants& k = GetParam();
    // Lengths on either side of the blocks' four interleaved states, each block going on
    // from where the one before it ended.
    for (const std::size_t length : {100, 1, 7, 8, 9, 103}) {
        IntegerLcg single(wide(k.m), wide(k.a), wide(k.c), wide(k.zo));
        IntegerLcg block = single;
        std::vector<double> units(length);
        std::vector<std::uint64_t> bits(length);
        std::vector<double> after(length);
        block.nextUniforms(units.data(), units.size());
        block.nextTopBits(bits.data(), bits.size(), 32);
        block.nextUniforms(after.data(), after.size());
        for (const double u : units) {
            ASSERT_EQ(u, single.nextUniform()) << length;
        }
        for (const std::uint64_t b : bits) {
            ASSERT_EQ(b, single.topBitsOf(single.next(), 32)) << length;
        }
        for (const double u : after) {
            ASSERT_EQ(u, single.nextUniform()) << length;
        }
        ASSERT_EQ(toDecimal(block.state()), toDecimal(single.state())) << length;
    }
    // Fewer and more bits than the modulus has: the shortcut of the powers of two and the
    // general path where k exceeds their exponent.
    // Blocks of 97 to 99 values: four states at a time and a rest of one to three.
    IntegerLcg single(wide(k.m), wide(k.a), wide(k.c), wide(k.zo));
    IntegerLcg block = single;
    std::vector<std::uint64_t> bits(100);
    for (const int k : {1, 17, 31, 48, 64}) {
        const std::size_t n = 97 + static_cast<std::size_t>(k % 3);
        block.nextTopBits(bits.data(), n, k);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(bits[i], single.topBitsOf(single.next(), k)) << k << " " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWidth, IntegerLcgTest, ::testing::ValuesIn(kConstantSets));

TEST(IntegerLcg, SkipsAPeriodOfTwoTo128) {
    // A full-period generator mod 2^128 returns to its seed after 2^128 advances.
    IntegerLcg generator(kLargestModulus, wide("47026247687942121848144207491837523525"), wide("1"),
                         wide("12345"));
    generator.skip(kLargestModulus);
    EXPECT_EQ(toDecimal(generator.state()), "12345");
    generator.skip(kLargestModulus - 1);
    generator.next();
    EXPECT_EQ(toDecimal(generator.state()), "12345");
}

TEST(IntegerLcg, UnitValuesStayBelowOne) {
    // (M - 1)/M rounds to 1 once M passes 2^53.
    for (const char* m :
         {"9007199254740993", "18446744073709551616", "340282366920938463463374607431768211456"}) {
        IntegerLcg generator(wide(m), 1, 0, wide(m) - 1);
        EXPECT_EQ(generator.nextUniform(), std::nextafter(1.0, 0.0)) << m;
    }
}

TEST(IntegerLcg, ChoosesItsArithmetic) {
    using Kind = IntegerLcg::Kind;
    struct Case {
        const char* m;
        const char* a;
        Kind kind;
    };
    const Case cases[] = {
        {"160000000", "5", Kind::Small},
        {"4294967296", "22695477", Kind::Small},
        {"281474976710656", "25214903917", Kind::PowerOfTwo},
        {"18446744073709551557", "13891176665706064842", Kind::Word},
        {"18446744073709551616", "6364136223846793005", Kind::PowerOfTwo},
        {"18446744073709551629", "3", Kind::Wide},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(IntegerLcg(wide(k.m), wide(k.a), 1, 1).kind(), k.kind) << k.m;
    }
}

TEST(IntegerLcg, DrawsAreTheDialogsWhereItsArithmeticIsExact) {
    // In the exact domain the dialog's generator and the integer one give the same unit
    // values, so the shared draws give the same samples bit for bit.
    RandomVariate dialog(7, 160000000, 5, 3);
    IntegerLcg integer(160000000, 5, 3, 7);
    double acceptedDialog = 0;
    double acceptedInteger = 0;
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(dialog.uniform(1, 3), drawUniform(integer, 1, 3));
        ASSERT_EQ(dialog.exponential(0, 2), drawExponential(integer, 0, 2));
        ASSERT_EQ(dialog.triangular(0, 1, 0.3), drawTriangular(integer, 0, 1, 0.3));
        ASSERT_EQ(dialog.weibull(0, 2, 1.5), drawWeibull(integer, 0, 2, 1.5));
        const double normal = dialog.normal(0, 0);
        acceptedDialog = dialog.lastAccepted();
        ASSERT_EQ(normal, drawNormal(integer, kNormalMaxAttempts, acceptedInteger));
        ASSERT_EQ(acceptedDialog, acceptedInteger);
    }
}

}  // namespace
