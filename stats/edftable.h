#pragma once

#include <cstdint>

namespace pellucine {

// P-values of the EDF statistics at small counts from a table of their simulated upper
// quantiles (stats/edfsmalltables.inc, made by scripts/edf_small_tables.cpp from 10^8 sample
// sets per count), where the asymptotic formulas are too coarse.

enum class EdfTable { Kuiper, Watson, CramerVonMises, AndersonDarling };

// The largest count the table holds; Kuiper's and Watson's tables also hold their limits,
// so they serve every count from 3 on.
inline constexpr std::uint64_t kEdfTableLargest = 100;

// P(V >= v) or P(U^2 >= u) for n >= 3 samples: the statistic is carried onto the limiting
// law through the quantiles, interpolated between levels and counts (in 1/sqrt(n) for
// sqrt(n) V, in 1/n for U^2), and the limit's tail gives the p-value.
double kuiperTablePValue(std::uint64_t n, double v);
double watsonTablePValue(std::uint64_t n, double u2);

// P(W^2 >= w) and P(A^2 >= a) for n from 2 to kEdfTableLargest: the logit of the level
// linear in the statistic between the table's quantiles (interpolated in 1/n between
// counts); below the least level, 1e-4, the tail of reference (the asymptotic formula at n)
// scaled to meet it.
double cramerVonMisesTablePValue(std::uint64_t n, double w2,
                                 double (*reference)(std::uint64_t, double));
double andersonDarlingTablePValue(std::uint64_t n, double a2,
                                  double (*reference)(std::uint64_t, double));

}  // namespace pellucine
