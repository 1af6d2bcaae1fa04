#include "theory/multiplicative.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "theory/cycles.h"
#include "theory/factoring.h"
#include "theory/threads.h"

using namespace pellucine;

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
            ASSERT_EQ(figures.reachesBest, longest == figures.carmichael);
            if (figures.order) {
                bestUnitOrder = std::max(bestUnitOrder, *figures.order);
                ASSERT_EQ(figures.primitiveRoot, *figures.order == units);
            } else {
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

// periods[n][a]: the cycle that the powers 1, a, a^2, ... mod n fall onto, for every n up to
// top and a < n, by running those streams. The stream of a power b = a^j is every j-th state
// of a's, so once a's stream has run onto its cycle of L states, b's cycle is L/gcd(j, L).
std::vector<std::vector<std::uint16_t>> powerPeriods(u64 top) {
    std::vector<std::vector<std::uint16_t>> periods(top + 1);
    std::vector<u64> stream;
    std::vector<std::uint32_t> seenAt;
    for (u64 n = 1; n <= top; ++n) {
        std::vector<std::uint16_t>& period = periods[n];
        period.assign(n, 0);
        seenAt.assign(n, UINT32_MAX);
        for (u64 a = 0; a < n; ++a) {
            if (period[a] != 0) {
                continue;
            }
            stream.clear();
            for (u64 x = 1 % n; seenAt[x] == UINT32_MAX; x = a * x % n) {
                seenAt[x] = static_cast<std::uint32_t>(stream.size());
                stream.push_back(x);
            }
            const u64 tail = seenAt[a * stream.back() % n];
            const u64 length = stream.size() - tail;
            for (u64 j = 1; j < stream.size(); ++j) {
                std::uint16_t& p = period[stream[j]];
                p = p != 0 ? p : static_cast<std::uint16_t>(length / std::gcd(j, length));
            }
            period[a] = period[a] != 0 ? period[a] : 1;  // a = 1 mod n: its stream stays at 1
            for (const u64 x : stream) {
                seenAt[x] = UINT32_MAX;
            }
        }
    }
    return periods;
}

// Both flags on every modulus up to 2^12, every A and every seed, against the streams: A's
// longest cycle over the seeds and the seed's own cycle, each against lambda(M). The stream
// from z is z times the powers of A, and z*x = z*y mod M exactly when x = y mod M/g for
// g = gcd(z, M): every seed with the same g has the cycle of the powers mod M/g, so the seed
// g stands for them all. The analysis takes the seed's flag from its exact cycle. Natively
// on every core; under the sanitizers and Wine a stride of the moduli keeps it to seconds.
TEST(Multiplicative, FlagsFollowTheCyclesOfEveryStreamUpTo4096) {
    constexpr u64 kTop = 4096;
#if defined(__SANITIZE_ADDRESS__) || defined(_WIN32)
    constexpr u64 kStride = 61;
#else
    constexpr u64 kStride = 1;
#endif
    const std::vector<std::vector<std::uint16_t>> periods = powerPeriods(kTop);
    std::atomic<u64> nextM{kTop};
    std::mutex failuresLock;
    std::vector<std::string> failures;
    auto fail = [&](u64 m, u64 a, const std::string& what) {
        const std::lock_guard<std::mutex> hold(failuresLock);
        if (failures.size() < 10) {
            failures.push_back("M " + std::to_string(m) + " A " + std::to_string(a) + what);
        }
    };
    auto work = [&] {
        std::vector<u64> divisors;
        for (u64 m; (m = nextM.fetch_sub(kStride)) >= 1 && m <= kTop;) {
            const FactoredModulus factored = FactoredModulus::of(m);
            divisors.clear();
            for (u64 d = 1; d <= m; ++d) {
                if (m % d == 0) {
                    divisors.push_back(d);
                }
            }
            const std::vector<std::uint16_t>& ofM = periods[m];
            const u64 lambda = *std::max_element(ofM.begin(), ofM.end());
            for (u64 a = 0; a < m; ++a) {
                const WideMultiplicativeFigures figures = multiplicativeFigures(factored, a);
                u64 longest = 0;
                for (const u64 g : divisors) {
                    const u64 cycle = periods[m / g][a % (m / g)];
                    longest = std::max(longest, cycle);
                    const WideInt found = exactCycle(factored, g % m, a, 0).length;
                    if (found != cycle || (found == figures.carmichael) != (cycle == lambda)) {
                        fail(m, a,
                             " Zo " + std::to_string(g % m) + " (and every seed sharing " +
                                 std::to_string(g) + " with M): cycle " + toDecimal(found) +
                                 ", running it " + std::to_string(cycle) + ", lambda(M) " +
                                 std::to_string(lambda));
                    }
                }
                if (figures.carmichael != lambda || figures.longestCycle != longest ||
                    figures.reachesBest != (longest == lambda)) {
                    fail(m, a,
                         ": lambda " + toDecimal(figures.carmichael) + ", longest cycle " +
                             toDecimal(figures.longestCycle) + ", reachesBest " +
                             std::to_string(figures.reachesBest) + "; running them: " +
                             std::to_string(lambda) + ", " + std::to_string(longest));
                }
            }
        }
        endTheoryThread();
    };
    std::vector<std::thread> pool(std::max(1u, std::thread::hardware_concurrency()));
    for (std::thread& thread : pool) {
        thread = std::thread(work);
    }
    for (std::thread& thread : pool) {
        thread.join();
    }
    for (const std::string& failure : failures) {
        ADD_FAILURE() << failure;
    }
}

}  // namespace
