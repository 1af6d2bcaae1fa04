#include "theory/spectral.h"

#include <fplll.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

#include "engine/modular.h"

namespace {

using u64 = std::uint64_t;
using i128 = __int128;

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

std::int64_t toInt64(const fplll::Z_NR<mpz_t>& value) {
    if (mpz_fits_slong_p(value.get_data()) == 0) {
        throw std::logic_error("spectral test: a vector entry beyond 64 bits");
    }
    return value.get_si();
}

// A shortest non-zero vector of the lattice spanned by the rows of basis, which lattice
// reduction leaves reduced as the enumeration requires.
std::vector<std::int64_t> shortestVector(fplll::ZZ_mat<mpz_t>& basis) {
    if (fplll::lll_reduction(basis) != fplll::RED_SUCCESS) {
        throw std::logic_error("spectral test: lattice reduction failed");
    }
    std::vector<fplll::Z_NR<mpz_t>> coordinates;
    // The proved method bounds the floating-point error of the enumeration and compares
    // the candidates' lengths in integers, so the vector is a shortest one.
    if (fplll::shortest_vector(basis, coordinates, fplll::SVPM_PROVED) != fplll::RED_SUCCESS) {
        throw std::logic_error("spectral test: the enumeration failed");
    }
    const int t = basis.get_cols();
    std::vector<std::int64_t> vector(static_cast<std::size_t>(t));
    fplll::Z_NR<mpz_t> entry;
    fplll::Z_NR<mpz_t> term;
    for (int j = 0; j < t; ++j) {
        entry = 0L;
        for (int i = 0; i < static_cast<int>(coordinates.size()); ++i) {
            term.mul(coordinates[static_cast<std::size_t>(i)], basis[i][j]);
            entry.add(entry, term);
        }
        vector[static_cast<std::size_t>(j)] = toInt64(entry);
    }
    return vector;
}

i128 squaredLength(const std::vector<std::int64_t>& v) {
    i128 sum = 0;
    for (std::int64_t x : v) {
        sum += static_cast<i128>(x) * x;
    }
    return sum;
}

// s_1 + s_2*a + ... + s_t*a^(t-1) mod m, with a < m.
u64 congruenceResidue(const std::vector<std::int64_t>& s, u64 m, u64 a) {
    u64 residue = 0;
    u64 power = 1 % m;
    for (std::int64_t x : s) {
        const u64 magnitude = x < 0 ? 0 - static_cast<u64>(x) : static_cast<u64>(x);
        const u64 term = mulMod(magnitude % m, power, m);
        residue = x < 0 ? addMod(residue, m - term, m) : addMod(residue, term, m);
        power = mulMod(power, a, m);
    }
    return residue;
}

}  // namespace

double hermiteConstant(int t) {
    return std::pow(kHermitePower[t - 1], 1.0 / t);
}

double muFigure(u64 nuSquared, u64 m, int t) {
    return kBallVolume[t] * std::pow(static_cast<double>(nuSquared), t / 2.0) /
           static_cast<double>(m);
}

SpectralDimension spectralDimension(u64 m, u64 a, int t) {
    if (m == 0 || m > static_cast<u64>(std::numeric_limits<long>::max()) || t < kSpectralLeast ||
        t > kSpectralMost) {
        throw std::invalid_argument("spectral test: m or t out of range");
    }
    a %= m;
    // Row 0 is (m, 0, ..., 0), row i is (-(a^i mod m), e_i): a basis of the dual lattice.
    fplll::ZZ_mat<mpz_t> basis(t, t);
    basis.gen_zero(t, t);
    basis[0][0] = static_cast<long>(m);
    u64 power = 1 % m;
    for (int i = 1; i < t; ++i) {
        power = mulMod(power, a, m);
        basis[i][0] = -static_cast<long>(power);
        basis[i][i] = 1L;
    }
    fplll::ZZ_mat<mpz_t> reduced = basis;
    SpectralDimension figures;
    figures.dimension = t;
    figures.vector = shortestVector(reduced);

    // Checked apart from the library: a non-zero member of the lattice, no longer than any
    // vector of the reduced basis.
    const i128 length = squaredLength(figures.vector);
    bool shortEnough = length > 0 && length <= std::numeric_limits<u64>::max();
    for (int i = 0; i < t && shortEnough; ++i) {
        std::vector<std::int64_t> row;
        for (int j = 0; j < t; ++j) {
            row.push_back(toInt64(reduced[i][j]));
        }
        shortEnough = length <= squaredLength(row);
    }
    if (!shortEnough || congruenceResidue(figures.vector, m, a) != 0) {
        throw std::logic_error("spectral test: the vector found fails its check");
    }

    for (std::size_t i = figures.vector.size(); i-- > 0;) {
        if (figures.vector[i] != 0) {
            if (figures.vector[i] < 0) {
                for (std::int64_t& x : figures.vector) {
                    x = -x;
                }
            }
            break;
        }
    }
    figures.nuSquared = static_cast<u64>(length);
    const double nuSquared = static_cast<double>(figures.nuSquared);
    figures.spacing = 1 / std::sqrt(nuSquared);
    for (std::int64_t x : figures.vector) {
        figures.hyperplanes += x < 0 ? 0 - static_cast<u64>(x) : static_cast<u64>(x);
    }
    figures.normalized =
        std::sqrt(nuSquared / (hermiteConstant(t) * std::pow(static_cast<double>(m), 2.0 / t)));
    if (t <= kMuMost) {
        figures.mu = muFigure(figures.nuSquared, m, t);
    }
    return figures;
}

SpectralReport spectralTest(u64 m, u64 a, int maxDimension) {
    SpectralReport report;
    report.figureOfMerit = std::numeric_limits<double>::infinity();
    for (int t = kSpectralLeast; t <= maxDimension; ++t) {
        report.dimensions.push_back(spectralDimension(m, a, t));
        const SpectralDimension& figures = report.dimensions.back();
        report.figureOfMerit = std::min(report.figureOfMerit, figures.normalized);
        if (!figures.mu) {
            continue;
        }
        SpectralVerdict& verdict = report.verdict;
        verdict.lastJudged = t;
        if (*figures.mu < 0.01 && verdict.grade != SpectralGrade::Fails) {
            verdict = {SpectralGrade::Fails, t, t};
        } else if (*figures.mu < 0.1 && verdict.grade == SpectralGrade::Passes) {
            verdict = {SpectralGrade::PassesWithReservations, t, t};
        }
    }
    return report;
}
