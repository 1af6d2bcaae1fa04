#include "theory/smalllattice.h"

#include <fplll.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace pellucine;

namespace {

using i64 = std::int64_t;
using Rows = std::vector<std::vector<i64>>;

// The squared length of a shortest vector by the general library's proved enumeration.
__int128 libraryShortest(const Rows& rows) {
    const int n = static_cast<int>(rows.size());
    fplll::ZZ_mat<mpz_t> basis(n, n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            basis[i][j] =
                static_cast<long>(rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]);
        }
    }
    fplll::lll_reduction(basis);
    std::vector<fplll::Z_NR<mpz_t>> coordinates;
    fplll::shortest_vector(basis, coordinates, fplll::SVPM_PROVED);
    __int128 length = 0;
    for (int j = 0; j < n; ++j) {
        fplll::Z_NR<mpz_t> entry;
        entry = 0L;
        for (int i = 0; i < n; ++i) {
            fplll::Z_NR<mpz_t> term;
            term.mul(coordinates[static_cast<std::size_t>(i)], basis[i][j]);
            entry.add(entry, term);
        }
        length += static_cast<__int128>(entry.get_si()) * entry.get_si();
    }
    return length;
}

__int128 squaredLength(const std::vector<i64>& v) {
    __int128 sum = 0;
    for (i64 x : v) {
        sum += static_cast<__int128>(x) * x;
    }
    return sum;
}

TEST(SmallLattice, AgreesWithTheGeneralLibrary) {
    std::mt19937_64 random(50);
    for (int trial = 0; trial < 400; ++trial) {
        const int n = 3 + trial % 22;
        Rows rows(static_cast<std::size_t>(n), std::vector<i64>(static_cast<std::size_t>(n), 0));
        if (trial % 4 != 3) {
            // The dual lattices of the spectral test: (m, 0, ...), (-c_j, e_j).
            const i64 m = static_cast<i64>(2 + (random() >> (4 + trial % 50)));
            rows[0][0] = m;
            for (int j = 1; j < n; ++j) {
                rows[static_cast<std::size_t>(j)][0] =
                    -static_cast<i64>(random() % static_cast<std::uint64_t>(m));
                rows[static_cast<std::size_t>(j)][static_cast<std::size_t>(j)] = 1;
            }
        } else {
            // Small entries in every place: many vectors of equal length.
            for (auto& row : rows) {
                for (i64& entry : row) {
                    entry = static_cast<i64>(random() % 7) - 3;
                }
            }
            for (int i = 0; i < n; ++i) {
                rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] += 20;
            }
        }
        const __int128 expected = libraryShortest(rows);
        Rows reduced = rows;
        __int128 length = 0;
        const std::vector<i64> found = smallShortestVector(reduced, length);
        SCOPED_TRACE("trial " + std::to_string(trial) + " n " + std::to_string(n));
        ASSERT_TRUE(length == expected);
        ASSERT_TRUE(squaredLength(found) == length);
    }
}

TEST(SmallLattice, RefusesWhatItCannotHold) {
    Rows tooWide = {{kSmallLatticeEntryBound, 0}, {0, 1}};
    Rows none;
    __int128 length = 0;
    EXPECT_THROW(smallShortestVector(tooWide, length), std::invalid_argument);
    EXPECT_THROW(smallShortestVector(none, length), std::invalid_argument);
}

// Whether the shortest vector is the only one up to sign, on lattices where that is known.
TEST(SmallLattice, SaysWhetherTheShortestIsAlone) {
    const struct {
        const char* what;
        Rows rows;
        bool alone;
    } cases[] = {
        {"Z^2: (1, 0) and (0, 1)", {{1, 0}, {0, 1}}, false},
        {"(1, 1) and (1, -1)", {{2, 0}, {1, 1}}, false},
        {"a long and a short axis", {{5, 0}, {0, 1}}, true},
        {"(-1, 1, 1) and (1, -1, 1)", {{3, 1, 0}, {1, 3, 0}, {2, 2, 1}}, false},
        {"a skewed basis of (1, 0, 0) and longer", {{1, 0, 0}, {7, 2, 0}, {3, 5, 3}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rows rows = c.rows;
        const SmallShortest found = smallShortest(rows);
        EXPECT_EQ(found.squaredLength, libraryShortest(c.rows));
        EXPECT_EQ(found.alone, c.alone);
    }
}

}  // namespace
