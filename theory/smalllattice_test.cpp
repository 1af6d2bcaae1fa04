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
using WideRows = std::vector<std::vector<__int128>>;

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
    WideRows beyond = {{kWideLatticeEntryBound, 0}, {0, 1}};
    EXPECT_THROW(wideSmallShortest(beyond), std::invalid_argument);
    // A shortest vector near 2^64 long: its squared length leaves 127 bits.
    const __int128 big = (__int128{1} << 99) + 7;
    WideRows tooLong = {{big, 0}, {0, big}};
    EXPECT_THROW(wideSmallShortest(tooLong), std::overflow_error);
}

// A shortest vector of rows with 128-bit entries by the general library's proved enumeration.
std::vector<__int128> libraryShortestWide(const WideRows& rows) {
    const int n = static_cast<int>(rows.size());
    fplll::ZZ_mat<mpz_t> basis(n, n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const __int128 x = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
            const unsigned __int128 magnitude =
                x < 0 ? 0 - static_cast<unsigned __int128>(x) : static_cast<unsigned __int128>(x);
            mpz_t& entry = basis[i][j].get_data();
            mpz_set_ui(entry, static_cast<unsigned long>(magnitude >> 64));
            mpz_mul_2exp(entry, entry, 64);
            mpz_add_ui(entry, entry, static_cast<unsigned long>(magnitude & ~0UL));
            if (x < 0) {
                mpz_neg(entry, entry);
            }
        }
    }
    fplll::lll_reduction(basis);
    std::vector<fplll::Z_NR<mpz_t>> coordinates;
    fplll::shortest_vector(basis, coordinates, fplll::SVPM_PROVED);
    std::vector<__int128> vector;
    for (int j = 0; j < n; ++j) {
        fplll::Z_NR<mpz_t> entry;
        entry = 0L;
        for (int i = 0; i < n; ++i) {
            fplll::Z_NR<mpz_t> term;
            term.mul(coordinates[static_cast<std::size_t>(i)], basis[i][j]);
            entry.add(entry, term);
        }
        // Below 2^64 here: the lattices' shortest vectors are far shorter.
        vector.push_back(entry.get_si());
    }
    return vector;
}

__int128 squaredLength(const std::vector<__int128>& v) {
    __int128 sum = 0;
    for (__int128 x : v) {
        sum += x * x;
    }
    return sum;
}

// Rows as the spectral test's dual lattices at 2^128 once reduced in the plane: two rows of
// entries up to 2^70 in the first two places, then (r_j, e_j) with r_j as large; and skewed
// ones, a short pair row beside a long one and small c_j, as for small multipliers. The length
// and, where it is the only one, the very vector the library finds, up to sign.
TEST(SmallLattice, WideEntriesAgreeWithTheGeneralLibrary) {
    std::mt19937_64 random(128);
    auto entry = [&](int bits) {
        const __int128 x = static_cast<__int128>(
            (static_cast<unsigned __int128>(random()) << 64 | random()) >> (128 - bits));
        return random() % 2 ? x : -x;
    };
    for (int trial = 0; trial < 160; ++trial) {
        const int n = 2 + trial % 9;
        const bool skewed = trial % 4 == 3;
        // As at 2^128: entries near 2^64, nu^2 near det^(2/n) below 2^127.
        const int bits = n == 2 ? 62 : 60 + trial % 11;
        WideRows rows(static_cast<std::size_t>(n),
                      std::vector<__int128>(static_cast<std::size_t>(n), 0));
        for (int j = 0; j < n; ++j) {
            auto& row = rows[static_cast<std::size_t>(j)];
            if (skewed) {
                // (-c, 1) and (m, 0) less its nearest multiple: a short row beside a long one.
                // Well below 2^62: larger quotients are refused, left to a library.
                const __int128 m = entry(48) | 1;
                const __int128 c = static_cast<__int128>(2 + random() % 50);
                const __int128 q = (-m * c + (c * c + 1) / 2) / (c * c + 1);
                if (j == 0) {
                    row[0] = -c;
                    row[1] = 1;
                } else if (j == 1) {
                    row[0] = m + q * c;
                    row[1] = -q;
                } else {
                    row[0] = static_cast<__int128>(random() % 50);
                    row[static_cast<std::size_t>(j)] = 1;
                }
            } else {
                row[0] = entry(bits);
                row[1] += j < 2 ? entry(bits) : 0;
                row[static_cast<std::size_t>(j)] += j < 2 ? 0 : 1;
            }
        }
        SCOPED_TRACE("trial " + std::to_string(trial) + " n " + std::to_string(n));
        const std::vector<__int128> expected = libraryShortestWide(rows);
        WideRows reduced = rows;
        const WideSmallShortest found = wideSmallShortest(reduced);
        ASSERT_TRUE(found.squaredLength == squaredLength(expected));
        ASSERT_TRUE(squaredLength(found.vector) == found.squaredLength);
        if (found.alone) {
            std::vector<__int128> opposite = expected;
            for (__int128& x : opposite) {
                x = -x;
            }
            ASSERT_TRUE(found.vector == expected || found.vector == opposite);
        }
    }
    WideRows square = {{1, 0, 0}, {0, 1, 0}, {(__int128{1} << 61) + 3, 5, 1}};
    EXPECT_FALSE(wideSmallShortest(square).alone);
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
