#include "theory/spectral.h"

#include <fplll.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "engine/modular.h"
#include "theory/fplllloader.h"
#include "theory/smalllattice.h"

namespace pellucine {

namespace {

using u64 = std::uint64_t;

// gamma_t^t for t = 1 .. 8.
constexpr double kHermitePower[] = {1, 4.0 / 3, 2, 4, 8, 64.0 / 3, 64, 256};

// The volume of the unit ball in t dimensions, t = 0 .. 6.
constexpr double kBallVolume[] = {1,
                                  2,
                                  std::numbers::pi,
                                  4 * std::numbers::pi / 3,
                                  std::numbers::pi* std::numbers::pi / 2,
                                  8 * std::numbers::pi* std::numbers::pi / 15,
                                  std::numbers::pi* std::numbers::pi* std::numbers::pi / 6};

// x into out, x below 2^256.
void toMpz(mpz_t out, const WideInt& x) {
    std::uint64_t words[4];
    for (int i = 0; i < 4; ++i) {
        words[i] = static_cast<std::uint64_t>((x >> (64 * i)) & UINT64_MAX);
    }
    mpz_import(out, 4, -1, sizeof(std::uint64_t), 0, 0, words);
}

// |x| as a WideInt; |x| below 2^256.
WideInt magnitudeOf(const mpz_t x) {
    if (mpz_sizeinbase(x, 2) > 256) {
        throw std::logic_error("spectral test: a value beyond 256 bits");
    }
    std::uint64_t words[4] = {0, 0, 0, 0};
    mpz_export(words, nullptr, -1, sizeof(std::uint64_t), 0, 0, x);
    WideInt value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 64) | words[i];
    }
    return value;
}

Int128 toInt128(const mpz_t x) {
    if (mpz_sizeinbase(x, 2) > 126) {
        throw std::logic_error("spectral test: a vector entry beyond 126 bits");
    }
    const WideInt magnitude = magnitudeOf(x);
    const auto value = static_cast<Int128>(toUInt128(magnitude));
    return mpz_sgn(x) < 0 ? -value : value;
}

void setInt128(mpz_t out, Int128 x) {
    const UInt128 magnitude = x < 0 ? 0 - static_cast<UInt128>(x) : static_cast<UInt128>(x);
    toMpz(out, toWide(magnitude));
    if (x < 0) {
        mpz_neg(out, out);
    }
}

// A GMP integer that frees itself.
struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    explicit Mpz(const WideInt& x) {
        mpz_init(v);
        toMpz(v, x);
    }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
    ~Mpz() { mpz_clear(v); }
};

// A shortest non-zero vector of the lattice spanned by the rows of basis, which lattice
// reduction leaves reduced as the enumeration requires.
std::vector<Int128> shortestVector(fplll::ZZ_mat<mpz_t>& basis) {
    // The library's reduction and enumeration are not safe to run on several threads at once.
    static std::mutex libraryMutex;
    std::lock_guard lock(libraryMutex);
    const FplllFunctions& library = fplllFunctions();
    if (library.lllReduction(basis, fplll::LLL_DEF_DELTA, fplll::LLL_DEF_ETA, fplll::LM_WRAPPER,
                             fplll::FT_DEFAULT, 0, fplll::LLL_DEFAULT) != fplll::RED_SUCCESS) {
        throw std::logic_error("spectral test: lattice reduction failed");
    }
    std::vector<fplll::Z_NR<mpz_t>> coordinates;
    // The proved method bounds the floating-point error of the enumeration and compares
    // the candidates' lengths in integers, so the vector is a shortest one.
    if (library.shortestVector(basis, coordinates, fplll::SVPM_PROVED, fplll::SVP_DEFAULT) !=
        fplll::RED_SUCCESS) {
        throw std::logic_error("spectral test: the enumeration failed");
    }
    const int t = basis.get_cols();
    std::vector<Int128> vector(static_cast<std::size_t>(t));
    fplll::Z_NR<mpz_t> entry;
    fplll::Z_NR<mpz_t> term;
    for (int j = 0; j < t; ++j) {
        entry = 0L;
        for (int i = 0; i < static_cast<int>(coordinates.size()); ++i) {
            term.mul(coordinates[static_cast<std::size_t>(i)], basis[i][j]);
            entry.add(entry, term);
        }
        vector[static_cast<std::size_t>(j)] = toInt128(entry.get_data());
    }
    return vector;
}

// Below this modulus the pair lattice is reduced by Lagrange's method in 128-bit integers:
// its dot products stay below 2^125.
constexpr std::uint64_t kLagrangeBound = std::uint64_t{1} << 61;

Int128 dot2(const Int128* u, const Int128* v) {
    return u[0] * v[0] + u[1] * v[1];
}

// The nearest integer to p / q, q > 0.
Int128 nearestQuotient(Int128 p, Int128 q) {
    const Int128 twice = 2 * p + q;
    const Int128 floor = twice / (2 * q) - ((twice % (2 * q) != 0 && twice < 0) ? 1 : 0);
    return floor;
}

// A shortest non-zero (s_1, s_2) with s_1 + s_2*c = 0 mod m, m below kLagrangeBound.
std::vector<Int128> lagrangeShortest(std::uint64_t m, std::uint64_t c) {
    Int128 u[2] = {static_cast<Int128>(m), 0};
    Int128 v[2] = {c == 0 ? 0 : static_cast<Int128>(m - c), 1};
    if (dot2(u, u) < dot2(v, v)) {
        std::swap(u, v);
    }
    for (;;) {
        const Int128 q = nearestQuotient(dot2(u, v), dot2(v, v));
        u[0] -= q * v[0];
        u[1] -= q * v[1];
        if (dot2(u, u) >= dot2(v, v)) {
            break;
        }
        std::swap(u, v);
    }
    return {v[0], v[1]};
}

std::vector<Int128> checkedSmall(std::uint64_t m, const std::vector<std::uint64_t>& c,
                                 const std::vector<std::int64_t>& found, Int128 length,
                                 WideInt& nuSquared);

// A shortest vector by the word-sized reduction, checked in 128-bit integers: entries and
// coefficients below 2^50, so every product stays below 2^101.
template <typename Coefficient>
std::vector<Int128> smallShortest(std::uint64_t m, const std::vector<Coefficient>& coefficients,
                                  WideInt& nuSquared) {
    const std::size_t k = coefficients.size();
    std::vector<std::vector<std::int64_t>> rows(k, std::vector<std::int64_t>(k, 0));
    std::vector<std::uint64_t> c(k);
    rows[0][0] = static_cast<std::int64_t>(m);
    for (std::size_t j = 0; j < k; ++j) {
        c[j] = static_cast<std::uint64_t>(coefficients[j] % m);
        if (j > 0) {
            rows[j][0] = -static_cast<std::int64_t>(c[j]);
            rows[j][j] = 1;
        }
    }
    Int128 length = 0;
    const std::vector<std::int64_t> found = smallShortestVector(rows, length);
    return checkedSmall(m, c, found, length, nuSquared);
}

// found and its squared length checked in 128-bit integers against c (below m, below 2^60).
std::vector<Int128> checkedSmall(std::uint64_t m, const std::vector<std::uint64_t>& c,
                                 const std::vector<std::int64_t>& found, Int128 length,
                                 WideInt& nuSquared) {
    const std::size_t k = c.size();
    Int128 residue = 0;
    Int128 check = 0;
    std::vector<Int128> vector;
    for (std::size_t j = 0; j < k; ++j) {
        residue = (residue + static_cast<Int128>(found[j]) * static_cast<Int128>(c[j])) %
                  static_cast<Int128>(m);
        check += static_cast<Int128>(found[j]) * found[j];
        vector.push_back(found[j]);
    }
    if (check == 0 || check != length || residue != 0) {
        throw std::logic_error("spectral test: the vector found fails its check");
    }
    nuSquared = toWide(static_cast<UInt128>(length));
    return vector;
}

using Int512 = boost::multiprecision::int512_t;

// floor(p / q) for q > 0.
Int512 floorDiv(const Int512& p, const Int512& q) {
    Int512 quotient = p / q;
    if (p % q != 0 && p < 0) {
        --quotient;
    }
    return quotient;
}

// The nearest integer to p / q, q non-zero.
Int512 nearest(const Int512& p, const Int512& q) {
    return q < 0 ? floorDiv(-2 * p - q, -2 * q) : floorDiv(2 * p + q, 2 * q);
}

Int128 toInt128(const Int512& x);

// floor(p / q + 1/2) for q > 0, the same as floorDiv(2p + q, 2q) without doubling p.
Int128 nearestNarrow(Int128 p, Int128 q) {
    const Int128 shifted = p + q / 2;
    Int128 quotient = shifted / q;
    if (shifted % q != 0 && shifted < 0) {
        --quotient;
    }
    return quotient;
}

// Lagrange's loop below in 128-bit integers, from where both norms are below 2^124: no step
// then lengthens u, so every entry stays below 2^62 and every product below 2^125.
void lagrangeNarrow(Int128 (&u)[2], Int128 (&v)[2]) {
    for (;;) {
        const Int128 q = nearestNarrow(dot2(u, v), dot2(v, v));
        u[0] -= q * v[0];
        u[1] -= q * v[1];
        if (dot2(u, u) >= dot2(v, v)) {
            return;
        }
        std::swap(u, v);
    }
}

// Lagrange's reduction of the pair lattice {(s_1, s_2): s_1 + s_2*c = 0 mod m} in 512-bit
// integers, for every m up to 2^128: u shortest, v shortest independent of it. Once both
// norms are below 2^124 the same steps go on in 128-bit integers.
void lagrangeWide(const WideInt& m, const WideInt& c, Int512 (&u)[2], Int512 (&v)[2]) {
    auto dot = [](const Int512(&x)[2], const Int512(&y)[2]) { return x[0] * y[0] + x[1] * y[1]; };
    u[0] = Int512(m);
    u[1] = 0;
    v[0] = c == 0 ? Int512(0) : Int512(m - c);
    v[1] = 1;
    if (dot(u, u) < dot(v, v)) {
        std::swap(u, v);
    }
    const Int512 narrow = Int512(1) << 124;
    for (;;) {
        if (dot(u, u) < narrow && dot(v, v) < narrow) {
            Int128 x[2] = {toInt128(u[0]), toInt128(u[1])};
            Int128 y[2] = {toInt128(v[0]), toInt128(v[1])};
            lagrangeNarrow(x, y);
            u[0] = Int512(x[0]);
            u[1] = Int512(x[1]);
            v[0] = Int512(y[0]);
            v[1] = Int512(y[1]);
            break;
        }
        const Int512 q = nearest(dot(u, v), dot(v, v));
        u[0] -= q * v[0];
        u[1] -= q * v[1];
        if (dot(u, u) >= dot(v, v)) {
            break;
        }
        std::swap(u, v);
    }
    std::swap(u, v);
}

Int128 toInt128(const Int512& x) {
    const Int512 magnitude = x < 0 ? Int512(-x) : x;
    if (magnitude >= (Int512(1) << 126)) {
        throw std::overflow_error("spectral test: a vector entry beyond 126 bits");
    }
    const auto low = static_cast<std::uint64_t>(magnitude & UINT64_MAX);
    const auto high = static_cast<std::uint64_t>(magnitude >> 64);
    const auto value = static_cast<Int128>((static_cast<UInt128>(high) << 64) | low);
    return x < 0 ? -value : value;
}

// (x, 0) less the nearest point a*u + b*v of the pair plane, det = u_0*v_1 - u_1*v_0, in
// 128-bit integers: false where a product would leave them (the caller then takes 512 bits).
bool planeRemainder(Int128 x, const Int128 (&u)[2], const Int128 (&v)[2], Int128 det, Int128& first,
                    Int128& second) {
    Int128 p = 0;
    Int128 r = 0;
    if (__builtin_mul_overflow(x, v[1], &p) || __builtin_mul_overflow(-x, u[1], &r) || det == 0) {
        return false;
    }
    if (det < 0) {
        p = -p;
        r = -r;
        det = -det;
    }
    constexpr Int128 kHalfRange = Int128(1) << 125;
    if (p >= kHalfRange || p <= -kHalfRange || r >= kHalfRange || r <= -kHalfRange) {
        return false;
    }
    const Int128 a = nearestNarrow(p, det);
    const Int128 b = nearestNarrow(r, det);
    Int128 au0 = 0;
    Int128 bv0 = 0;
    Int128 au1 = 0;
    Int128 bv1 = 0;
    return !__builtin_mul_overflow(a, u[0], &au0) && !__builtin_mul_overflow(b, v[0], &bv0) &&
           !__builtin_mul_overflow(a, u[1], &au1) && !__builtin_mul_overflow(b, v[1], &bv1) &&
           !__builtin_sub_overflow(x, au0, &first) && !__builtin_sub_overflow(first, bv0, &first) &&
           !__builtin_sub_overflow(-au1, bv1, &second);
}

// (x, 0) less a*u + b*v, with (a, b) the rounded solution of a*u + b*v = (x, 0): the row's
// first two entries brought near 0 by the nearest point of the pair plane (det that of u, v).
void planeRemainderWide(const Int512& x, const Int512 (&u)[2], const Int512 (&v)[2],
                        const Int512& det, Int512& first, Int512& second) {
    const Int512 a = nearest(x * v[1], det);
    const Int512 b = nearest(-x * u[1], det);
    first = x - a * u[0] - b * v[0];
    second = -a * u[1] - b * v[1];
}

// Below this modulus the rows of a wide lattice, once the pair plane is reduced, have entries
// near sqrt(m), so the word-sized reduction can take them.
const WideInt kPreparedBound = WideInt(1) << 116;

// A shortest vector for m in [2^60, 2^116) and k >= 3 by the word-sized reduction: the pair
// plane reduced by Lagrange's method, each further row's first two entries brought near 0
// by the nearest point of that plane. The rows span the same lattice throughout.
// Entry is std::int64_t for the word-sized reduction, Int128 for the wide one.
template <typename Entry>
std::vector<std::vector<Entry>> preparedRows(const WideInt& m,
                                             const std::vector<WideInt>& coefficients,
                                             Int512 (&u)[2], Int512 (&v)[2]) {
    const std::size_t k = coefficients.size();
    lagrangeWide(m, coefficients[1] % m, u, v);
    const Int512 det = u[0] * v[1] - u[1] * v[0];
    std::vector<std::vector<Entry>> rows(k, std::vector<Entry>(k, 0));
    const Int512 bound(std::is_same_v<Entry, std::int64_t> ? Int128(kSmallLatticeEntryBound)
                                                           : kWideLatticeEntryBound);
    auto word = [&](const Int512& x) {
        if (x >= bound || x <= -bound) {
            throw std::overflow_error("spectral test: an entry beyond the word-sized reduction");
        }
        return static_cast<Entry>(toInt128(x));
    };
    rows[0][0] = word(u[0]);
    rows[0][1] = word(u[1]);
    rows[1][0] = word(v[0]);
    rows[1][1] = word(v[1]);
    const bool narrowPlane = m < (WideInt(1) << 120);
    Int128 nu[2] = {0, 0};
    Int128 nv[2] = {0, 0};
    Int128 ndet = 0;
    if (narrowPlane) {
        nu[0] = toInt128(u[0]);
        nu[1] = toInt128(u[1]);
        nv[0] = toInt128(v[0]);
        nv[1] = toInt128(v[1]);
        ndet = toInt128(det);
    }
    for (std::size_t j = 2; j < k; ++j) {
        const WideInt c = coefficients[j] % m;
        Int128 first = 0;
        Int128 second = 0;
        if (narrowPlane && planeRemainder(c == 0 ? 0 : static_cast<Int128>(toUInt128(m - c)), nu,
                                          nv, ndet, first, second)) {
            rows[j][0] = word(Int512(first));
            rows[j][1] = word(Int512(second));
            rows[j][j] = 1;
            continue;
        }
        Int512 wideFirst;
        Int512 wideSecond;
        planeRemainderWide(c == 0 ? Int512(0) : Int512(m - c), u, v, det, wideFirst, wideSecond);
        rows[j][0] = word(wideFirst);
        rows[j][1] = word(wideSecond);
        rows[j][j] = 1;
    }
    return rows;
}

std::vector<Int128> preparedShortest(const WideInt& m, const std::vector<WideInt>& coefficients) {
    Int512 u[2];
    Int512 v[2];
    std::vector<std::vector<std::int64_t>> rows = preparedRows<std::int64_t>(m, coefficients, u, v);
    Int128 length = 0;
    const std::vector<std::int64_t> found = smallShortestVector(rows, length);
    return std::vector<Int128>(found.begin(), found.end());
}

// The same in 128-bit entries, for every m up to 2^128; nothing where the shortest vector is
// not the only one up to sign, as which of several the general library's enumeration would
// give depends on its own basis.
std::optional<std::vector<Int128>> wideShortest(const WideInt& m,
                                                const std::vector<WideInt>& coefficients) {
    Int512 u[2];
    Int512 v[2];
    std::vector<std::vector<Int128>> rows = preparedRows<Int128>(m, coefficients, u, v);
    WideSmallShortest found = wideSmallShortest(rows);
    if (!found.alone) {
        return std::nullopt;
    }
    return std::move(found.vector);
}

// The squared length of s and whether s lies in the lattice, in GMP integers.
WideInt checkedSquaredLength(const std::vector<Int128>& s, const std::vector<WideInt>& c,
                             const Mpz& m) {
    Mpz sum;
    Mpz length;
    Mpz entry;
    Mpz coefficient;
    for (std::size_t j = 0; j < s.size(); ++j) {
        setInt128(entry.v, s[j]);
        mpz_addmul(length.v, entry.v, entry.v);
        toMpz(coefficient.v, c[j]);
        mpz_addmul(sum.v, entry.v, coefficient.v);
    }
    if (mpz_sgn(length.v) == 0 || !mpz_divisible_p(sum.v, m.v)) {
        throw std::logic_error("spectral test: the vector found fails its check");
    }
    return magnitudeOf(length.v);
}

UInt128 magnitude128(Int128 x) {
    return x < 0 ? 0 - static_cast<UInt128>(x) : static_cast<UInt128>(x);
}

// chain, where given, carries the reduced lattice of t - 1 into t.
WideSpectralDimension wideFigures(const WideInt& m, const WideInt& a, int t,
                                  Normalization normalization, DualVectorChain* chain) {
    std::vector<WideInt> coefficients{WideInt(1) % m};
    for (int i = 1; i < t; ++i) {
        coefficients.push_back(coefficients.back() * (a % m) % m);
    }
    coefficients[0] = 1;
    DualVector dual = chain != nullptr && t > kSpectralLeast ? chain->shortest(m, coefficients)
                                                             : shortestDualVector(m, coefficients);
    WideSpectralDimension figures;
    figures.dimension = t;
    figures.nuSquared = dual.nuSquared;
    figures.vector = std::move(dual.vector);
    figures.spacing = 1 / std::sqrt(static_cast<double>(figures.nuSquared));
    for (Int128 x : figures.vector) {
        figures.hyperplanes += toWide(magnitude128(x));
    }
    figures.normalized = normalizedFigure(figures.nuSquared, m, t, normalization);
    if (t <= kMuMost) {
        figures.mu = kBallVolume[t] * std::pow(static_cast<double>(figures.nuSquared), t / 2.0) /
                     static_cast<double>(m);
    }
    return figures;
}

void judge(SpectralVerdict& verdict, const std::optional<double>& mu, int t) {
    if (!mu) {
        return;
    }
    verdict.lastJudged = t;
    if (*mu < 0.01 && verdict.grade != SpectralGrade::Fails) {
        verdict = {SpectralGrade::Fails, t, t};
    } else if (*mu < 0.1 && verdict.grade == SpectralGrade::Passes) {
        verdict = {SpectralGrade::PassesWithReservations, t, t};
    }
}

}  // namespace

void makeLastPositive(std::vector<Int128>& vector) {
    for (std::size_t i = vector.size(); i-- > 0;) {
        if (vector[i] != 0) {
            if (vector[i] < 0) {
                for (Int128& x : vector) {
                    x = -x;
                }
            }
            return;
        }
    }
}

double hermiteConstant(int t) {
    return std::pow(kHermitePower[t - 1], 1.0 / t);
}

double muFigure(u64 nuSquared, u64 m, int t) {
    return kBallVolume[t] * std::pow(static_cast<double>(nuSquared), t / 2.0) /
           static_cast<double>(m);
}

DualVector shortestDualVector(const WideInt& m, const std::vector<WideInt>& coefficients) {
    const int k = static_cast<int>(coefficients.size());
    if (m == 0 || m > kLargestModulus || k < 2 || k > kSpectralWideMost || coefficients[0] != 1) {
        throw std::invalid_argument("spectral test: m or the coefficients out of range");
    }
    for (const WideInt& c : coefficients) {
        if (c >= m && m != 1) {
            throw std::invalid_argument("spectral test: a coefficient not below m");
        }
    }
    DualVector dual;
    if (k > 2 && m < static_cast<std::uint64_t>(kSmallLatticeEntryBound)) {
        try {
            dual.vector = smallShortest(static_cast<u64>(m), coefficients, dual.nuSquared);
            makeLastPositive(dual.vector);
            return dual;
        } catch (const std::overflow_error&) {
            // Entries that outgrew the words: the multiprecision reduction below.
        }
    }
    const Mpz modulus(m);
    if (k == 2) {
        if (m < kLagrangeBound) {
            dual.vector =
                lagrangeShortest(static_cast<u64>(m), static_cast<u64>(coefficients[1] % m));
        } else {
            Int512 u[2];
            Int512 v[2];
            lagrangeWide(m, coefficients[1] % m, u, v);
            dual.vector = {toInt128(u[0]), toInt128(u[1])};
        }
        dual.nuSquared = checkedSquaredLength(dual.vector, coefficients, modulus);
        makeLastPositive(dual.vector);
        return dual;
    }
    if (m < kPreparedBound) {
        try {
            dual.vector = preparedShortest(m, coefficients);
            dual.nuSquared = checkedSquaredLength(dual.vector, coefficients, modulus);
            makeLastPositive(dual.vector);
            return dual;
        } catch (const std::overflow_error&) {
            // The general library's reduction below.
        }
    }
    try {
        if (std::optional<std::vector<Int128>> found = wideShortest(m, coefficients)) {
            dual.vector = std::move(*found);
            dual.nuSquared = checkedSquaredLength(dual.vector, coefficients, modulus);
            makeLastPositive(dual.vector);
            return dual;
        }
    } catch (const std::overflow_error&) {
        // The general library's reduction below.
    }
    // Row 0 is (m, 0, ..., 0), row j is (-c_j mod m, e_j): a basis of the lattice.
    fplll::ZZ_mat<mpz_t> basis(k, k);
    basis.gen_zero(k, k);
    mpz_set(basis[0][0].get_data(), modulus.v);
    Mpz entry;
    for (int j = 1; j < k; ++j) {
        toMpz(entry.v, coefficients[static_cast<std::size_t>(j)] % m);
        mpz_neg(basis[j][0].get_data(), entry.v);
        basis[j][j] = 1L;
    }
    dual.vector = shortestVector(basis);
    dual.nuSquared = checkedSquaredLength(dual.vector, coefficients, modulus);
    // No longer than any vector of the reduced basis.
    Mpz rowLength;
    Mpz shortest(dual.nuSquared);
    for (int i = 0; i < k; ++i) {
        mpz_set_ui(rowLength.v, 0);
        for (int j = 0; j < k; ++j) {
            mpz_addmul(rowLength.v, basis[i][j].get_data(), basis[i][j].get_data());
        }
        if (mpz_cmp(shortest.v, rowLength.v) > 0) {
            throw std::logic_error("spectral test: the vector found fails its check");
        }
    }
    makeLastPositive(dual.vector);
    return dual;
}

std::vector<Int128> shortestLatticeVector(const std::vector<std::vector<WideInt>>& rows) {
    const int k = static_cast<int>(rows.size());
    fplll::ZZ_mat<mpz_t> basis(k, k);
    basis.gen_zero(k, k);
    for (int i = 0; i < k; ++i) {
        for (int j = 0; j < k; ++j) {
            toMpz(basis[i][j].get_data(),
                  rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]);
        }
    }
    return shortestVector(basis);
}

namespace {

// Whether the chain can take the list: what shortestDualVector accepts, with k >= 3.
bool chainTakes(const WideInt& m, const std::vector<WideInt>& coefficients) {
    if (coefficients.size() < 3 || coefficients.size() > kSpectralWideMost || m < 2 ||
        m > kLargestModulus || coefficients[0] != 1) {
        return false;
    }
    return std::all_of(coefficients.begin(), coefficients.end(),
                       [&](const WideInt& c) { return c < m; });
}

// The same for a word-sized list whose lattice the plain rows take.
bool chainTakes(std::uint64_t m, const std::vector<std::uint64_t>& coefficients) {
    if (coefficients.size() < 3 || coefficients.size() > kSpectralWideMost || m < 2 ||
        m >= static_cast<std::uint64_t>(kSmallLatticeEntryBound) || coefficients[0] != 1) {
        return false;
    }
    return std::all_of(coefficients.begin(), coefficients.end(),
                       [&](std::uint64_t c) { return c < m; });
}

}  // namespace

std::optional<DualVector> DualVectorChain::grownPlain(std::uint64_t m,
                                                      const std::vector<std::uint64_t>& c) {
    const std::size_t k = c.size();
    const bool extends = kind == Kind::Plain && plainModulus == m && seenWords.size() >= 3 &&
                         seenWords.size() < k &&
                         std::equal(seenWords.begin(), seenWords.end(), c.begin());
    kind = Kind::None;
    if (!extends) {
        // The very rows shortestDualVector starts from, so its answer, ties included.
        rows.assign(k, std::vector<std::int64_t>(k, 0));
        rows[0][0] = static_cast<std::int64_t>(m);
        for (std::size_t j = 1; j < k; ++j) {
            rows[j][0] = -static_cast<std::int64_t>(c[j]);
            rows[j][j] = 1;
        }
    } else {
        for (std::vector<std::int64_t>& row : rows) {
            row.resize(k, 0);
        }
        for (std::size_t j = seenWords.size(); j < k; ++j) {
            std::vector<std::int64_t> row(k, 0);
            row[0] = -static_cast<std::int64_t>(c[j]);
            row[j] = 1;
            rows.push_back(std::move(row));
        }
    }
    SmallShortest found = smallShortest(rows);
    seenWords = c;
    plainModulus = m;
    kind = Kind::Plain;
    if (extends && !found.alone) {
        // Which of several shortest vectors is found depends on the basis. Ties tend to
        // persist into the larger dimensions: the chain leaves those to shortestDualVector.
        tied = true;
        return std::nullopt;
    }
    DualVector dual;
    dual.vector = checkedSmall(m, c, found.vector, found.squaredLength, dual.nuSquared);
    makeLastPositive(dual.vector);
    return dual;
}

std::optional<DualVector> DualVectorChain::grownPrepared(const WideInt& m,
                                                         const std::vector<WideInt>& c) {
    const std::size_t k = c.size();
    const bool extends = kind == Kind::Prepared && modulus == m && seen.size() >= 3 &&
                         seen.size() < k && std::equal(seen.begin(), seen.end(), c.begin());
    kind = Kind::None;
    if (!extends) {
        // The very rows shortestDualVector starts from, so its answer, ties included.
        Int512 u[2];
        Int512 v[2];
        rows = preparedRows<std::int64_t>(m, c, u, v);
        pair[0][0] = toInt128(u[0]);
        pair[0][1] = toInt128(u[1]);
        pair[1][0] = toInt128(v[0]);
        pair[1][1] = toInt128(v[1]);
        determinant = toInt128(Int512(u[0] * v[1] - u[1] * v[0]));
    } else {
        for (std::vector<std::int64_t>& row : rows) {
            row.resize(k, 0);
        }
        const Int512 u[2] = {Int512(pair[0][0]), Int512(pair[0][1])};
        const Int512 v[2] = {Int512(pair[1][0]), Int512(pair[1][1])};
        const Int512 det(determinant);
        const Int512 bound(kSmallLatticeEntryBound);
        for (std::size_t j = seen.size(); j < k; ++j) {
            std::vector<std::int64_t> row(k, 0);
            row[j] = 1;
            // As preparedRows: (x, 0) less the nearest point of the pair plane.
            const WideInt& cj = c[j];
            Int128 first128 = 0;
            Int128 second128 = 0;
            if (m < (WideInt(1) << 120) &&
                planeRemainder(cj == 0 ? 0 : static_cast<Int128>(toUInt128(m - cj)), pair[0],
                               pair[1], determinant, first128, second128) &&
                first128 < kSmallLatticeEntryBound && first128 > -kSmallLatticeEntryBound &&
                second128 < kSmallLatticeEntryBound && second128 > -kSmallLatticeEntryBound) {
                row[0] = static_cast<std::int64_t>(first128);
                row[1] = static_cast<std::int64_t>(second128);
                rows.push_back(std::move(row));
                continue;
            }
            Int512 first;
            Int512 second;
            planeRemainderWide(cj == 0 ? Int512(0) : Int512(m - cj), u, v, det, first, second);
            if (first >= bound || first <= -bound || second >= bound || second <= -bound) {
                return std::nullopt;
            }
            row[0] = static_cast<std::int64_t>(first);
            row[1] = static_cast<std::int64_t>(second);
            rows.push_back(std::move(row));
        }
    }
    SmallShortest found = smallShortest(rows);
    seen = c;
    modulus = m;
    kind = Kind::Prepared;
    if (extends && !found.alone) {
        tied = true;
        return std::nullopt;
    }
    DualVector dual;
    dual.vector.assign(found.vector.begin(), found.vector.end());
    dual.nuSquared = checkedSquaredLength(dual.vector, c, Mpz(m));
    makeLastPositive(dual.vector);
    return dual;
}

std::optional<DualVector> DualVectorChain::grownWide(const WideInt& m,
                                                     const std::vector<WideInt>& c) {
    const std::size_t k = c.size();
    const bool extends = kind == Kind::Wide && modulus == m && seen.size() >= 3 &&
                         seen.size() < k && std::equal(seen.begin(), seen.end(), c.begin());
    kind = Kind::None;
    if (!extends) {
        Int512 u[2];
        Int512 v[2];
        wideRows = preparedRows<Int128>(m, c, u, v);
        pair[0][0] = toInt128(u[0]);
        pair[0][1] = toInt128(u[1]);
        pair[1][0] = toInt128(v[0]);
        pair[1][1] = toInt128(v[1]);
    } else {
        for (std::vector<Int128>& row : wideRows) {
            row.resize(k, 0);
        }
        const Int512 u[2] = {Int512(pair[0][0]), Int512(pair[0][1])};
        const Int512 v[2] = {Int512(pair[1][0]), Int512(pair[1][1])};
        const Int512 det = u[0] * v[1] - u[1] * v[0];
        const Int512 bound(kWideLatticeEntryBound);
        for (std::size_t j = seen.size(); j < k; ++j) {
            // As preparedRows: (x, 0) less the nearest point of the pair plane.
            Int512 first;
            Int512 second;
            planeRemainderWide(c[j] == 0 ? Int512(0) : Int512(m - c[j]), u, v, det, first, second);
            if (first >= bound || first <= -bound || second >= bound || second <= -bound) {
                return std::nullopt;
            }
            std::vector<Int128> row(k, 0);
            row[0] = toInt128(first);
            row[1] = toInt128(second);
            row[j] = 1;
            wideRows.push_back(std::move(row));
        }
    }
    WideSmallShortest found = wideSmallShortest(wideRows);
    seen = c;
    modulus = m;
    kind = Kind::Wide;
    if (!found.alone) {
        return std::nullopt;
    }
    DualVector dual;
    dual.vector = std::move(found.vector);
    dual.nuSquared = checkedSquaredLength(dual.vector, c, Mpz(m));
    makeLastPositive(dual.vector);
    return dual;
}

DualVector DualVectorChain::shortest(const WideInt& m, const std::vector<WideInt>& coefficients) {
    if (!tied && m >= kPreparedBound && chainTakes(m, coefficients)) {
        try {
            if (std::optional<DualVector> dual = grownWide(m, coefficients)) {
                return std::move(*dual);
            }
        } catch (const std::overflow_error&) {
            kind = Kind::None;
        }
    } else if (!tied && chainTakes(m, coefficients)) {
        try {
            std::optional<DualVector> dual;
            if (m < static_cast<std::uint64_t>(kSmallLatticeEntryBound)) {
                std::vector<std::uint64_t> words(coefficients.size());
                for (std::size_t j = 0; j < words.size(); ++j) {
                    words[j] = static_cast<std::uint64_t>(coefficients[j]);
                }
                dual = grownPlain(static_cast<std::uint64_t>(m), words);
            } else {
                dual = grownPrepared(m, coefficients);
            }
            if (dual) {
                return std::move(*dual);
            }
        } catch (const std::overflow_error&) {
            kind = Kind::None;
        }
    }
    return shortestDualVector(m, coefficients);
}

DualVector DualVectorChain::shortest(std::uint64_t m,
                                     const std::vector<std::uint64_t>& coefficients) {
    if (!tied && chainTakes(m, coefficients)) {
        try {
            if (std::optional<DualVector> dual = grownPlain(m, coefficients)) {
                return std::move(*dual);
            }
        } catch (const std::overflow_error&) {
            kind = Kind::None;
        }
    }
    return shortestDualVector(m, coefficients);
}

double normalizedFigure(const WideInt& nuSquared, const WideInt& m, int k,
                        Normalization normalization) {
    return normalizedFigure(nuSquared, normalizationDenominator(m, k, normalization));
}

double normalizationDenominator(const WideInt& m, int k, Normalization normalization) {
    // Doubles hold m^(2/k) and nu^2 up to 2^256 without overflow.
    return normalizationConstant(normalization, k) * std::pow(static_cast<double>(m), 2.0 / k);
}

double normalizedFigure(const WideInt& nuSquared, double denominator) {
    return std::sqrt(static_cast<double>(nuSquared) / denominator);
}

DualVector shortestDualVector(u64 m, const std::vector<u64>& coefficients) {
    const std::size_t k = coefficients.size();
    if (m == 0 || m >= kWordModulus || k < 2 || k > static_cast<std::size_t>(kSpectralWideMost) ||
        coefficients[0] != 1) {
        throw std::invalid_argument("spectral test: m or the coefficients out of range");
    }
    if (m >= static_cast<u64>(kSmallLatticeEntryBound) && k > 2) {
        return shortestDualVector(WideInt(m),
                                  std::vector<WideInt>(coefficients.begin(), coefficients.end()));
    }
    DualVector dual;
    if (k == 2) {
        dual.vector = lagrangeShortest(m, coefficients[1] % m);
        const Int128 s1 = dual.vector[0];
        const Int128 s2 = dual.vector[1];
        const Int128 residue =
            (s1 + s2 * static_cast<Int128>(coefficients[1] % m)) % static_cast<Int128>(m);
        const Int128 length = s1 * s1 + s2 * s2;
        if (length == 0 || residue != 0) {
            throw std::logic_error("spectral test: the vector found fails its check");
        }
        dual.nuSquared = toWide(static_cast<UInt128>(length));
    } else {
        try {
            dual.vector = smallShortest(m, coefficients, dual.nuSquared);
        } catch (const std::overflow_error&) {
            return shortestDualVector(
                WideInt(m), std::vector<WideInt>(coefficients.begin(), coefficients.end()));
        }
    }
    makeLastPositive(dual.vector);
    return dual;
}

WideSpectralDimension spectralDimensionWide(const WideInt& m, const WideInt& a, int t,
                                            Normalization normalization) {
    if (m == 0 || m > kLargestModulus || t < kSpectralLeast || t > kSpectralWideMost) {
        throw std::invalid_argument("spectral test: m or t out of range");
    }
    return wideFigures(m, a, t, normalization, nullptr);
}

WideSpectralReport spectralTestWide(const WideInt& m, const WideInt& a, int maxDimension,
                                    Normalization normalization) {
    WideSpectralReport report;
    report.normalization = normalization;
    report.figureOfMerit = std::numeric_limits<double>::infinity();
    if (m == 0 || m > kLargestModulus || maxDimension > kSpectralWideMost) {
        throw std::invalid_argument("spectral test: m or t out of range");
    }
    DualVectorChain chain;
    for (int t = kSpectralLeast; t <= maxDimension; ++t) {
        report.dimensions.push_back(wideFigures(m, a, t, normalization, &chain));
        const WideSpectralDimension& figures = report.dimensions.back();
        report.figureOfMerit = std::min(report.figureOfMerit, figures.normalized);
        judge(report.verdict, figures.mu, t);
    }
    return report;
}

SpectralDimension spectralDimension(u64 m, u64 a, int t) {
    if (m == 0 || m > static_cast<u64>(std::numeric_limits<long>::max()) || t < kSpectralLeast ||
        t > kSpectralMost) {
        throw std::invalid_argument("spectral test: m or t out of range");
    }
    const WideSpectralDimension wide = wideFigures(m, a, t, Normalization::Best, nullptr);
    SpectralDimension figures;
    figures.dimension = t;
    figures.nuSquared = static_cast<u64>(wide.nuSquared);
    for (Int128 x : wide.vector) {
        figures.vector.push_back(static_cast<std::int64_t>(x));
    }
    figures.spacing = wide.spacing;
    figures.hyperplanes = static_cast<u64>(wide.hyperplanes);
    figures.normalized = wide.normalized;
    figures.mu = wide.mu;
    return figures;
}

SpectralReport spectralTest(u64 m, u64 a, int maxDimension) {
    SpectralReport report;
    report.figureOfMerit = std::numeric_limits<double>::infinity();
    for (int t = kSpectralLeast; t <= maxDimension; ++t) {
        report.dimensions.push_back(spectralDimension(m, a, t));
        const SpectralDimension& figures = report.dimensions.back();
        report.figureOfMerit = std::min(report.figureOfMerit, figures.normalized);
        judge(report.verdict, figures.mu, t);
    }
    return report;
}

}  // namespace pellucine
