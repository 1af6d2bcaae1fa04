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

// What one thread reuses from resample to resample.
struct Scratch {
    std::vector<std::uint64_t> keys;
    std::vector<std::uint64_t> spare;
    std::vector<double> samples;
};

// Sorts 53-bit keys by their 11-bit digits from the lowest: five passes whose counts are
// taken in one, each pass skipped where every key has the same digit.
void radixSort53(std::vector<std::uint64_t>& keys, std::vector<std::uint64_t>& spare) {
    constexpr int kBits = 11;
    constexpr int kPasses = 5;
    constexpr std::size_t kDigits = std::size_t{1} << kBits;
    std::array<std::array<std::size_t, kDigits>, kPasses> counts{};
    for (const std::uint64_t key : keys) {
        for (int pass = 0; pass < kPasses; ++pass) {
            ++counts[pass][(key >> (pass * kBits)) & (kDigits - 1)];
        }
    }
    spare.resize(keys.size());
    for (int pass = 0; pass < kPasses; ++pass) {
        std::array<std::size_t, kDigits>& slots = counts[pass];
        if (std::find(slots.begin(), slots.end(), keys.size()) != slots.end()) {
            continue;
        }
        std::size_t start = 0;
        for (std::size_t& slot : slots) {
            const std::size_t count = slot;
            slot = start;
            start += count;
        }
        for (const std::uint64_t key : keys) {
            spare[slots[(key >> (pass * kBits)) & (kDigits - 1)]++] = key;
        }
        keys.swap(spare);
    }
}

Resample runResample(const BootstrapRequest& request, std::uint64_t index, Scratch& scratch) {
    std::mt19937_64 generator(splitMix(request.seed ^ splitMix(index)));
    // The quantile does not decrease, so the uniforms sorted as integers give the samples
    // sorted: the same values a sort of the samples gives, for a fraction of its time.
    scratch.keys.resize(request.count);
    for (std::uint64_t& key : scratch.keys) {
        key = generator() >> 11;
    }
    radixSort53(scratch.keys, scratch.spare);
    const TargetDistribution source =
        TargetDistribution::of(request.kind, request.fitted).inDouble();
    std::vector<double>& buffer = scratch.samples;
    buffer.resize(request.count);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        // Never 0 or 1, where a quantile may be infinite.
        const double u = (static_cast<double>(scratch.keys[i]) + 0.5) * 0x1p-53;
        buffer[i] = source.quantile(u);
    }
    // Rounding where a quantile's formula changes branch could put neighbours out of order.
    if (!std::is_sorted(buffer.begin(), buffer.end())) {
        std::sort(buffer.begin(), buffer.end());
    }
    Resample result;
    std::string reason;
    const auto estimate = estimateParameters(request.kind, request.choice, buffer, reason);
    if (!estimate) {
        return result;
    }
    result.fitted = true;
    result.estimate = *estimate;
    const TargetDistribution refitted = TargetDistribution::of(request.kind, *estimate).inDouble();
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
            Scratch scratch;
            while (!stop || !stop()) {
                const std::uint64_t i = next.fetch_add(1);
                if (i >= size) {
                    return;
                }
                outcomes[i] = runResample(request, first + i, scratch);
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
