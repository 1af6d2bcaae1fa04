#include <gtest/gtest.h>

#include <boost/multiprecision/integer.hpp>
#include <filesystem>

#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/integerlcg.h"
#include "theory/cycles.h"
#include "theory/factoring.h"
#include "theory/multiplicative.h"

using namespace pellucine;

namespace {

using u64 = std::uint64_t;

WideInt wide(const char* text) {
    return WideInt(text);
}

// Tail and cycle by running the stream and remembering every state.
WideCycleFigures runCycle(u64 z, u64 m, u64 a, u64 c) {
    std::unordered_map<u64, u64> seen;
    u64 step = 0;
    for (; !seen.count(z); ++step) {
        seen[z] = step;
        z = (a * z + c) % m;
    }
    return {seen[z], step - seen[z]};
}

TEST(WideCycle, MatchesRunningTheStreamOnSmallModuli) {
    for (u64 m = 1; m <= 48; ++m) {
        const FactoredModulus factored = FactoredModulus::of(m);
        for (u64 a = 0; a < m + 2; ++a) {
            for (u64 c = 0; c < m; c += (m > 12 ? 5 : 1)) {
                for (const u64 z : {u64{0}, u64{1}, m / 2, m - 1, m + 3}) {
                    const WideCycleFigures expected = runCycle(z % m, m, a, c);
                    const WideCycleFigures found = exactCycle(factored, z, a, c);
                    ASSERT_EQ(found.tail, expected.tail) << m << " " << a << " " << c << " " << z;
                    ASSERT_EQ(found.length, expected.length)
                        << m << " " << a << " " << c << " " << z;
                }
            }
        }
    }
}

TEST(WideMultiplicative, AgreesWithTheCheckedWordFiguresOnSmallModuli) {
    for (u64 m = 1; m <= 130; ++m) {
        const FactoredModulus factored = FactoredModulus::of(m);
        for (u64 a = 0; a < m; ++a) {
            const MultiplicativeFigures word = multiplicativeFigures(m, a);
            const WideMultiplicativeFigures figures = multiplicativeFigures(factored, a);
            SCOPED_TRACE("m " + std::to_string(m) + " a " + std::to_string(a));
            ASSERT_EQ(figures.carmichael, word.carmichael);
            ASSERT_EQ(figures.totient, word.totient);
            ASSERT_EQ(figures.longestCycle, word.longestCycle);
            ASSERT_EQ(figures.order.has_value(), word.order.has_value());
            if (word.order) {
                ASSERT_EQ(*figures.order, *word.order);
            }
            ASSERT_EQ(figures.reachesBest, word.reachesBest);
            ASSERT_EQ(figures.primitiveRoot, word.primitiveRoot);
            ASSERT_EQ(figures.twoExponent, word.twoExponent);
        }
    }
}

// An A sharing a prime with M loses only that prime's part, and the rest may still hold an
// order of lambda(M). Figures from PARI/GP: lcm(znstar(M).cyc) and znorder(Mod(A, M')) for M'
// the part of M prime to A.
TEST(WideMultiplicative, ReachesBestWhereTheLongestCycleIsLambdaThoughAHasNoOrder) {
    struct Row {
        const char* m;
        const char* a;
        const char* lambda;
    };
    const Row table[] = {
        // 3 * 2^126
        {"255211775190703847597530955573826158592", "3", "21267647932558653966460912964485513216"},
        {"950737950171172051122527404032", "3", "79228162514264337593543950336"},  // 3 * 2^98
        {"588251136", "3", "1310720"},  // 2^20 * 3 * 11 * 17
        {"12", "3", "2"},
        {"2", "0", "1"},
    };
    for (const Row& row : table) {
        const WideMultiplicativeFigures figures =
            multiplicativeFigures(FactoredModulus::of(wide(row.m)), wide(row.a));
        EXPECT_FALSE(figures.order.has_value()) << row.m;
        EXPECT_EQ(toDecimal(figures.carmichael), row.lambda) << row.m;
        EXPECT_EQ(toDecimal(figures.longestCycle), row.lambda) << row.m;
        EXPECT_TRUE(figures.reachesBest) << row.m;
    }
}

struct WideCase {
    const char* m;
    const char* a;
    const char* c;
    const char* z;
    const char* tail;
    const char* cycle;  // nullptr: checked by jumping only
};

// Beyond what a stream can be run through, the figures must at least be what the jump-ahead
// shows: the state after the tail comes back after the cycle and after no proper divisor of
// it, and the state before the tail does not.
void checkByJumping(const WideCase& c, const WideCycleFigures& found) {
    IntegerLcg onCycle(wide(c.m), wide(c.a), wide(c.c), wide(c.z));
    onCycle.skip(found.tail);
    const UInt128 start = onCycle.state();
    IntegerLcg after = onCycle;
    after.skip(found.length);
    EXPECT_EQ(after.state(), start) << c.m << " " << c.a;
    for (const WidePrimePower& factor : factorWide(found.length)) {
        IntegerLcg shorter = onCycle;
        shorter.skip(found.length / factor.prime);
        EXPECT_NE(shorter.state(), start) << c.m << " " << c.a << " " << toDecimal(factor.prime);
    }
    if (found.tail > 0) {
        IntegerLcg before(wide(c.m), wide(c.a), wide(c.c), wide(c.z));
        before.skip(found.tail - 1);
        const UInt128 last = before.state();
        before.skip(found.length);
        EXPECT_NE(before.state(), last) << c.m << " " << c.a;
    }
}

TEST(WideCycle, GeneratorsOfEveryWidth) {
    const WideCase cases[] = {
        {"2147483647", "742938285", "0", "1", "0", "2147483646"},
        {"4294967296", "22695477", "1", "1", "0", "4294967296"},
        {"2147483648", "1103515245", "12345", "1", "0", "2147483648"},
        {"281474976710656", "25214903917", "11", "1", "0", "281474976710656"},
        {"18446744073709551616", "6364136223846793005", "1442695040888963407", "1", "0",
         "18446744073709551616"},
        {"340282366920938463463374607431768211456", "47026247687942121848144207491837523525",
         "117397592171526113268558934119004209487", "1", "0",
         "340282366920938463463374607431768211456"},
        // Multiplicative mod 2^e: an odd seed with A = 5 mod 8 runs through 2^(e-2) states.
        {"340282366920938463463374607431768211456", "47026247687942121848144207491837523525", "0",
         "1", "0", "85070591730234615865843651857942052864"},
        // Even seeds fall onto shorter cycles; a seed 2^120 * odd has 2^6 states left.
        {"340282366920938463463374607431768211456", "5", "0",
         "1329227995784915872903807060280344576", "0", "64"},
        // A sharing factors with M gives tails: mod 2^64 * 3 with A = 6 each advance takes
        // one more factor 2 from the distance to the fixed point, which starts with two.
        {"55340232221128654848", "6", "1", "7", "62", nullptr},
        {"170141183460469231731687303715884105727", "43", "0", "1", "0", nullptr},
        {"340282366920938460843936948965011886881", "3", "7", "5", "0", nullptr},
        {"1", "5", "3", "7", "0", "1"},
    };
    for (const WideCase& c : cases) {
        const FactoredModulus m = FactoredModulus::of(wide(c.m));
        const WideCycleFigures found = exactCycle(m, wide(c.z), wide(c.a), wide(c.c));
        EXPECT_EQ(toDecimal(found.tail), c.tail) << c.m << " " << c.a;
        if (c.cycle != nullptr) {
            EXPECT_EQ(toDecimal(found.length), c.cycle) << c.m << " " << c.a;
        }
        checkByJumping(c, found);
    }
}

TEST(WideMultiplicative, OrdersAreOrdersAtEveryWidth) {
    struct OrderCase {
        const char* m;
        const char* a;
        bool primitiveRoot;
    };
    const OrderCase cases[] = {
        {"2147483647", "16807", true},
        {"2147483647", "48271", true},
        {"2147483647", "742938285", true},
        {"18446744073709551557", "13891176665706064842", true},
        {"170141183460469231731687303715884105727", "43", true},
        {"340282366920938463463374607431768211297", "3", false},
        {"340282366920938460843936948965011886881", "2", false},
        {"340282366920938463463374607431768211456", "5", false},
    };
    for (const OrderCase& c : cases) {
        const FactoredModulus m = FactoredModulus::of(wide(c.m));
        const WideMultiplicativeFigures figures = multiplicativeFigures(m, wide(c.a));
        ASSERT_TRUE(figures.order) << c.m;
        const WideInt& order = *figures.order;
        EXPECT_EQ(boost::multiprecision::powm(wide(c.a), order, m.m), 1) << c.m;
        for (const WidePrimePower& factor : factorWide(order)) {
            EXPECT_NE(boost::multiprecision::powm(wide(c.a), order / factor.prime, m.m), 1)
                << c.m << " " << toDecimal(factor.prime);
        }
        EXPECT_EQ(figures.carmichael % order, 0) << c.m;
        EXPECT_EQ(figures.primitiveRoot, c.primitiveRoot) << c.m;
    }
}

TEST(Factoring, ProductsOfPrimesUpTo2To128) {
    const char* numbers[] = {"1",
                             "2",
                             "340282366920938463463374607431768211456",
                             "340282366920938463463374607431768211455",
                             "340282366920938460843936948965011886881",
                             "170141183460469231731687303715884105727",
                             "18446744073709551615"};
    for (const char* text : numbers) {
        WideInt product = 1;
        for (const WidePrimePower& factor : factorWide(wide(text))) {
            EXPECT_TRUE(isPrimeWide(factor.prime)) << toDecimal(factor.prime);
            for (int i = 0; i < factor.exponent; ++i) {
                product *= factor.prime;
            }
        }
        EXPECT_EQ(toDecimal(product), text);
    }
    EXPECT_FALSE(isPrimeWide(wide("340282366920938460843936948965011886881")));
    EXPECT_TRUE(isPrimeWide(wide("340282366920938463463374607431768211297")));
}

TEST(Factoring, NeedsNoWritableDirectory) {
    // /proc takes no new file, not even from root. Two primes near 2^64 and 2^63, 2^127 - 2:
    // the products the quadratic sieve would take.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path("/proc");
    const std::vector<WidePrimePower> semiprime =
        factorWide(wide("18446744073709551557") * wide("9223372036854775783"));
    const std::vector<WidePrimePower> below = factorWide((WideInt(1) << 127) - 2);
    std::filesystem::current_path(before);
    ASSERT_EQ(semiprime.size(), 2u);
    EXPECT_EQ(semiprime[0].prime, wide("9223372036854775783"));
    EXPECT_EQ(semiprime[1].prime, wide("18446744073709551557"));
    EXPECT_EQ(below.size(), 12u);
}

}  // namespace
