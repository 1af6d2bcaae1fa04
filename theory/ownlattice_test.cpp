#include "theory/ownlattice.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "theory/spectral.h"

using namespace pellucine;

namespace {

using u64 = std::uint64_t;
using i64 = std::int64_t;

// The states of the cycle that the stream from z falls onto, in order.
std::vector<u64> cycleOf(u64 z, u64 m, u64 a, u64 c) {
    std::unordered_map<u64, std::size_t> seen;
    std::vector<u64> states;
    while (!seen.count(z)) {
        seen[z] = states.size();
        states.push_back(z);
        z = (a * z + c) % m;
    }
    return {states.begin() + static_cast<std::ptrdiff_t>(seen[z]), states.end()};
}

i64 mod(i64 x, i64 m) {
    return ((x % m) + m) % m;
}

// Whether s.(Z_k, ..., Z_k+t-1) mod m is the same for every k of the cycle.
template <std::size_t t>
bool constantOnCycle(const std::array<i64, t>& s, const std::vector<u64>& cycle, i64 m) {
    i64 first = 0;
    for (std::size_t k = 0; k < cycle.size(); ++k) {
        i64 level = 0;
        for (std::size_t j = 0; j < t; ++j) {
            level += s[j] * static_cast<i64>(cycle[(k + j) % cycle.size()]);
        }
        level = mod(level, m);
        if (k == 0) {
            first = level;
        } else if (level != first) {
            return false;
        }
    }
    return true;
}

template <std::size_t t>
bool inDualLattice(const std::array<i64, t>& s, const OwnLattice& lattice) {
    const auto m = static_cast<i64>(lattice.modulus);
    const auto a = static_cast<i64>(lattice.multiplier);
    i64 sum = 0;
    i64 power = 1 % m;
    for (std::size_t j = 0; j < t; ++j) {
        sum = mod(sum + s[j] * power, m);
        power = power * a % m;
    }
    return sum == 0;
}

// Every vector of a small box is checked over the generated points themselves.
template <std::size_t t>
void compareOverBox(const std::vector<u64>& cycle, u64 m, const OwnLattice& lattice, i64 bound) {
    std::array<i64, t> s{};
    s.fill(-bound);
    while (true) {
        ASSERT_EQ(constantOnCycle(s, cycle, static_cast<i64>(m)), inDualLattice(s, lattice))
            << "s = (" << s[0] << ", " << s[1] << ", ...)";
        std::size_t j = 0;
        while (j < t && s[j] == bound) {
            s[j++] = -bound;
        }
        if (j == t) {
            return;
        }
        ++s[j];
    }
}

TEST(OwnLattice, IsTheLatticeOfTheGeneratedPointsOnSmallModuli) {
    for (u64 m = 2; m <= 40; ++m) {
        for (u64 a = 0; a < m; ++a) {
            for (u64 c = 0; c < m; c += (m > 16 ? 3 : 1)) {
                for (const u64 seed : {u64{1}, m / 2, m - 1}) {
                    const std::vector<u64> cycle = cycleOf(seed, m, a, c);
                    const OwnLattice lattice = ownLattice(m, a, c, cycle.front());
                    SCOPED_TRACE("m " + std::to_string(m) + " a " + std::to_string(a) + " c " +
                                 std::to_string(c) + " seed " + std::to_string(seed));
                    // Each state is r + g*Y, and the Y run their own generator.
                    const auto g = static_cast<u64>(lattice.sharedFactor);
                    const auto mPrime = static_cast<u64>(lattice.modulus);
                    ASSERT_EQ(g * mPrime, m);
                    for (std::size_t k = 0; k < cycle.size(); ++k) {
                        const u64 z = cycle[k];
                        const u64 next = cycle[(k + 1) % cycle.size()];
                        ASSERT_EQ(z % g, static_cast<u64>(lattice.offset));
                        ASSERT_EQ((next - z % g) / g,
                                  (static_cast<u64>(lattice.multiplier) * (z / g) +
                                   static_cast<u64>(lattice.increment)) %
                                      mPrime);
                    }
                    compareOverBox<2>(cycle, m, lattice, 6);
                    if (m <= 20) {
                        compareOverBox<3>(cycle, m, lattice, 3);
                    }
                }
            }
        }
    }
}

// Every multiplicative generator mod 2^e with A = 5 mod 8 and an odd seed keeps a quarter
// of the lattice: the lines are twice as far apart as the lattice of M puts them.
TEST(OwnLattice, MultiplicativePowerOfTwoHasAQuarterOfTheStates) {
    const WideInt m = WideInt(1) << 28;
    const OwnLattice lattice = ownLattice(m, 31071901, 0, 1);
    EXPECT_EQ(toDecimal(lattice.sharedFactor), "4");
    EXPECT_EQ(toDecimal(lattice.modulus), "67108864");
    const SpectralDimension own = spectralDimension(static_cast<u64>(lattice.modulus),
                                                    static_cast<u64>(lattice.multiplier), 2);
    EXPECT_EQ(own.nuSquared, 47826970u);
    EXPECT_EQ(own.vector, (std::vector<i64>{-6903, 419}));
    // The lattice of M alone, which the points do not fill.
    EXPECT_EQ(spectralDimension(u64{1} << 28, 31071901, 2).nuSquared, 191307880u);
}

}  // namespace
