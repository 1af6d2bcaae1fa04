// Simulates the null distributions of Kuiper's V, Watson's U^2, Cramer-von Mises W^2 and
// Anderson-Darling A^2 at small counts and prints their upper quantiles as the table that
// stats/edfsmalltables.inc holds. Standalone, deterministic for a given seed and thread
// count:
//
//   g++ -O2 -std=c++20 -pthread scripts/edf_small_tables.cpp -o /tmp/edf_small_tables
//   /tmp/edf_small_tables table 100000000 20261231 > stats/edfsmalltables.inc
//   /tmp/edf_small_tables levels 10000000 7 10   # quantiles of one count, another seed
//
// Each count n draws sets of n uniforms (xoshiro256** from splitmix64 of the seed, the
// count and the thread), sorts them, and counts each statistic on a fine logarithmic grid;
// the quantile at each level is read off the grid, linear within a cell.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 14;
constexpr int kCells = 1 << 17;
constexpr int kStatistics = 4;  // V, U^2, W^2, A^2
const char* const kNames[kStatistics] = {"kuiper", "watson", "cramerVonMises", "andersonDarling"};
const char* const kIdentifiers[kStatistics] = {"Kuiper", "Watson", "CramerVonMises",
                                               "AndersonDarling"};

// The upper-tail levels of the table, from the bulk to the far tail.
constexpr double kLevels[] = {
    0.999,  0.995, 0.99,   0.98,   0.96,   0.94,   0.92,   0.9,     0.875,  0.85,    0.825, 0.8,
    0.775,  0.75,  0.725,  0.7,    0.675,  0.65,   0.625,  0.6,     0.575,  0.55,    0.525, 0.5,
    0.475,  0.45,  0.425,  0.4,    0.375,  0.35,   0.325,  0.3,     0.275,  0.25,    0.225, 0.2,
    0.18,   0.16,  0.14,   0.12,   0.1,    0.085,  0.07,   0.06,    0.05,   0.04,    0.03,  0.025,
    0.02,   0.015, 0.012,  0.01,   0.008,  0.006,  0.005,  0.004,   0.003,  0.0025,  0.002, 0.0015,
    0.0012, 0.001, 0.0008, 0.0006, 0.0005, 0.0004, 0.0003, 0.00025, 0.0002, 0.00015, 0.0001};
constexpr int kLevelCount = sizeof kLevels / sizeof kLevels[0];

std::uint64_t splitmix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

struct Xoshiro {
    std::uint64_t s[4];
    explicit Xoshiro(std::uint64_t seed) {
        for (auto& word : s) {
            word = splitmix(seed);
        }
    }
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    // A uniform in (0, 1): 53 bits and a half, never 0 or 1.
    double next() {
        const std::uint64_t result = rotl(s[1] * 5, 7) * 9;
        const std::uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl(s[3], 45);
        return (static_cast<double>(result >> 11) + 0.5) * 0x1p-53;
    }
};

// The range each statistic's grid covers at n.
struct Grid {
    double low;
    double high;
};

Grid gridOf(int statistic, int n) {
    const double count = n;
    switch (statistic) {
        case 0:
            return {1 / count, 1};
        case 1:
        case 2:
            return {1 / (12 * count), count / 3};
        default:
            return {0.05, 200};
    }
}

int cellOf(const Grid& grid, double x) {
    const double t = std::log(x / grid.low) / std::log(grid.high / grid.low);
    return std::clamp(static_cast<int>(t * kCells), 0, kCells - 1);
}

double cellEdge(const Grid& grid, double cell) {
    return grid.low * std::pow(grid.high / grid.low, cell / kCells);
}

using Counts = std::vector<std::uint64_t>;

void simulate(int n, std::uint64_t sets, std::uint64_t seed, int thread,
              std::array<Counts, kStatistics>& counts) {
    std::uint64_t mix =
        seed ^ (static_cast<std::uint64_t>(n) << 32) ^ static_cast<std::uint64_t>(thread);
    Xoshiro rng(splitmix(mix));
    std::array<Grid, kStatistics> grids;
    for (int s = 0; s < kStatistics; ++s) {
        grids[s] = gridOf(s, n);
        counts[s].assign(kCells, 0);
    }
    std::vector<double> u(n);
    const double count = n;
    for (std::uint64_t k = 0; k < sets; ++k) {
        for (double& x : u) {
            x = rng.next();
        }
        std::sort(u.begin(), u.end());
        double dPlus = 0, dMinus = 0, squares = 0, total = 0, logs = 0;
        for (int i = 0; i < n; ++i) {
            const double rank = i + 1;
            dPlus = std::max(dPlus, rank / count - u[i]);
            dMinus = std::max(dMinus, u[i] - (rank - 1) / count);
            const double gap = u[i] - (2 * rank - 1) / (2 * count);
            squares += gap * gap;
            total += u[i];
            logs +=
                (2 * rank - 1) * std::log(u[i]) + (2 * count + 1 - 2 * rank) * std::log1p(-u[i]);
        }
        const double w2 = 1 / (12 * count) + squares;
        const double centre = total / count - 0.5;
        const double values[kStatistics] = {dPlus + dMinus, w2 - count * centre * centre, w2,
                                            -count - logs / count};
        for (int s = 0; s < kStatistics; ++s) {
            ++counts[s][cellOf(grids[s], values[s])];
        }
    }
}

// The upper quantiles of the counts at each level.
std::array<double, kLevelCount> quantiles(const Counts& counts, const Grid& grid) {
    std::uint64_t total = 0;
    for (const auto c : counts) {
        total += c;
    }
    std::array<double, kLevelCount> q{};
    // Walk down from the top: above holds the sets at or beyond the cell's upper edge.
    std::uint64_t above = 0;
    int level = kLevelCount - 1;  // the smallest level first
    for (int cell = kCells - 1; cell >= 0 && level >= 0; --cell) {
        const std::uint64_t within = counts[cell];
        while (level >= 0 && static_cast<double>(above + within) >= kLevels[level] * total) {
            const double needed = kLevels[level] * total - static_cast<double>(above);
            const double share = within == 0 ? 0 : needed / static_cast<double>(within);
            q[level] = cellEdge(grid, cell + 1 - share);
            --level;
        }
        above += within;
    }
    return q;
}

std::array<std::array<double, kLevelCount>, kStatistics> run(int n, std::uint64_t sets,
                                                             std::uint64_t seed) {
    std::vector<std::array<Counts, kStatistics>> parts(kThreads);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        const std::uint64_t share =
            sets / kThreads + (static_cast<std::uint64_t>(t) < sets % kThreads ? 1 : 0);
        workers.emplace_back([&, t, share] { simulate(n, share, seed, t, parts[t]); });
    }
    for (auto& w : workers) {
        w.join();
    }
    std::array<std::array<double, kLevelCount>, kStatistics> result{};
    for (int s = 0; s < kStatistics; ++s) {
        Counts merged(kCells, 0);
        for (const auto& part : parts) {
            for (int c = 0; c < kCells; ++c) {
                merged[c] += part[s][c];
            }
        }
        result[s] = quantiles(merged, gridOf(s, n));
    }
    return result;
}

// The limiting upper tails: of sqrt(n) V (Kuiper 1960) and of U^2 (Watson 1961, Kolmogorov's
// law at pi sqrt(U^2)).
double kuiperLimit(double lambda) {
    double sum = 0;
    for (int k = 1; k <= 400; ++k) {
        const double k2l2 = static_cast<double>(k) * k * lambda * lambda;
        sum += (4 * k2l2 - 1) * std::exp(-2 * k2l2);
    }
    return 2 * sum;
}

double watsonLimit(double u) {
    double sum = 0;
    for (int k = 1; k <= 400; ++k) {
        sum += (k % 2 == 1 ? 2 : -2) * std::exp(-2.0 * k * k * M_PI * M_PI * u);
    }
    return sum;
}

// The x where a falling tail reaches level, by bisection.
template <class Tail>
double limitQuantile(Tail tail, double level, double low, double high) {
    for (int i = 0; i < 200; ++i) {
        const double middle = 0.5 * (low + high);
        (tail(middle) > level ? low : high) = middle;
    }
    return 0.5 * (low + high);
}

// The counts the table holds.
constexpr int kTableCounts[] = {2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                18, 20, 22, 25, 28, 32, 36, 40, 45, 50, 60, 70, 80, 100};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s table SETS SEED | levels SETS SEED N...\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::uint64_t sets = std::strtoull(argv[2], nullptr, 10);
    const std::uint64_t seed = std::strtoull(argv[3], nullptr, 10);
    if (mode == "levels") {
        for (int a = 4; a < argc; ++a) {
            const int n = std::atoi(argv[a]);
            const auto q = run(n, sets, seed);
            for (int s = 0; s < kStatistics; ++s) {
                std::printf("%s %d", kNames[s], n);
                for (const double x : q[s]) {
                    std::printf(" %.9g", x);
                }
                std::printf("\n");
            }
            std::fflush(stdout);
        }
        return 0;
    }
    std::printf(
        "// Generated by scripts/edf_small_tables.cpp: %llu sets of n uniforms per count,\n"
        "// seed %llu, %d threads. Do not edit; run the script again.\n",
        static_cast<unsigned long long>(sets), static_cast<unsigned long long>(seed), kThreads);
    std::printf("inline constexpr double kTableLevels[] = {");
    for (int l = 0; l < kLevelCount; ++l) {
        std::printf("%s%.9g", l == 0 ? "" : ", ", kLevels[l]);
    }
    std::printf("};\n");
    std::printf("inline constexpr int kTableCounts[] = {");
    for (std::size_t i = 0; i < std::size(kTableCounts); ++i) {
        std::printf("%s%d", i == 0 ? "" : ", ", kTableCounts[i]);
    }
    std::printf("};\n");
    std::vector<std::array<std::array<double, kLevelCount>, kStatistics>> all;
    for (const int n : kTableCounts) {
        all.push_back(run(n, sets, seed));
        std::fprintf(stderr, "n %d done\n", n);
    }
    for (int s = 0; s < kStatistics; ++s) {
        std::printf("// The upper quantiles of %s at each count, level by level.\n", kNames[s]);
        std::printf("inline constexpr double kTable%s[][%d] = {\n", kIdentifiers[s], kLevelCount);
        for (const auto& q : all) {
            std::printf("    {");
            for (int l = 0; l < kLevelCount; ++l) {
                std::printf("%s%.9g", l == 0 ? "" : ", ", q[s][l]);
            }
            std::printf("},\n");
        }
        std::printf("};\n");
    }
    std::printf(
        "// The limits: the upper quantiles of sqrt(n) V and of U^2 as n grows without bound.\n");
    for (int s = 0; s < 2; ++s) {
        std::printf("inline constexpr double kLimit%s[] = {", kIdentifiers[s]);
        for (int l = 0; l < kLevelCount; ++l) {
            const double q = s == 0 ? limitQuantile(kuiperLimit, kLevels[l], 0.5, 4)
                                    : limitQuantile(watsonLimit, kLevels[l], 0.005, 2);
            std::printf("%s%.12g", l == 0 ? "" : ", ", q);
        }
        std::printf("};\n");
    }
    return 0;
}
