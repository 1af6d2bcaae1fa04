#include "theory/smalllattice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace pellucine {

namespace {

using i64 = std::int64_t;
using i128 = __int128;
using Rows = std::vector<std::vector<i64>>;

constexpr double kDelta = 0.99;
// The enumeration keeps every candidate within this relative margin of the best exact length,
// far beyond the rounding of coefficients from entries below 2^50 in 32 dimensions.
constexpr double kMargin = 1e-6;
constexpr i64 kCandidateEntryBound = i64{1} << 58;

// Entries below this keep every product below 2^52 and a sum of 32 of them in 64 bits.
constexpr i64 kNarrowEntryBound = i64{1} << 26;
// Coefficients below this leave the in-place update of mu as accurate as recomputing it.
constexpr double kSmallStep = 0x1p20;

i128 dot(const std::vector<i64>& x, const std::vector<i64>& y) {
    i128 sum = 0;
    for (std::size_t j = 0; j < x.size(); ++j) {
        sum += static_cast<i128>(x[j]) * y[j];
    }
    return sum;
}

template <typename Entry>
i64 narrowDot(const std::vector<Entry>& x, const std::vector<Entry>& y) {
    i64 sum = 0;
    for (std::size_t j = 0; j < x.size(); ++j) {
        sum += static_cast<i64>(x[j]) * static_cast<i64>(y[j]);
    }
    return sum;
}

// x.y for entries below 2^100, exact to the last rounding: each entry split into 50-bit
// halves, so every partial sum stays below 2^108.
double wideDot(const std::vector<i128>& x, const std::vector<i128>& y) {
    constexpr i128 kHalf = i128{1} << 50;
    i128 high = 0;
    i128 middle = 0;
    i128 low = 0;
    for (std::size_t j = 0; j < x.size(); ++j) {
        // floor: the low halves lie in [0, 2^50); every half fits a word, so each product
        // is one widening multiplication.
        const auto xh = static_cast<i64>(x[j] >> 50);
        const auto yh = static_cast<i64>(y[j] >> 50);
        const auto xl = static_cast<i64>(x[j] - xh * kHalf);
        const auto yl = static_cast<i64>(y[j] - yh * kHalf);
        high += static_cast<i128>(xh) * yh;
        middle += static_cast<i128>(xh) * yl + static_cast<i128>(xl) * yh;
        low += static_cast<i128>(xl) * yl;
    }
    // Carried so that 0 <= low, middle < 2^50: x.y = high*2^100 + middle*2^50 + low.
    middle += low >> 50;
    low -= (low >> 50) * kHalf;
    high += middle >> 50;
    middle -= (middle >> 50) * kHalf;
    constexpr i128 kExact = i128{1} << 75;
    if (high >= kExact || high <= -kExact) {
        return std::ldexp(static_cast<double>(high), 100);
    }
    const i128 upper = high * kHalf + middle;
    if (upper >= kExact || upper <= -kExact) {
        return std::ldexp(static_cast<double>(upper), 50) + static_cast<double>(low);
    }
    return static_cast<double>(upper * kHalf + low);
}

// x.x, or false where it would not fit in 127 bits.
bool checkedSquaredLength(const std::vector<i128>& x, i128& length) {
    length = 0;
    for (i128 entry : x) {
        i128 square = 0;
        if (__builtin_mul_overflow(entry, entry, &square) ||
            __builtin_add_overflow(length, square, &length)) {
            return false;
        }
    }
    return true;
}

// x.y exactly for entries below 2^60 held in 128 bits.
i128 wordDot(const std::vector<i128>& x, const std::vector<i128>& y) {
    i128 sum = 0;
    for (std::size_t j = 0; j < x.size(); ++j) {
        sum += static_cast<i128>(static_cast<i64>(x[j])) * static_cast<i64>(y[j]);
    }
    return sum;
}

// 0 for entries below 2^26, 1 below 2^60, 2 beyond: the cheapest exact dot product.
int widthOf(const std::vector<i128>& row) {
    i128 most = 0;
    for (i128 entry : row) {
        most = std::max(most, entry < 0 ? -entry : entry);
    }
    return most < kNarrowEntryBound ? 0 : most < kSmallLatticeEntryBound ? 1 : 2;
}

template <typename Entry>
bool narrowRows(const std::vector<std::vector<Entry>>& rows) {
    for (const std::vector<Entry>& row : rows) {
        for (Entry entry : row) {
            if (entry >= kNarrowEntryBound || entry <= -kNarrowEntryBound) {
                return false;
            }
        }
    }
    return true;
}

// Word entries below 2^60 with dot products exact in 128 bits, or 128-bit entries below 2^100
// with dot products split into halves.
template <typename Entry>
struct EntryRange;
template <>
struct EntryRange<i64> {
    static constexpr i64 bound = kSmallLatticeEntryBound;
};
template <>
struct EntryRange<i128> {
    static constexpr i128 bound = kWideLatticeEntryBound;
};

template <typename Entry>
class Reducer {
  public:
    using Lattice = std::vector<std::vector<Entry>>;
    explicit Reducer(Lattice& rows)
        : b(rows), n(static_cast<int>(rows.size())), narrow(narrowRows(rows)) {
        if constexpr (kWide) {
            for (int i = 0; i < n; ++i) {
                width[i] = widthOf(b[i]);
            }
        }
    }

    void reduce() {
        gsoRow(0);
        int k = 1;
        while (k < n) {
            sizeReduce(k);
            if (norm[k] < (kDelta - mu[k][k - 1] * mu[k][k - 1]) * norm[k - 1]) {
                std::swap(b[k], b[k - 1]);
                std::swap(width[k], width[k - 1]);
                k = std::max(k - 1, 1);
                gsoRow(k - 1);
            } else {
                ++k;
            }
        }
    }

    double coefficient(int i, int j) const { return mu[i][j]; }
    double squaredNorm(int i) const { return norm[i]; }

  private:
    double product(int i, int j) const {
        if (narrow) {
            return static_cast<double>(narrowDot(b[i], b[j]));
        }
        if constexpr (!kWide) {
            return static_cast<double>(dot(b[i], b[j]));
        } else {
            // Exact integers below 2^125 convert alike whichever way they are summed.
            switch (std::max(width[i], width[j])) {
                case 0:
                    return static_cast<double>(narrowDot(b[i], b[j]));
                case 1:
                    return static_cast<double>(wordDot(b[i], b[j]));
                default:
                    return wideDot(b[i], b[j]);
            }
        }
    }

    void gsoRow(int i) {
        for (int j = 0; j < i; ++j) {
            double value = product(i, j);
            for (int l = 0; l < j; ++l) {
                value -= mu[j][l] * mu[i][l] * norm[l];
            }
            mu[i][j] = value / norm[j];
        }
        double length = product(i, i);
        for (int l = 0; l < i; ++l) {
            length -= mu[i][l] * mu[i][l] * norm[l];
        }
        norm[i] = length;
    }

    // Until every |mu_kj| <= 0.51, recomputed from the exact rows after a large step.
    void sizeReduce(int k) {
        gsoRow(k);
        for (int round = 0; round < 64; ++round) {
            bool large = false;
            for (int j = k - 1; j >= 0; --j) {
                if (std::fabs(mu[k][j]) <= 0.51) {
                    continue;
                }
                const double q = std::nearbyint(mu[k][j]);
                if (!(std::fabs(q) < 0x1p62)) {
                    throw std::overflow_error("lattice reduction: a coefficient out of range");
                }
                const auto step = static_cast<i64>(q);
                for (std::size_t e = 0; e < b[k].size(); ++e) {
                    Entry product = 0;
                    if (__builtin_mul_overflow(step, b[j][e], &product) ||
                        __builtin_sub_overflow(b[k][e], product, &b[k][e]) ||
                        b[k][e] >= EntryRange<Entry>::bound ||
                        b[k][e] <= -EntryRange<Entry>::bound) {
                        throw std::overflow_error("lattice reduction: an entry out of range");
                    }
                    narrow = narrow && b[k][e] < kNarrowEntryBound && b[k][e] > -kNarrowEntryBound;
                }
                for (int l = 0; l < j; ++l) {
                    mu[k][l] -= q * mu[j][l];
                }
                mu[k][j] -= q;
                large = large || std::fabs(q) >= kSmallStep;
                if constexpr (kWide) {
                    width[k] = widthOf(b[k]);
                }
            }
            if (!large) {
                return;
            }
            gsoRow(k);
        }
        throw std::overflow_error("lattice reduction: size reduction does not settle");
    }

    static constexpr bool kWide = std::is_same_v<Entry, i128>;
    Lattice& b;
    int n;
    bool narrow;                                 // every entry below kNarrowEntryBound so far
    std::array<int, kSmallLatticeMost> width{};  // widthOf each row, for wide rows
    // Left uninitialised: each entry is written before it is read, and clearing 8 KiB
    // would cost more than reducing a small lattice.
    std::array<std::array<double, kSmallLatticeMost>, kSmallLatticeMost> mu;
    std::array<double, kSmallLatticeMost> norm;
};

template <typename Entry>
class Enumerator {
  public:
    using Lattice = std::vector<std::vector<Entry>>;
    Enumerator(const Lattice& rows, const Reducer<Entry>& gso)
        : b(rows), n(static_cast<int>(rows.size())) {
        for (int i = 0; i < n; ++i) {
            x[i] = 0;
            norm[i] = gso.squaredNorm(i);
            for (int j = 0; j < i; ++j) {
                muT[j][i] = gso.coefficient(i, j);
            }
            top[i] = i;
            partial[i].fill(0);
            i128 length = 0;
            if constexpr (std::is_same_v<Entry, i64>) {
                length = dot(b[i], b[i]);
            } else if (!checkedSquaredLength(b[i], length)) {
                // Beyond 2^127: longer than a first row whose length fits, never the best.
                if (i == 0) {
                    throw std::overflow_error("lattice enumeration: a row beyond 2^63");
                }
                continue;
            }
            if (i == 0 || length < best) {
                best = length;
                vector = b[i];
                ties = 0;
            } else if (length == best) {
                ++ties;
            }
        }
        radius = static_cast<double>(best) * (1 + kMargin);
    }

    void run() { visit(n - 1, 0, true); }

    i128 best = 0;
    std::vector<Entry> vector;
    int ties = 0;  // shortest vectors found besides +-vector

  private:
    void visit(int i, double partialLength, bool higherZero) {
        // The centre's sums are kept from the last visit of this level: only the terms of
        // the coordinates above that changed since are summed again, from the top down.
        double* sums = partial[i].data();
        const double* column = muT[i].data();
        const int from = top[i];
        for (int j = from; j > i; --j) {
            sums[j] = sums[j + 1] - column[j] * static_cast<double>(x[j]);
        }
        top[i] = i;
        if (i > 0) {
            top[i - 1] = std::max(top[i - 1], from);
        }
        const double center = sums[i + 1];
        const double room = radius - partialLength;
        if (room < 0) {
            return;
        }
        const double reach = std::sqrt(room / norm[i]);
        // Where every higher coordinate is 0, x and -x give the same length.
        const double low = higherZero ? 0 : std::ceil(center - reach);
        const double high = std::floor(center + reach);
        for (double value = low; value <= high; ++value) {
            const double offset = value - center;
            const double level = partialLength + offset * offset * norm[i];
            if (level > radius) {
                continue;
            }
            x[i] = static_cast<i64>(value);
            if (i > 0) {
                top[i - 1] = std::max(top[i - 1], i);
                visit(i - 1, level, higherZero && x[i] == 0);
            } else if (!(higherZero && x[i] == 0)) {
                consider();
            }
        }
        if (x[i] != 0) {
            x[i] = 0;
            if (i > 0) {
                top[i - 1] = std::max(top[i - 1], i);
            }
        }
    }

    void consider() {
        std::vector<Entry> candidate(b[0].size(), 0);
        for (int i = 0; i < n; ++i) {
            if (x[i] == 0) {
                continue;
            }
            for (std::size_t e = 0; e < candidate.size(); ++e) {
                Entry product = 0;
                if (__builtin_mul_overflow(x[i], b[i][e], &product) ||
                    __builtin_add_overflow(candidate[e], product, &candidate[e])) {
                    throw std::overflow_error("lattice enumeration: an entry out of range");
                }
            }
        }
        i128 length = 0;
        if constexpr (std::is_same_v<Entry, i64>) {
            // Longer than the first reduced row, whose squared length is far below 2^116.
            for (i64 entry : candidate) {
                if (entry >= kCandidateEntryBound || entry <= -kCandidateEntryBound) {
                    return;
                }
            }
            length = dot(candidate, candidate);
        } else if (!checkedSquaredLength(candidate, length)) {
            return;  // beyond 2^127, so longer than the best
        }
        if (length < best) {
            best = length;
            vector = std::move(candidate);
            ties = 0;
            radius = static_cast<double>(best) * (1 + kMargin);
        } else if (length == best && !sameUpToSign(candidate)) {
            ++ties;
        }
    }

    bool sameUpToSign(const std::vector<Entry>& candidate) const {
        bool same = true;
        bool opposite = true;
        for (std::size_t e = 0; e < candidate.size(); ++e) {
            same = same && candidate[e] == vector[e];
            opposite = opposite && candidate[e] == -vector[e];
        }
        return same || opposite;
    }

    const Lattice& b;
    int n;
    // muT[i][j] = mu_ji, so that a centre's terms lie side by side.
    std::array<std::array<double, kSmallLatticeMost>, kSmallLatticeMost> muT;
    std::array<double, kSmallLatticeMost> norm;
    std::array<i64, kSmallLatticeMost> x;
    // partial[i][j] = -(mu_ji*x_j + ... + mu_(n-1)i*x_(n-1)), valid for j above top[i].
    std::array<std::array<double, kSmallLatticeMost + 1>, kSmallLatticeMost> partial;
    std::array<int, kSmallLatticeMost> top;
    double radius = 0;
};

}  // namespace

std::vector<i64> smallShortestVector(Rows& rows, i128& squaredLength) {
    SmallShortest found = smallShortest(rows);
    squaredLength = found.squaredLength;
    return std::move(found.vector);
}

namespace {

template <typename Entry>
void checkRows(const std::vector<std::vector<Entry>>& rows) {
    if (rows.empty() || rows.size() > static_cast<std::size_t>(kSmallLatticeMost)) {
        throw std::invalid_argument("lattice: 1 to 32 rows");
    }
    for (const std::vector<Entry>& row : rows) {
        for (Entry entry : row) {
            if (entry >= EntryRange<Entry>::bound || entry <= -EntryRange<Entry>::bound) {
                throw std::invalid_argument("lattice: an entry out of range");
            }
        }
    }
}

}  // namespace

SmallShortest smallShortest(Rows& rows) {
    checkRows(rows);
    Reducer<i64> reducer(rows);
    reducer.reduce();
    Enumerator<i64> enumerator(rows, reducer);
    enumerator.run();
    return {std::move(enumerator.vector), enumerator.best, enumerator.ties == 0};
}

WideSmallShortest wideSmallShortest(std::vector<std::vector<i128>>& rows) {
    checkRows(rows);
    Reducer<i128> reducer(rows);
    reducer.reduce();
    Enumerator<i128> enumerator(rows, reducer);
    enumerator.run();
    return {std::move(enumerator.vector), enumerator.best, enumerator.ties == 0};
}

}  // namespace pellucine
