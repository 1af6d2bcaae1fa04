#include "stats/bootstrap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "system/workers.h"

namespace pellucine {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::uint64_t splitMix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15u;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
    return x ^ (x >> 31);
}

// One resample's outcome.
struct Resample {
    bool fitted = false;
    EdfStatistics statistics{};
    ParameterValues estimate{};
};

Resample runResample(const BootstrapRequest& request, std::uint64_t index,
                     std::vector<double>& buffer) {
    std::mt19937_64 generator(splitMix(request.seed ^ splitMix(index)));
    const TargetDistribution source = TargetDistribution::of(request.kind, request.fitted);
    buffer.resize(request.count);
    for (double& x : buffer) {
        // Never 0 or 1, where a quantile may be infinite.
        const double u = (static_cast<double>(generator() >> 11) + 0.5) * 0x1p-53;
        x = source.quantile(u);
    }
    std::sort(buffer.begin(), buffer.end());
    Resample result;
    std::string reason;
    const auto estimate = estimateParameters(request.kind, request.choice, buffer, reason);
    if (!estimate) {
        return result;
    }
    result.fitted = true;
    result.estimate = *estimate;
    const TargetDistribution refitted = TargetDistribution::of(request.kind, *estimate);
    result.statistics = edfStatistics(goodnessOfFit(buffer, refitted, request.bins));
    return result;
}

}  // namespace

EdfStatistics edfStatistics(const GoodnessOfFit& fit) {
    return {fit.ksStatistic, fit.bins.statistic(), fit.andersonDarling,
            fit.kuiper,      fit.cramerVonMises,   fit.watson};
}

EdfStatistics BootstrapResult::pValues(const EdfStatistics& observed) const {
    EdfStatistics p{};
    for (std::size_t t = 0; t < kEdfTestCount; ++t) {
        p[t] = done == 0 || std::isnan(observed[t])
                   ? kNaN
                   : static_cast<double>(1 + atLeast[t]) / static_cast<double>(1 + done);
    }
    return p;
}

BootstrapResult parametricBootstrap(const BootstrapRequest& request,
                                    std::atomic<std::int64_t>* progress,
                                    const std::function<bool()>& stop) {
    // Resamples run in blocks whose outcomes are added in their order, so that memory stays
    // bounded and the sums do not depend on which thread ran which resample.
    constexpr std::uint64_t kBlock = 4096;
    BootstrapResult result;
    ParameterValues sums{};
    ParameterValues squares{};
    std::vector<Resample> outcomes(std::min(kBlock, request.resamples));
    std::vector<char> finished(outcomes.size(), 0);
    const unsigned threads = static_cast<unsigned>(
        std::clamp<std::uint64_t>(request.threads, 1, std::max<std::uint64_t>(outcomes.size(), 1)));
    bool stopped = false;
    for (std::uint64_t first = 0; first < request.resamples && !stopped; first += kBlock) {
        const std::uint64_t size = std::min(kBlock, request.resamples - first);
        std::fill(finished.begin(), finished.end(), 0);
        std::atomic<std::uint64_t> next{0};
        auto work = [&] {
            std::vector<double> buffer;
            while (!stop || !stop()) {
                const std::uint64_t i = next.fetch_add(1);
                if (i >= size) {
                    return;
                }
                outcomes[i] = runResample(request, first + i, buffer);
                finished[i] = 1;
                if (progress) {
                    progress->fetch_add(static_cast<std::int64_t>(request.count),
                                        std::memory_order_relaxed);
                }
            }
        };
        runOnThreads(threads, work);
        for (std::uint64_t i = 0; i < size; ++i) {
            if (!finished[i]) {
                stopped = true;
                continue;
            }
            const Resample& r = outcomes[i];
            if (!r.fitted) {
                ++result.failed;
                continue;
            }
            ++result.done;
            for (std::size_t t = 0; t < kEdfTestCount; ++t) {
                // A statistic without a value (A^2 with a sample where F is 0 or 1) is
                // infinite.
                if (std::isnan(r.statistics[t]) || r.statistics[t] >= request.observed[t]) {
                    ++result.atLeast[t];
                }
            }
            for (std::size_t k = 0; k < kMostParameters; ++k) {
                const double deviation = r.estimate[k] - request.fitted[k];
                sums[k] += deviation;
                squares[k] += deviation * deviation;
            }
        }
    }
    for (std::size_t k = 0; k < kMostParameters; ++k) {
        const double n = static_cast<double>(result.done);
        const double meanDeviation = sums[k] / n;
        result.standardErrors[k] =
            request.choice[k] || result.done < 2
                ? kNaN
                : std::sqrt(
                      std::max(0.0, (squares[k] - n * meanDeviation * meanDeviation) / (n - 1)));
    }
    return result;
}

}  // namespace pellucine
