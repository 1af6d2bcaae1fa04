#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "stats/estimate.h"
#include "stats/goodness.h"

namespace pellucine {

// The statistics that the parametric bootstrap compares, in this order.
enum class EdfTest { Ks, ChiSquare, AndersonDarling, Kuiper, CramerVonMises, Watson };
inline constexpr std::size_t kEdfTestCount = 6;
using EdfStatistics = std::array<double, kEdfTestCount>;

// The statistics of one fit in the order above (chi-square's X^2).
EdfStatistics edfStatistics(const GoodnessOfFit& fit);

// What a parametric bootstrap needs: resamples of count samples are drawn from the fitted
// distribution, the free parameters refitted on each, and its statistics compared with the
// observed ones.
struct BootstrapRequest {
    DistributionKind kind = DistributionKind::Uniform;
    ParameterChoice choice;
    ParameterValues fitted{};
    std::size_t count = 0;
    int bins = 2;
    EdfStatistics observed{};
    std::uint64_t resamples = 0;
    std::uint64_t seed = 0;
    unsigned threads = 1;
};

struct BootstrapResult {
    std::uint64_t done = 0;    // resamples whose statistics count
    std::uint64_t failed = 0;  // resamples the estimators could not fit
    std::array<std::uint64_t, kEdfTestCount> atLeast{};
    ParameterValues standardErrors{};  // of the refitted parameters; NaN where fixed

    // (1 + resamples at least as far out) / (1 + done) for each statistic; NaN where the
    // observed statistic has no value or nothing was done.
    EdfStatistics pValues(const EdfStatistics& observed) const;
};

// Runs the resamples on up to request.threads threads. Resample b draws from its own
// generator, seeded from the seed and b, so the result does not depend on the number of
// threads. progress grows by count per resample; stop, asked between resamples, ends the
// work early with what is done.
BootstrapResult parametricBootstrap(const BootstrapRequest& request,
                                    std::atomic<std::int64_t>* progress,
                                    const std::function<bool()>& stop);

}  // namespace pellucine
