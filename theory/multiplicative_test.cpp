#include "theory/multiplicative.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace {

using u64 = std::uint64_t;

// The cycle that the stream z, a*z, a^2*z, ... mod m falls onto, by running it.
u64 bruteCycle(u64 z, u64 a, u64 m) {
    std::vector<u64> seen(m, 0);  // the step (from 1) at which a state came
    u64 step = 1;
    for (; seen[z] == 0; ++step) {
        seen[z] = step;
        z = a * z % m;
    }
    return step - seen[z];
}

TEST(Multiplicative, MatchesRunningEveryStreamOnSmallModuli) {
    for (u64 m = 1; m <= 130; ++m) {
        u64 bestUnitOrder = 0;
        u64 units = 0;
        for (u64 z = 0; z < m; ++z) {
            units += std::gcd(z, m) == 1 ? 1 : 0;
        }
        std::vector<MultiplicativeFigures> all;
        for (u64 a = 0; a < m; ++a) {
            const MultiplicativeFigures figures = multiplicativeFigures(m, a);
            SCOPED_TRACE("m " + std::to_string(m) + " a " + std::to_string(a));
            ASSERT_EQ(figures.totient, units);
            u64 longest = 0;
            for (u64 z = 0; z < m; ++z) {
                const u64 cycle = bruteCycle(z, a, m);
                longest = std::max(longest, cycle);
                if (figures.order && std::gcd(z, m) == 1) {
                    ASSERT_EQ(cycle, *figures.order) << "seed " << z;
                }
            }
            ASSERT_EQ(figures.longestCycle, longest);
            ASSERT_EQ(figures.order.has_value(), std::gcd(a, m) == 1);
            if (figures.order) {
                bestUnitOrder = std::max(bestUnitOrder, *figures.order);
                ASSERT_EQ(figures.reachesBest, *figures.order == figures.carmichael);
                ASSERT_EQ(figures.primitiveRoot, *figures.order == units);
            } else {
                ASSERT_FALSE(figures.reachesBest);
                ASSERT_LE(figures.longestCycle, figures.carmichael);
            }
            all.push_back(figures);
        }
        ASSERT_EQ(all.front().carmichael, bestUnitOrder) << m;
        ASSERT_EQ(carmichael(m), bestUnitOrder) << m;
    }
}

TEST(Multiplicative, KnownModuli) {
    struct Row {
        u64 m;
        u64 a;
        u64 carmichael;
        u64 order;
        bool primitiveRoot;
        int twoExponent;
    };
    const Row table[] = {
        {2147483647, 16807, 2147483646, 2147483646, true, 0},
        {2147483647, 48271, 2147483646, 2147483646, true, 0},
        // A square mod M: half the best period.
        {2147483647, 16807 * 16807, 2147483646, 1073741823, false, 0},
        {2147483648, 65539, 536870912, 536870912, false, 31},
        {u64{1} << 53, 5, u64{1} << 51, u64{1} << 51, false, 53},
        {u64{1} << 53, 7, u64{1} << 51, u64{1} << 50, false, 53},
        // The largest prime below 2^53; 3 is a primitive root of it.
        {9007199254740881, 3, 9007199254740880, 9007199254740880, true, 0},
    };
    for (const Row& row : table) {
        const MultiplicativeFigures figures = multiplicativeFigures(row.m, row.a);
        SCOPED_TRACE(std::to_string(row.m) + " " + std::to_string(row.a));
        EXPECT_EQ(figures.carmichael, row.carmichael);
        ASSERT_TRUE(figures.order.has_value());
        EXPECT_EQ(*figures.order, row.order);
        EXPECT_EQ(figures.primitiveRoot, row.primitiveRoot);
        EXPECT_EQ(figures.twoExponent, row.twoExponent);
    }
}

// For M = 2^e, e >= 4, the best period 2^(e-2) comes exactly from A = 3 or 5 mod 8.
TEST(Multiplicative, PowersOfTwoReachTheBestWithThreeOrFiveModEight) {
    for (int e = 4; e <= 12; ++e) {
        const u64 m = u64{1} << e;
        for (u64 a = 1; a < m; a += 2) {
            EXPECT_EQ(multiplicativeFigures(m, a).reachesBest, a % 8 == 3 || a % 8 == 5)
                << m << " " << a;
        }
    }
}

}  // namespace
