#include "theory/mrglattice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "theory/smalllattice.h"

namespace pellucine {

namespace {

using Int512 = boost::multiprecision::int512_t;

// The logarithm of the unit ball's volume in t dimensions.
double logBallVolume(int t) {
    return t / 2.0 * std::log(std::numbers::pi) - std::lgamma(t / 2.0 + 1);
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

// The dual basis of the lags' tuples from the coefficient vectors, by elimination mod m.
std::vector<std::vector<WideInt>> dualBasis(const WideInt& m,
                                            const std::vector<std::vector<WideInt>>& columns,
                                            int& rank) {
    const std::size_t d = columns.size();
    const std::size_t k = columns.front().size();
    // rows[i][j]: entry i of column j.
    std::vector<std::vector<WideInt>> rows(k, std::vector<WideInt>(d));
    for (std::size_t j = 0; j < d; ++j) {
        for (std::size_t i = 0; i < k; ++i) {
            rows[i][j] = columns[j][i];
        }
    }
    std::vector<int> pivotRow(d, -1);
    std::size_t next = 0;
    for (std::size_t j = 0; j < d && next < k; ++j) {
        std::optional<std::size_t> found;
        std::optional<WideInt> inverse;
        bool nonZero = false;
        for (std::size_t i = next; i < k && !found; ++i) {
            if (rows[i][j] != 0) {
                nonZero = true;
                inverse = inverseMod(rows[i][j], m);
                if (inverse) {
                    found = i;
                }
            }
        }
        if (!found) {
            if (nonZero) {
                throw std::domain_error("lattice: no unit to pivot on mod a composite modulus");
            }
            continue;
        }
        std::swap(rows[next], rows[*found]);
        for (WideInt& x : rows[next]) {
            x = x * *inverse % m;
        }
        for (std::size_t i = 0; i < k; ++i) {
            if (i == next || rows[i][j] == 0) {
                continue;
            }
            const WideInt factor = rows[i][j];
            for (std::size_t l = 0; l < d; ++l) {
                const WideInt subtract = factor * rows[next][l] % m;
                rows[i][l] = (rows[i][l] + m - subtract) % m;
            }
        }
        pivotRow[j] = static_cast<int>(next++);
    }
    rank = static_cast<int>(next);
    std::vector<std::vector<WideInt>> basis;
    for (std::size_t j = 0; j < d; ++j) {
        std::vector<WideInt> row(d, 0);
        if (pivotRow[j] >= 0) {
            row[j] = m;
        } else {
            row[j] = 1;
            for (std::size_t p = 0; p < d; ++p) {
                if (pivotRow[p] >= 0) {
                    const WideInt& x = rows[static_cast<std::size_t>(pivotRow[p])][j];
                    row[p] = x == 0 ? WideInt(0) : m - x;
                }
            }
        }
        basis.push_back(std::move(row));
    }
    return basis;
}

std::vector<Int128> shortestOf(const std::vector<std::vector<WideInt>>& basis, const WideInt& m) {
    if (m < static_cast<std::uint64_t>(kSmallLatticeEntryBound)) {
        std::vector<std::vector<std::int64_t>> rows;
        for (const auto& row : basis) {
            rows.emplace_back();
            for (const WideInt& x : row) {
                rows.back().push_back(static_cast<std::int64_t>(x));
            }
        }
        try {
            __int128 length = 0;
            const std::vector<std::int64_t> found = smallShortestVector(rows, length);
            return std::vector<Int128>(found.begin(), found.end());
        } catch (const std::overflow_error&) {
            // The multiprecision reduction below.
        }
    }
    return shortestLatticeVector(basis);
}

}  // namespace

WideInt residue(const SignedWide& a, const WideInt& m) {
    const WideInt r = WideInt(boost::multiprecision::abs(a)) % m;
    return a < 0 && r != 0 ? m - r : r;
}

std::optional<WideInt> inverseMod(const WideInt& x, const WideInt& m) {
    Int512 r0(m);
    Int512 r1(x % m);
    Int512 s0 = 0;
    Int512 s1 = 1;
    while (r1 != 0) {
        const Int512 q = r0 / r1;
        r0 -= q * r1;
        std::swap(r0, r1);
        s0 -= q * s1;
        std::swap(s0, s1);
    }
    if (r0 != 1) {
        return std::nullopt;
    }
    if (s0 < 0) {
        s0 += Int512(m);
    }
    return WideInt(s0);
}

std::vector<std::vector<WideInt>> stateCoefficients(const MrgCoefficients& generator, int count) {
    const WideInt& m = generator.m;
    const std::size_t k = generator.a.size();
    std::vector<WideInt> a;
    for (const SignedWide& x : generator.a) {
        a.push_back(residue(x, m));
    }
    std::vector<std::vector<WideInt>> c;
    for (int j = 0; j < count; ++j) {
        std::vector<WideInt> row(k, 0);
        if (static_cast<std::size_t>(j) < k) {
            row[static_cast<std::size_t>(j)] = 1 % m;
        } else {
            // x_j = a_1*x_(j-1) + ... + a_k*x_(j-k).
            for (std::size_t i = 1; i <= k; ++i) {
                const std::vector<WideInt>& earlier = c[static_cast<std::size_t>(j) - i];
                for (std::size_t l = 0; l < k; ++l) {
                    row[l] = (row[l] + a[i - 1] * earlier[l]) % m;
                }
            }
        }
        c.push_back(std::move(row));
    }
    return c;
}

MrgDualVector mrgDualVector(const MrgCoefficients& generator, const IndexSet& lags) {
    const WideInt& m = generator.m;
    const std::size_t k = generator.a.size();
    if (m < 2 || m >= kLargestMrgLatticeModulus || k < 1 ||
        k > static_cast<std::size_t>(kMrgOrderMost) || lags.empty() ||
        lags.size() > static_cast<std::size_t>(kSpectralWideMost) || lags.front() < 1 ||
        lags.back() > kProjectionIndexMost || !std::is_sorted(lags.begin(), lags.end()) ||
        std::adjacent_find(lags.begin(), lags.end()) != lags.end()) {
        throw std::invalid_argument("lattice: m, the order or the lags out of range");
    }
    const std::vector<std::vector<WideInt>> c = stateCoefficients(generator, lags.back());
    std::vector<std::vector<WideInt>> columns;
    for (int lag : lags) {
        columns.push_back(c[static_cast<std::size_t>(lag - 1)]);
    }
    MrgDualVector dual;
    const std::vector<std::vector<WideInt>> basis = dualBasis(m, columns, dual.rank);
    dual.vector = shortestOf(basis, m);
    // In the lattice: s_1*C_i1 + ... = 0 mod m, each of the k entries; and not zero.
    Int512 length = 0;
    std::vector<Int512> sums(k, 0);
    for (std::size_t l = 0; l < lags.size(); ++l) {
        const Int512 s(dual.vector[l]);
        length += s * s;
        for (std::size_t i = 0; i < k; ++i) {
            sums[i] += s * Int512(columns[l][i]);
        }
    }
    bool holds = length != 0;
    for (const Int512& sum : sums) {
        holds = holds && sum % Int512(m) == 0;
    }
    if (!holds) {
        throw std::logic_error("lattice: the vector found fails its check");
    }
    dual.nuSquared = WideInt(length);
    makeLastPositive(dual.vector);
    return dual;
}

double mrgNormalized(const WideInt& nuSquared, const WideInt& m, int dimension, int rank,
                     Normalization normalization) {
    const double logDenominator = std::log(normalizationConstant(normalization, dimension)) +
                                  2.0 * rank / dimension * std::log(static_cast<double>(m));
    return std::exp((std::log(static_cast<double>(nuSquared)) - logDenominator) / 2);
}

SpectralFigures mrgSpectralTest(const MrgCoefficients& generator, int maxDimension,
                                Normalization normalization) {
    if (maxDimension < kSpectralLeast || maxDimension > kSpectralWideMost) {
        throw std::invalid_argument("spectral test: the dimension out of range");
    }
    SpectralFigures figures;
    figures.normalization = normalization;
    figures.figureOfMerit = std::numeric_limits<double>::infinity();
    IndexSet lags{1};
    for (int t = kSpectralLeast; t <= maxDimension; ++t) {
        lags.push_back(t);
        MrgDualVector dual = mrgDualVector(generator, lags);
        SpectralRow row;
        row.dimension = t;
        row.nuSquared = dual.nuSquared;
        row.spacing = 1 / std::sqrt(static_cast<double>(dual.nuSquared));
        for (Int128 x : dual.vector) {
            row.hyperplanes +=
                toWide(x < 0 ? 0 - static_cast<UInt128>(x) : static_cast<UInt128>(x));
        }
        row.vector = std::move(dual.vector);
        row.normalized = mrgNormalized(row.nuSquared, generator.m, t, dual.rank, normalization);
        if (t <= kMuMost) {
            row.mu =
                std::exp(logBallVolume(t) + t / 2.0 * std::log(static_cast<double>(row.nuSquared)) -
                         dual.rank * std::log(static_cast<double>(generator.m)));
        }
        figures.figureOfMerit = std::min(figures.figureOfMerit, row.normalized);
        judge(figures.verdict, row.mu, t);
        figures.dimensions.push_back(std::move(row));
    }
    return figures;
}

MeritReport mrgMerit(const MrgCoefficients& generator, const MeritCriterion& criterion,
                     Normalization normalization, std::optional<double> discardBelow,
                     std::vector<std::size_t>* trialOrder) {
    MeritReport report;
    report.complete = true;
    const std::vector<std::size_t>& places = trialOrder ? *trialOrder : criterion.trialOrder();
    for (std::size_t position = 0; position < places.size(); ++position) {
        const std::size_t index = places[position];
        const IndexSet& set = criterion.projections()[index];
        MrgDualVector dual = mrgDualVector(generator, set);
        ProjectionFigure figure;
        figure.projection = index;
        figure.figure = mrgNormalized(dual.nuSquared, generator.m, static_cast<int>(set.size()),
                                      dual.rank, normalization);
        figure.nuSquared = dual.nuSquared;
        figure.vector = std::move(dual.vector);
        if (addMeritFigure(report, std::move(figure), discardBelow, trialOrder, position)) {
            break;
        }
    }
    finishMerit(report);
    return report;
}

}  // namespace pellucine
