#include "theory/lowbits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

using namespace pellucine;

namespace {

using u64 = std::uint64_t;

// Tail and period of bit j of the stream mod m from z, by running it: every stream mod m
// below 2^12 is periodic after at most log2(m) advances, with a cycle of at most m.
BitPeriod bruteBit(u64 m, u64 a, u64 c, u64 z, int j) {
    const u64 settled = 64;
    std::vector<int> bits;
    for (u64 n = 0; n < settled + 2 * m; ++n) {
        bits.push_back(static_cast<int>(z >> j & 1));
        z = (a * z + c) % m;
    }
    u64 q = 1;
    for (;; ++q) {
        bool repeats = true;
        for (u64 n = settled; n + q < bits.size() && repeats; ++n) {
            repeats = bits[n] == bits[n + q];
        }
        if (repeats) {
            break;
        }
    }
    int tail = static_cast<int>(settled);
    while (tail > 0 && bits[static_cast<std::size_t>(tail) - 1] ==
                           bits[static_cast<std::size_t>(tail) - 1 + q]) {
        --tail;
    }
    int log2 = 0;
    while ((u64{1} << log2) < q) {
        ++log2;
    }
    EXPECT_EQ(u64{1} << log2, q) << "periods are powers of two";
    return {log2, tail};
}

void expectBruteForce(u64 m, u64 a, u64 c, u64 z) {
    const std::optional<LowBits> low = lowBitPeriods(m, a, c, z);
    ASSERT_TRUE(low.has_value());
    for (int j = 0; j < low->twoPower; ++j) {
        const BitPeriod expected = bruteBit(m, a, c, z, j);
        const BitPeriod& found = low->bits[static_cast<std::size_t>(j)];
        ASSERT_EQ(found.periodLog2, expected.periodLog2)
            << "m " << m << " a " << a << " c " << c << " z " << z << " bit " << j;
        ASSERT_EQ(found.tail, expected.tail)
            << "m " << m << " a " << a << " c " << c << " z " << z << " bit " << j;
    }
}

TEST(LowBits, EveryGeneratorModSmallPowersOfTwoMatchesBruteForce) {
    for (u64 e = 1; e <= 5; ++e) {
        const u64 m = u64{1} << e;
        for (u64 a = 0; a < m; ++a) {
            for (u64 c = 0; c < m; ++c) {
                for (u64 z = 0; z < m; ++z) {
                    expectBruteForce(m, a, c, z);
                }
            }
        }
    }
}

// Moduli with an odd factor too, whose low bits follow the generator mod 2^e.
TEST(LowBits, RandomGeneratorsMatchBruteForce) {
    std::mt19937_64 random(20261231);
    const u64 odd[] = {1, 3, 5, 7, 9};
    for (int i = 0; i < 3000; ++i) {
        const u64 m = (u64{1} << (1 + random() % 9)) * odd[random() % 5];
        expectBruteForce(m, random() % m, random() % m, random() % m);
    }
    EXPECT_FALSE(lowBitPeriods(2147483647, 16807, 0, 1).has_value());
    EXPECT_FALSE(lowBitPeriods(1, 0, 0, 0).has_value());
}

TEST(LowBits, WideModuli) {
    const WideInt m = WideInt(1) << 128;
    const WideInt a("25214903917");  // 5 mod 8
    const std::optional<LowBits> full = lowBitPeriods(m, a, 11, 0);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->twoPower, 128);
    EXPECT_TRUE(full->wholeModulus);
    for (int j = 0; j < 128; ++j) {
        EXPECT_EQ(full->bits[static_cast<std::size_t>(j)].periodLog2, j + 1);
    }
    // Without an increment from the seed 1 and with A = 5 mod 8 (4 exactly divides A - 1) the
    // states stay 1 mod 4, and bit j repeats after 2^(j-1): 2^126 for the top bit, lambda(M).
    const std::optional<LowBits> multiplicative = lowBitPeriods(m, a, 0, 1);
    ASSERT_TRUE(multiplicative.has_value());
    const std::vector<BitRun> runs = bitRuns(*multiplicative);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].first, 0);
    EXPECT_EQ(runs[0].last, 1);
    EXPECT_FALSE(runs[0].rising);
    EXPECT_EQ(runs[0].offset, 0);
    EXPECT_EQ(runs[1].first, 2);
    EXPECT_EQ(runs[1].last, 127);
    EXPECT_TRUE(runs[1].rising);
    EXPECT_EQ(runs[1].offset, -1);
    // A = -1: every bit alternates or stays.
    const std::optional<LowBits> minusOne = lowBitPeriods(m, m - 1, 1, 0);
    ASSERT_TRUE(minusOne.has_value());
    EXPECT_EQ(minusOne->bits[0].periodLog2, 1);
    EXPECT_EQ(minusOne->bits[127].periodLog2, 0);
}

TEST(LowBits, TopBitsThatReachAPeriod) {
    // Mod 2^32 with an odd increment and A = 1 mod 4 bit j has period 2^(j+1).
    const std::optional<LowBits> low = lowBitPeriods(WideInt(1) << 32, 1664525, 1013904223, 0);
    ASSERT_TRUE(low.has_value());
    struct Row {
        int wordBits;
        WideInt values;
        int top;
    };
    const Row table[] = {
        {32, WideInt(1) << 26, 7},       {32, WideInt(1) << 32, 1},
        {32, WideInt(1) << 38, 0},       {32, 1, 32},
        {4, WideInt(1) << 20, 4},        {32, WideInt(1) << 31, 2},
        {32, (WideInt(1) << 31) + 1, 1},
    };
    for (const Row& row : table) {
        EXPECT_EQ(topBitsWithPeriod(*low, row.wordBits, row.values), row.top)
            << row.wordBits << " " << toDecimal(row.values);
    }
    const std::vector<BitRun> runs = bitRuns(*low);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].last, 31);
    EXPECT_EQ(runs[0].offset, 1);
}

}  // namespace
