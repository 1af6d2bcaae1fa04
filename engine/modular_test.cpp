#include "engine/modular.h"

#include <cstdint>
#include <random>

#include <gtest/gtest.h>

using namespace pellucine;

namespace {

constexpr std::uint64_t kMax = UINT64_MAX;

// Divisors where the reciprocal's rounding is largest (just above powers of two) or
// smallest (powers of two, one), and the dividends around their multiples.
TEST(ModularTest, ReducerGivesTheRemainder) {
    const std::uint64_t divisors[] = {1,
                                      2,
                                      3,
                                      7,
                                      160000000,
                                      2147483647,
                                      std::uint64_t{1} << 32,
                                      (std::uint64_t{1} << 32) + 1,
                                      (std::uint64_t{1} << 53) - 1,
                                      std::uint64_t{1} << 53,
                                      (std::uint64_t{1} << 63) - 1,
                                      std::uint64_t{1} << 63,
                                      (std::uint64_t{1} << 63) + 1,
                                      kMax - 1,
                                      kMax};
    std::mt19937_64 random(53);
    for (std::uint64_t m : divisors) {
        SCOPED_TRACE(m);
        const ModReducer reducer(m);
        EXPECT_EQ(reducer.modulus(), m);
        const std::uint64_t multiple = kMax / m * m;
        const std::uint64_t dividends[] = {
            0,     1,        m - 1,        m,    m + 1,    2 * m - 1,
            2 * m, multiple, multiple - 1, kMax, kMax - 1, std::uint64_t{1} << 53};
        for (std::uint64_t x : dividends) {
            EXPECT_EQ(reducer.reduce(x), x % m) << x;
        }
        for (int k = 0; k < 1000; ++k) {
            const std::uint64_t x = random() >> (random() % 64);
            ASSERT_EQ(reducer.reduce(x), x % m) << x;
        }
    }
}

}  // namespace
