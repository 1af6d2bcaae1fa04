#include "battery/tests.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

namespace pellucine {

namespace {

using u64 = std::uint64_t;
using u32 = std::uint32_t;

// The bits set in a word without a call into the runtime, which the baseline target makes
// of std::popcount.
int onesOf(u32 word) {
    word = word - ((word >> 1) & 0x55555555u);
    word = (word & 0x33333333u) + ((word >> 2) & 0x33333333u);
    word = (word + (word >> 4)) & 0x0f0f0f0fu;
    return static_cast<int>((word * 0x01010101u) >> 24);
}

// The weights of n words, by shifts and adds alone, so that a loop over a block does
// several words to an instruction.
void weightsOf(const u32* words, std::size_t n, std::uint8_t* out) {
    for (std::size_t i = 0; i < n; ++i) {
        u32 x = words[i];
        x = x - ((x >> 1) & 0x55555555u);
        x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
        x = (x + (x >> 4)) & 0x0f0f0f0fu;
        x += x >> 8;
        x += x >> 16;
        out[i] = static_cast<std::uint8_t>(x & 0x3f);
    }
}

// floor(log2 n) for n >= 1, and 0 for 0.
int floorLog2(u64 n) {
    return n == 0 ? 0 : std::bit_width(n) - 1;
}

// The top bits of a word as a symbol in [0, 2^bits).
u32 topOf(u32 word, int bits) {
    return word >> (32 - bits);
}

std::vector<double> uniformProbabilities(std::size_t cells) {
    return std::vector<double>(cells, 1.0 / static_cast<double>(cells));
}

std::string powerText(int exponent) {
    return "2^" + std::to_string(exponent);
}

// Counts of cells a byte each, so that a table that each value lands in at random takes an
// eighth of the cache; each wrap past 255 adds 256 in a wide table, made at the first.
class ByteCounts {
  public:
    explicit ByteCounts(std::size_t cells) : low(cells) {}
    void add(std::size_t cell) {
        if (++low[cell] == 0) {
            carry(cell);
        }
    }
    u64 operator[](std::size_t cell) const {
        return (high.empty() ? 0 : high[cell]) * 256 + low[cell];
    }
    std::size_t size() const { return low.size(); }

  private:
    [[gnu::noinline, gnu::cold]] void carry(std::size_t cell) {
        high.resize(low.size());
        ++high[cell];
    }
    std::vector<std::uint8_t> low;
    std::vector<u64> high;  // wraps of each low count
};

// Counts of the top bits of each value.
class Equidistribution : public BatteryTest {
  public:
    Equidistribution(u64 values, int wordBits)
        : bits(std::clamp(floorLog2(values / 64), 1, std::min(16, wordBits))),
          counts(std::size_t{1} << bits) {}
    void consume(const double*, const u32* words, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) {
            counts.add(topOf(words[i], bits));
        }
    }
    Finding finish() override {
        std::vector<u64> observed(counts.size());
        for (std::size_t cell = 0; cell < observed.size(); ++cell) {
            observed[cell] = counts[cell];
        }
        return chiSquareTest(observed, uniformProbabilities(observed.size()));
    }
    std::string setting() const override { return "cells " + powerText(bits); }

  private:
    int bits;
    ByteCounts counts;  // 2^16 cells in 64 KB: the other tests' data leave it in the cache
};

// Good's serial test on overlapping t-tuples of top bits, taken cyclically:
// psi2(t) - psi2(t - 1) is chi-square with d^t - d^(t-1) degrees of freedom.
class OverlappingSerial : public BatteryTest {
  public:
    OverlappingSerial(u64 values, int wordBits, int t, int maxBits)
        : t(t),
          bits(std::clamp(floorLog2(values / 16) / t, 1, std::min(maxBits, wordBits))),
          mask((u32{1} << (bits * t)) - 1),
          counts(std::size_t{1} << (bits * t)),
          gather(counts.size() >= kGatherFrom ? counts.size() / 2 : 0) {}
    void consume(const double*, const u32* words, std::size_t count) override {
        std::size_t i = 0;
        for (; i < count && seen < static_cast<u64>(t - 1); ++i) {
            push(topOf(words[i], bits));
        }
        // The block's first windows hold symbols of the block before; the others are taken
        // from their t words, so that no window waits on the one before.
        const std::size_t at = pending.size();
        pending.resize(at + (count - i));
        u32* out = pending.data() + at;
        const int shift = 32 - bits;
        const auto symbol = [&](std::size_t j) { return words[j] >> shift; };
        const std::size_t direct = std::clamp<std::size_t>(t - 1, i, count);
        for (std::size_t j = i; j < direct; ++j) {
            window = ((window << bits) | symbol(j)) & mask;
            *out++ = window;
        }
        if (t == 2) {
            for (std::size_t j = direct; j < count; ++j) {
                *out++ = symbol(j - 1) << bits | symbol(j);
            }
        } else if (t == 3) {
            for (std::size_t j = direct; j < count; ++j) {
                *out++ = symbol(j - 2) << (2 * bits) | symbol(j - 1) << bits | symbol(j);
            }
        } else {
            for (std::size_t j = direct; j < count; ++j) {
                *out++ = windowEndingAt(words, j);
            }
        }
        if (count > direct) {
            window = windowEndingAt(words, count - 1);
        }
        seen += count - i;
        if (pending.size() >= gather) {
            countPending();
        }
    }
    Finding finish() override {
        countPending();
        // The first t - 1 symbols again close the cycle.
        for (std::size_t i = 0; i < first.size(); ++i) {
            push(first[i]);
        }
        const u64 n = seen - first.size();
        const std::size_t cells = counts.size();
        const std::size_t fewer = cells >> bits;
        const auto countAt = [this](std::size_t cell) { return counts[cell]; };
        std::vector<double> shorter(fewer, 0);
        for (std::size_t cell = 0; cell < cells; ++cell) {
            shorter[cell >> bits] += static_cast<double>(countAt(cell));
        }
        const auto psi2 = [n](auto countOf, std::size_t size) {
            double sum = 0;
            for (std::size_t cell = 0; cell < size; ++cell) {
                const auto c = static_cast<double>(countOf(cell));
                sum += c * c;
            }
            return sum * static_cast<double>(size) / static_cast<double>(n) -
                   static_cast<double>(n);
        };
        const double statistic =
            psi2(countAt, cells) - psi2([&](std::size_t cell) { return shorter[cell]; }, fewer);
        return chiSquareFinding(statistic, static_cast<double>(cells - fewer));
    }
    std::string setting() const override {
        return std::to_string(t) + " x " + std::to_string(bits) + " bits, cells " +
               powerText(bits * t);
    }

  private:
    // A large table is counted into once for many blocks' windows: the other tests' data
    // push it out of the cache between blocks, and a block's windows alone would bring back
    // about a line each.
    static constexpr std::size_t kGatherFrom = std::size_t{1} << 16;
    void countPending() {
        for (const u32 w : pending) {
            counts.add(w);
        }
        pending.clear();
    }
    // The t symbols of words[j - t + 1 .. j] (j >= t - 1).
    u32 windowEndingAt(const u32* words, std::size_t j) const {
        u32 v = 0;
        for (int k = t - 1; k >= 0; --k) {
            v = v << bits | words[j - static_cast<std::size_t>(k)] >> (32 - bits);
        }
        return v;
    }
    void push(u32 symbol) {
        if (first.size() < static_cast<std::size_t>(t - 1) && seen < static_cast<u64>(t - 1)) {
            first.push_back(symbol);
        }
        window = ((window << bits) | symbol) & mask;
        ++seen;
        if (seen >= static_cast<u64>(t)) {
            counts.add(window);
        }
    }

    int t;
    int bits;
    u32 mask;
    ByteCounts counts;
    std::size_t gather;        // windows held before they are counted
    std::vector<u32> pending;  // windows not yet counted
    std::vector<u32> first;
    u32 window = 0;
    u64 seen = 0;
};

// Lengths of the gaps between values of U in [0, 1/10).
class Gap : public BatteryTest {
  public:
    Gap(u64, int) : counts(kLongest + 1) {}
    void consume(const double* units, const u32*, std::size_t count) override {
        // Without a branch on the random comparison, which would miss one time in ten.
        std::size_t at = length;
        std::size_t open = started ? 1 : 0;
        u64* table = counts.data();
        for (std::size_t i = 0; i < count; ++i) {
            // Masks, not conditions, which the compiler would make branches again.
            const auto in = static_cast<std::size_t>(units[i] < kWidth);
            table[std::min(at, kLongest)] += in & open;
            open |= in;
            at = (at + 1) & (in - 1);
        }
        length = at;
        started = open != 0;
    }
    Finding finish() override {
        std::vector<double> p(kLongest + 1);
        for (std::size_t r = 0; r < kLongest; ++r) {
            p[r] = kWidth * std::pow(1 - kWidth, static_cast<double>(r));
        }
        p[kLongest] = std::pow(1 - kWidth, static_cast<double>(kLongest));
        return chiSquareTest(counts, p);
    }
    std::string setting() const override { return "gaps 0 to 99 and longer"; }

  private:
    static constexpr double kWidth = 0.1;
    static constexpr std::size_t kLongest = 100;
    std::vector<u64> counts;
    bool started = false;
    std::size_t length = 0;
};

// Distinct symbols among hands of 5 successive top-3-bit symbols.
class Poker : public BatteryTest {
  public:
    Poker(u64, int wordBits) : bits(std::min(3, wordBits)), counts(kHand + 1) {}
    void consume(const double*, const u32* words, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) {
            seen |= 1u << topOf(words[i], bits);
            if (++held == kHand) {
                ++counts[static_cast<std::size_t>(onesOf(seen))];
                seen = 0;
                held = 0;
            }
        }
    }
    Finding finish() override {
        // d (d-1) ... (d-r+1) S(5, r) / d^5 for r distinct of d symbols.
        const int d = 1 << bits;
        std::vector<double> p(kHand + 1, 0);
        double falling = 1;
        for (int r = 1; r <= std::min(d, static_cast<int>(kHand)); ++r) {
            falling *= d - (r - 1);
            p[static_cast<std::size_t>(r)] = falling * stirling2(static_cast<int>(kHand), r) /
                                             std::pow(static_cast<double>(d), kHand);
        }
        return chiSquareTest(counts, p);
    }
    std::string setting() const override {
        return "hands of 5, " + std::to_string(1 << bits) + " symbols";
    }

  private:
    static constexpr std::size_t kHand = 5;
    int bits;  // 3, fewer where the source has fewer exact bits
    std::vector<u64> counts;
    unsigned seen = 0;
    std::size_t held = 0;
};

// Lengths of the segments that collect all d = 8 top-3-bit symbols (fewer where the source
// has fewer exact bits).
class Coupon : public BatteryTest {
  public:
    Coupon(u64, int wordBits) : bits(std::min(3, wordBits)), counts(kLongest + 1) {}
    void consume(const double*, const u32* words, std::size_t count) override {
        const unsigned all = (1u << (1 << bits)) - 1;
        for (std::size_t i = 0; i < count; ++i) {
            seen |= 1u << topOf(words[i], bits);
            ++length;
            if (seen == all) {
                ++counts[std::min(length, kLongest)];
                seen = 0;
                length = 0;
            }
        }
    }
    Finding finish() override {
        // The law of the number of distinct symbols after each draw.
        const int d = 1 << bits;
        std::vector<double> p(kLongest + 1, 0);
        std::array<double, 9> distinct{};
        distinct[0] = 1;
        double done = 0;
        for (std::size_t r = 1; r < kLongest; ++r) {
            std::array<double, 9> next{};
            for (int j = 0; j < d; ++j) {
                const double share = distinct[static_cast<std::size_t>(j)];
                next[static_cast<std::size_t>(j)] += share * j / d;
                next[static_cast<std::size_t>(j) + 1] += share * (d - j) / d;
            }
            p[r] = next[static_cast<std::size_t>(d)];
            done += p[r];
            next[static_cast<std::size_t>(d)] = 0;
            distinct = next;
        }
        p[kLongest] = 1 - done;
        return chiSquareTest(counts, p);
    }
    std::string setting() const override {
        return std::to_string(1 << bits) + " symbols, lengths up to 79 and longer";
    }

  private:
    static constexpr std::size_t kLongest = 80;
    int bits;
    std::vector<u64> counts;
    unsigned seen = 0;
    std::size_t length = 0;
};

// The order of t successive values of U in non-overlapping groups.
class Permutations : public BatteryTest {
  public:
    Permutations(u64 values, int) {
        // The largest t of 3 to 5 that expects 5 groups of each order.
        while (t > 3 && values / static_cast<u64>(t) < 5 * factorial(t)) {
            --t;
        }
        counts.assign(static_cast<std::size_t>(factorial(t)), 0);
    }
    void consume(const double* units, const u32*, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) {
            group[held++] = units[i];
            if (held == static_cast<std::size_t>(t)) {
                ++counts[lehmerCode()];
                held = 0;
            }
        }
    }
    Finding finish() override { return chiSquareTest(counts, uniformProbabilities(counts.size())); }
    std::string setting() const override { return "groups of " + std::to_string(t); }

  private:
    static u64 factorial(int n) { return n <= 1 ? 1 : static_cast<u64>(n) * factorial(n - 1); }
    // The rank of the group's order among the t! orders; ties count in order of position.
    std::size_t lehmerCode() const {
        std::size_t code = 0;
        for (int i = 0; i < t; ++i) {
            std::size_t smaller = 0;
            for (int j = i + 1; j < t; ++j) {
                smaller += group[static_cast<std::size_t>(j)] < group[static_cast<std::size_t>(i)];
            }
            code = code * static_cast<std::size_t>(t - i) + smaller;
        }
        return code;
    }

    int t = 5;
    std::vector<u64> counts;
    std::array<double, 5> group{};
    std::size_t held = 0;
};

// Lengths of ascending runs of U, the value that ends a run thrown away so that the lengths
// are independent: P(r) = 1/r! - 1/(r+1)!.
class RunsUp : public BatteryTest {
  public:
    RunsUp(u64, int) : counts(kLongest + 1) {}
    void consume(const double* units, const u32*, std::size_t count) override {
        // Without a branch on the random comparison: a value that starts a run or goes on
        // with it is the next one's last, and the one that ends a run is not read again.
        std::size_t at = length;
        double before = last;
        u64* table = counts.data();
        for (std::size_t i = 0; i < count; ++i) {
            const double u = units[i];
            // Masks, not conditions, which the compiler would make branches again.
            const std::size_t ends =
                static_cast<std::size_t>(at != 0) & static_cast<std::size_t>(!(u > before));
            table[std::min(at, kLongest)] += ends;
            at = (at + 1) & (ends - 1);
            before = u;
        }
        length = at;
        last = before;
    }
    Finding finish() override {
        std::vector<double> p(kLongest + 1, 0);
        double factorial = 1;  // r!
        for (std::size_t r = 1; r < kLongest; ++r) {
            factorial *= static_cast<double>(r);
            p[r] = 1 / factorial - 1 / (factorial * static_cast<double>(r + 1));
        }
        p[kLongest] = 1 / (factorial * static_cast<double>(kLongest));
        return chiSquareTest(counts, p);
    }
    std::string setting() const override { return "lengths 1 to 7 and longer"; }

  private:
    static constexpr std::size_t kLongest = 8;
    std::vector<u64> counts;
    double last = 0;
    std::size_t length = 0;
};

// max(U_1 .. U_8)^8 of non-overlapping groups, uniform under the null.
class MaximumOfT : public BatteryTest {
  public:
    MaximumOfT(u64 values, int)
        : bits(std::clamp(floorLog2(values / kT / 16), 1, 10)), counts(std::size_t{1} << bits) {}
    void consume(const double* units, const u32*, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) {
            largest = std::max(largest, units[i]);
            if (++held == kT) {
                const double v = std::pow(largest, static_cast<double>(kT));
                const double scaled = std::ldexp(v, bits);
                // v lies in [0, 1); a rounding up to 1 joins the last cell.
                ++counts[std::min(static_cast<std::size_t>(scaled), counts.size() - 1)];
                largest = 0;
                held = 0;
            }
        }
    }
    Finding finish() override { return chiSquareTest(counts, uniformProbabilities(counts.size())); }
    std::string setting() const override { return "t 8, cells " + powerText(bits); }

  private:
    static constexpr std::size_t kT = 8;
    int bits;
    std::vector<u64> counts;
    double largest = 0;
    std::size_t held = 0;
};

// log2 of the points a sample of t-tuples holds: the step's values in at least
// kLeastSamples samples, so that the points a test grows with the step as the rules of
// failure count them, up to 2^kMostLogPoints points; larger steps take more samples, up to
// kMostSamples, and leave the rest of their values.
constexpr u64 kLeastSamples = 4;
constexpr u64 kMostSamples = 32;
constexpr int kMostLogPoints = 22;
int samplePoints(u64 values, int t) {
    return std::clamp(floorLog2(values / (kLeastSamples * static_cast<u64>(t))), 2, kMostLogPoints);
}

// Sorts a[0, n) by insertion: cheap where every value is near its place.
void insertionSort(u64* a, std::size_t n) {
    for (std::size_t i = 1; i < n; ++i) {
        const u64 v = a[i];
        std::size_t j = i;
        for (; j > 0 && a[j - 1] > v; --j) {
            a[j] = a[j - 1];
        }
        a[j] = v;
    }
}

// Moves src[0, n) into dst by their digit (v >> shift) & (buckets - 1), in order within each
// digit; start[b] becomes where digit b's values begin, start[buckets] n.
template <typename Count, std::size_t Most>
void scatterByDigit(const u64* src, u64* dst, std::size_t n, int shift, std::size_t buckets,
                    std::array<Count, Most + 1>& start) {
    std::fill_n(start.begin(), buckets + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        ++start[((src[i] >> shift) & (buckets - 1)) + 1];
    }
    for (std::size_t b = 0; b < buckets; ++b) {
        start[b + 1] += start[b];
    }
    std::array<Count, Most> at;
    std::copy_n(start.begin(), buckets, at.begin());
    for (std::size_t i = 0; i < n; ++i) {
        dst[at[(src[i] >> shift) & (buckets - 1)]++] = src[i];
    }
}

// Sorts src[0, n), n below 2^32, by their bits below 2^bits (those above are equal) into
// dst, with scratch as large (it may be src): the values go by their top digit into about
// one bucket each, a bucket of more than a few is sorted the same way on the bits below,
// and one insertion pass then puts the few in each bucket in order. For the spread values
// here (cell numbers, spacings) a bucket of the caller's fits in the first-level cache, so
// that this costs about two passes in cache.
void sortByDigits(const u64* src, u64* dst, std::size_t n, int bits, u64* scratch) {
    constexpr int kMostDigit = 13;
    constexpr std::size_t kSmall = 32;
    if (n <= kSmall || bits == 0) {
        std::copy_n(src, n, dst);
        insertionSort(dst, n);
        return;
    }
    const int width = std::min({kMostDigit, bits, static_cast<int>(std::bit_width(n))});
    const int shift = bits - width;
    const std::size_t buckets = std::size_t{1} << width;
    // Only the buckets in use are cleared: most calls have a few thousand values.
    std::array<std::uint32_t, (std::size_t{1} << kMostDigit) + 1> start;
    scatterByDigit<std::uint32_t, std::size_t{1} << kMostDigit>(src, dst, n, shift, buckets, start);
    if (shift == 0) {
        return;
    }
    for (std::size_t b = 0; b < buckets; ++b) {
        const std::size_t size = start[b + 1] - start[b];
        if (size > kSmall) {
            // Its values share the digits above, so the bits below order them.
            sortByDigits(dst + start[b], scratch + start[b], size, shift, dst + start[b]);
            std::copy_n(scratch + start[b], size, dst + start[b]);
        }
    }
    insertionSort(dst, n);
}

// Sorts values below 2^bits (the bits past the largest value are not looked at): one pass
// out of cache by the top digit into cache-sized buckets, each then sorted in cache.
void radixSort(std::vector<u64>& values, int bits, std::vector<u64>& scratch) {
    constexpr int kTopDigit = 11;
    u64 largest = 0;
    for (const u64 v : values) {
        largest = std::max(largest, v);
    }
    bits = std::min(bits, static_cast<int>(std::bit_width(largest)));
    const std::size_t n = values.size();
    if (n < 2 || bits == 0) {
        return;
    }
    scratch.resize(n);
    u64* src = values.data();
    u64* dst = scratch.data();
    // Buckets of about sqrt(n) values: 2^11 of 2^11 for the largest samples.
    const int width = std::min({kTopDigit, bits, static_cast<int>(std::bit_width(n)) / 2});
    const int shift = bits - width;
    const std::size_t buckets = std::size_t{1} << width;
    std::array<std::size_t, (std::size_t{1} << kTopDigit) + 1> start;
    scatterByDigit<std::size_t, std::size_t{1} << kTopDigit>(src, dst, n, shift, buckets, start);
    if (shift == 0) {
        values.swap(scratch);
        return;
    }
    for (std::size_t b = 0; b < buckets; ++b) {
        const std::size_t size = start[b + 1] - start[b];
        sortByDigits(dst + start[b], src + start[b], size, shift, dst + start[b]);
    }
}

// Values go by a hash into cache-sized groups, each counted in a small open table: cheaper
// than a sort, since equal values always share a group.
constexpr int kGroupBits = 10;
constexpr std::size_t kGroups = std::size_t{1} << kGroupBits;
// Counts below 2^32: a sample holds at most 2^22 values; one slot more for the starts.
using GroupCounts = std::array<std::uint32_t, kGroups + 1>;
inline u64 groupHash(u64 v) {
    return v * 0x9e3779b97f4a7c15u;
}
inline std::size_t groupOf(u64 v) {
    return static_cast<std::size_t>(groupHash(v) >> (64 - kGroupBits));
}

// The values that equal one before them, as a sort would find them, with counts[g + 1] the
// number of values in group g (counts[0] zero).
u64 repeatsGrouped(const u64* values, std::size_t n, GroupCounts& start, std::vector<u64>& scratch,
                   std::vector<u64>& table) {
    constexpr u64 kEmpty = ~u64{0};  // no cell number or spacing reaches 2^64 - 1
    std::size_t largest = 0;
    for (std::size_t g = 0; g < kGroups; ++g) {
        largest = std::max<std::size_t>(largest, start[g + 1]);
        start[g + 1] += start[g];
    }
    std::array<std::uint32_t, kGroups> at;
    std::copy_n(start.begin(), kGroups, at.begin());
    scratch.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        scratch[at[groupOf(values[i])]++] = values[i];
    }
    // A table four times a group's size, a quarter full: few probes go past the first slot.
    table.resize(std::size_t{1} << std::bit_width(4 * largest));
    u64 repeats = 0;
    for (std::size_t g = 0; g < kGroups; ++g) {
        const std::size_t size = start[g + 1] - start[g];
        if (size < 2) {
            continue;
        }
        const int tableBits = std::bit_width(4 * size - 1);
        const std::size_t mask = (std::size_t{1} << tableBits) - 1;
        std::fill_n(table.begin(), mask + 1, kEmpty);
        for (std::size_t i = start[g]; i < start[g + 1]; ++i) {
            const u64 v = scratch[i];
            // The hash's middle bits: its top ones chose the group.
            std::size_t slot = static_cast<std::size_t>(groupHash(v) >> 20) & mask;
            u64 held = table[slot];
            while (held != kEmpty && held != v) {
                slot = (slot + 1) & mask;
                held = table[slot];
            }
            repeats += held == v;
            table[slot] = v;
        }
    }
    return repeats;
}

// The values that equal one before them, as a sort would find them.
u64 repeatsOf(const std::vector<u64>& values, std::vector<u64>& scratch, std::vector<u64>& table) {
    GroupCounts counts{};
    for (const u64 v : values) {
        ++counts[groupOf(v) + 1];
    }
    return repeatsGrouped(values.data(), values.size(), counts, scratch, table);
}

// Sorts values below 2^bits as radixSort does, then puts the spacings between neighbours
// in place of all but the last, which is dropped, and returns how many spacings equal one
// before them; spread is the values' bits or'ed together. Each bucket's spacings are taken
// and counted by group while it is in cache.
u64 repeatedSpacings(std::vector<u64>& values, int bits, u64 spread, std::vector<u64>& scratch,
                     std::vector<u64>& table) {
    constexpr int kTopDigit = 11;
    bits = std::min(bits, static_cast<int>(std::bit_width(spread)));
    const std::size_t n = values.size();
    const int width = std::min({kTopDigit, bits, static_cast<int>(std::bit_width(n)) / 2});
    const int shift = bits - width;
    GroupCounts counts{};
    if (n < 2 || bits == 0 || shift == 0) {
        radixSort(values, bits, scratch);
        for (std::size_t i = 0; i + 1 < values.size(); ++i) {
            values[i] = values[i + 1] - values[i];
            ++counts[groupOf(values[i]) + 1];
        }
        if (!values.empty()) {
            values.pop_back();
        }
        return repeatsGrouped(values.data(), values.size(), counts, scratch, table);
    }
    // The top pass of radixSort; its buckets then sorted back into values.
    scratch.resize(n);
    u64* src = values.data();
    u64* dst = scratch.data();
    const std::size_t buckets = std::size_t{1} << width;
    std::array<std::size_t, (std::size_t{1} << kTopDigit) + 1> start;
    scatterByDigit<std::size_t, std::size_t{1} << kTopDigit>(src, dst, n, shift, buckets, start);
    // The last value of the buckets so far, whose spacing waits for the next bucket's first.
    std::size_t lastAt = 0;
    u64 last = 0;
    bool any = false;
    for (std::size_t b = 0; b < buckets; ++b) {
        const std::size_t s = start[b];
        const std::size_t size = start[b + 1] - s;
        if (size == 0) {
            continue;
        }
        sortByDigits(dst + s, src + s, size, shift, dst + s);
        if (any) {
            src[lastAt] = src[s] - last;
            ++counts[groupOf(src[lastAt]) + 1];
        }
        for (std::size_t i = s; i + 1 < s + size; ++i) {
            src[i] = src[i + 1] - src[i];
            ++counts[groupOf(src[i]) + 1];
        }
        lastAt = s + size - 1;
        last = src[lastAt];
        any = true;
    }
    values.pop_back();
    return repeatsGrouped(values.data(), values.size(), counts, scratch, table);
}

// Which bits of each word a cell coordinate takes.
enum class Window { Top, Lowest };

// Samples of n points of t successive words' bits (the top ones, or the lowest exact ones);
// each point its cell number.
class CellSamples : public BatteryTest {
  protected:
    CellSamples(u64 values, int t, int bits, int skip, u64 n)
        : t(t),
          bits(bits),
          skip(skip),
          n(n),
          most(std::clamp<u64>(values / (n * static_cast<u64>(t)), 1, kMostSamples)) {}
    void consume(const double*, const u32* words, std::size_t count) override {
        // Written by index, not pushed: a sample may leave the vector shorter or swapped.
        const int drop = 32 - bits;
        std::size_t i = 0;
        while (i < count && samples < most) {
            if (cells.size() != n) {
                cells.resize(n);
            }
            u64* out = cells.data();
            const auto take = [&](u32 word) {
                cell = (cell << bits) | (static_cast<u32>(word << skip) >> drop);
                if (++held == t) {
                    out[filled++] = cell;
                    spread |= cell;
                    cell = 0;
                    held = 0;
                }
            };
            // A tuple split by the block's end first, then whole tuples straight from the
            // words, then the start of the next.
            for (; i < count && filled < n && held != 0; ++i) {
                take(words[i]);
            }
            const std::size_t tuples =
                std::min<u64>((count - i) / static_cast<std::size_t>(t), n - filled);
            spread |= packTuples(words + i, tuples, out + filled);
            i += tuples * static_cast<std::size_t>(t);
            filled += tuples;
            for (; i < count && filled < n; ++i) {
                take(words[i]);
            }
            if (filled == n) {
                sample(cells, spread);
                ++samples;
                filled = 0;
                spread = 0;
            }
        }
    }
    // One full sample of n cell numbers, in any order afterwards, and their bits or'ed.
    virtual void sample(std::vector<u64>& points, u64 spread) = 0;
    // The cells of tuples whole t-tuples of words, with t fixed at compile time so that
    // each tuple is one straight run of shifts; their bits or'ed.
    template <int T>
    u64 packFixed(const u32* words, std::size_t tuples, u64* out) const {
        const int drop = 32 - bits;
        u64 all = 0;
        for (std::size_t j = 0; j < tuples; ++j) {
            u64 c = 0;
            for (int k = 0; k < T; ++k) {
                c = (c << bits) | (static_cast<u32>(words[k] << skip) >> drop);
            }
            out[j] = c;
            all |= c;
            words += T;
        }
        return all;
    }
    u64 packTuples(const u32* words, std::size_t tuples, u64* out) const {
        using Pack = u64 (CellSamples::*)(const u32*, std::size_t, u64*) const;
        constexpr Pack kPacks[] = {&CellSamples::packFixed<2>, &CellSamples::packFixed<3>,
                                   &CellSamples::packFixed<4>, &CellSamples::packFixed<5>,
                                   &CellSamples::packFixed<6>, &CellSamples::packFixed<7>,
                                   &CellSamples::packFixed<8>};
        // t is 2 to 8: the battery makes no other tuples.
        return (this->*kPacks[t - 2])(words, tuples, out);
    }
    std::uint64_t pointsPerTest() const override { return n; }
    std::string windowText() const {
        return skip == 0 ? std::to_string(bits) + " top bits"
                         : "bits " + std::to_string(skip + 1) + " to " +
                               std::to_string(skip + bits) + " from the top";
    }

    int t;
    int bits;
    int skip;  // bits of each word above the window
    u64 n;
    u64 most;  // samples
    u64 samples = 0;

  private:
    std::vector<u64> cells;
    std::size_t filled = 0;  // cells of the sample so far
    u64 spread = 0;          // their bits or'ed
    u64 cell = 0;
    int held = 0;
};

// Knuth's collision test: n points in k = 2^(2b) cells, k much above n; the collisions of all
// samples are Poisson.
class Collisions : public CellSamples {
  public:
    static std::unique_ptr<BatteryTest> make(u64 values, int wordBits) {
        int logN = samplePoints(values, 2);
        // k = n^2: a mean of one half a sample.
        const int bits = std::max(1, std::min(wordBits, logN));
        while (logN > 2 && 2 * logN - 1 - 2 * bits > 2) {
            --logN;
        }
        return std::unique_ptr<BatteryTest>(new Collisions(values, bits, u64{1} << logN));
    }
    Finding finish() override {
        const long double k = std::ldexp(1.0L, 2 * bits);
        const auto points = static_cast<long double>(n);
        // n - k + k (1 - 1/k)^n collisions expected in one sample.
        const long double mean = points + k * std::expm1(points * std::log1p(-1 / k));
        return poissonFinding(collisions, static_cast<double>(mean) * static_cast<double>(samples));
    }
    std::string setting() const override {
        return std::to_string(n) + " points a test, " + std::to_string(samples) + " tests, cells " +
               powerText(2 * bits);
    }

  private:
    Collisions(u64 values, int bits, u64 n) : CellSamples(values, 2, bits, 0, n) {}
    // A point in a cell taken before is a collision: the count a sort would give, by hash.
    void sample(std::vector<u64>& points, u64) override {
        collisions += repeatsOf(points, scratch, table);
    }
    u64 collisions = 0;
    std::vector<u64> scratch;
    std::vector<u64> table;
};

// Marsaglia's birthday spacings in t dimensions: n points in k = 2^(t b) cells, the
// spacings between sorted cell numbers sorted again; equal neighbours among them are
// Poisson with mean n^3 / (4k) a sample.
class BirthdaySpacings : public CellSamples {
  public:
    static std::unique_ptr<BatteryTest> make(u64 values, int wordBits, int t, Window window) {
        int logN = samplePoints(values, t);
        int bits = std::min({wordBits, (3 * logN - 2) / t, 63 / t});
        bits = std::max(bits, 1);
        // Where the resolution limits the cells, fewer points keep the mean small.
        while (logN > 2 && 3 * logN - 2 - t * bits > 2) {
            --logN;
        }
        const int skip = window == Window::Top ? 0 : 32 - bits - (32 - wordBits);
        return std::unique_ptr<BatteryTest>(
            new BirthdaySpacings(values, t, bits, skip, u64{1} << logN));
    }
    Finding finish() override {
        const double mean = std::ldexp(std::pow(static_cast<double>(n), 3) / 4, -t * bits);
        return poissonFinding(repeats, mean * static_cast<double>(samples));
    }
    std::string setting() const override {
        return std::to_string(n) + " points a test, " + std::to_string(samples) + " tests, " +
               std::to_string(t) + " x " + windowText();
    }

  private:
    BirthdaySpacings(u64 values, int t, int bits, int skip, u64 n)
        : CellSamples(values, t, bits, skip, n) {}
    void sample(std::vector<u64>& points, u64 spread) override {
        repeats += repeatedSpacings(points, t * bits, spread, scratch, table);
    }
    u64 repeats = 0;
    std::vector<u64> scratch;
    std::vector<u64> table;
};

// The closest pair of n points (U, U') on the unit torus: n(n-1)/2 pi D^2 is about a unit
// exponential in each sample, so their sum over the samples is gamma.
class ClosePairs : public BatteryTest {
  public:
    ClosePairs(u64 values, int) {
        const int logN = std::clamp(floorLog2(values) / 2 + 3, 4, 16);
        n = std::min(u64{1} << logN, std::bit_floor(std::max<u64>(values / 2, 16)));
        side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(n))));
        points.reserve(2 * n);
    }
    void consume(const double* units, const u32*, std::size_t count) override {
        for (std::size_t i = 0; i < count && samples < kMostSamples; ++i) {
            points.push_back(units[i]);
            if (points.size() == 2 * n) {
                const double d = closest();
                sum += static_cast<double>(n) * static_cast<double>(n - 1) / 2 * std::numbers::pi *
                       d * d;
                ++samples;
                points.clear();
            }
        }
    }
    Finding finish() override {
        return samples == 0 ? Finding{} : gammaFinding(sum, static_cast<double>(samples));
    }
    std::string setting() const override {
        return std::to_string(n) + " points a test, " + std::to_string(samples) + " tests";
    }
    std::uint64_t pointsPerTest() const override { return n; }

  private:
    std::size_t cellOf(double u) const {
        return std::min(static_cast<std::size_t>(u * static_cast<double>(side)), side - 1);
    }
    static double torusGap(double a, double b) {
        const double d = std::fabs(a - b);
        return std::min(d, 1 - d);
    }
    // The least distance between two points; at least one grid cell's width when no two
    // points share a cell or neighbouring cells. The points are copied in cell order, so
    // that a cell's neighbours are read from consecutive memory.
    double closest() {
        const std::size_t cellCount = side * side;
        start.assign(cellCount + 1, 0);
        cellAt.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            cellAt[i] = cellOf(points[2 * i]) * side + cellOf(points[2 * i + 1]);
            ++start[cellAt[i] + 1];
        }
        for (std::size_t c = 0; c < cellCount; ++c) {
            start[c + 1] += start[c];
        }
        fillAt.assign(start.begin(), start.end() - 1);
        xs.resize(n);
        ys.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = fillAt[cellAt[i]]++;
            xs[at] = points[2 * i];
            ys[at] = points[2 * i + 1];
        }
        const double width = 1.0 / static_cast<double>(side);
        double best2 = width * width;
        // Each pair of neighbouring cells once: a cell with itself and with its four
        // neighbours ahead, (x, y + 1) and (x + 1, y - 1 .. y + 1) on the torus. The three
        // of the next row lie side by side in cell order, so that they are one run of
        // points unless the row wraps; runs instead of cells keep the loops few.
        const auto against = [&](std::size_t i, std::size_t from, std::size_t to) {
            for (std::size_t j = from; j < to; ++j) {
                const double gx = torusGap(xs[i], xs[j]);
                const double gy = torusGap(ys[i], ys[j]);
                best2 = std::min(best2, gx * gx + gy * gy);
            }
        };
        for (std::size_t cx = 0; cx < side; ++cx) {
            const std::size_t row = cx * side;
            const std::size_t next = cx + 1 == side ? 0 : row + side;
            for (std::size_t cy = 0; cy < side; ++cy) {
                const std::size_t first = start[row + cy];
                const std::size_t last = start[row + cy + 1];
                if (first == last) {
                    continue;
                }
                const std::size_t up = cy + 1 == side ? row : row + cy + 1;
                // The runs of the next row: one where it does not wrap, else two.
                std::size_t runs[2][2];
                std::size_t runCount = 1;
                if (cy == 0) {
                    runs[0][0] = start[next];
                    runs[0][1] = start[next + 2];
                    runs[1][0] = start[next + side - 1];
                    runs[1][1] = start[next + side];
                    runCount = 2;
                } else if (cy + 1 == side) {
                    runs[0][0] = start[next + cy - 1];
                    runs[0][1] = start[next + side];
                    runs[1][0] = start[next];
                    runs[1][1] = start[next + 1];
                    runCount = 2;
                } else {
                    runs[0][0] = start[next + cy - 1];
                    runs[0][1] = start[next + cy + 2];
                }
                for (std::size_t i = first; i < last; ++i) {
                    against(i, i + 1, last);
                    against(i, start[up], start[up + 1]);
                    for (std::size_t r = 0; r < runCount; ++r) {
                        against(i, runs[r][0], runs[r][1]);
                    }
                }
            }
        }
        return std::sqrt(best2);
    }

    // Later values of a large step are left: the test's cost stays bounded.
    static constexpr u64 kMostSamples = 64;
    u64 n = 16;
    std::size_t side = 4;
    std::vector<double> points;
    std::vector<std::size_t> start;
    std::vector<std::size_t> fillAt;
    std::vector<std::size_t> cellAt;
    std::vector<double> xs;
    std::vector<double> ys;
    double sum = 0;
    u64 samples = 0;
};

// sum (U_i - 1/2)(U_(i+lag) - 1/2) over m pairs, times 12 / sqrt(m): about standard normal.
class SerialCorrelation : public BatteryTest {
  public:
    SerialCorrelation(u64, int, std::size_t lag) : lag(lag) {}
    void consume(const double* units, const u32*, std::size_t count) override {
        // The first lag values pair with the last ones of the blocks before.
        const std::size_t head = std::min(count, lag);
        for (std::size_t i = 0; i < head; ++i) {
            if (tail.size() + i >= lag) {
                sum += tail[tail.size() + i - lag] * (units[i] - 0.5);
            }
        }
        // Four sums at once: one would wait on each addition.
        double partial[4] = {};
        std::size_t i = lag;
        for (; i + 4 <= count; i += 4) {
            for (std::size_t k = 0; k < 4; ++k) {
                partial[k] += (units[i + k - lag] - 0.5) * (units[i + k] - 0.5);
            }
        }
        for (; i < count; ++i) {
            partial[0] += (units[i - lag] - 0.5) * (units[i] - 0.5);
        }
        sum += (partial[0] + partial[1]) + (partial[2] + partial[3]);
        for (std::size_t k = count - head; k < count; ++k) {
            tail.push_back(units[k] - 0.5);
        }
        if (tail.size() > lag) {
            tail.erase(tail.begin(), tail.end() - static_cast<std::ptrdiff_t>(lag));
        }
        seen += count;
    }
    Finding finish() override {
        const u64 pairs = seen > lag ? seen - lag : 0;
        return pairs == 0 ? Finding{}
                          : normalFinding(12 * sum / std::sqrt(static_cast<double>(pairs)));
    }
    std::string setting() const override { return "lag " + std::to_string(lag); }

  private:
    std::size_t lag;
    std::vector<double> tail;  // the last lag values less 1/2, the newest last
    double sum = 0;
    u64 seen = 0;
};

// The bit-level tests read at most this many values of a step: their cost per value is the
// battery's highest, and the weak bits they look for show within it.
constexpr u64 kBitTestValues = u64{1} << 24;

// Collects the lowest `take` exact bits of each value into a bit stream, most significant
// first.
class LowBits {
  public:
    LowBits(int wordBits, int take) : take(std::min(take, wordBits)), shift(32 - wordBits) {}
    // Appends the value's bits; returns the count held.
    int push(u32 word) {
        const u64 bits = (word >> shift) & ((u64{1} << take) - 1);
        held = (held << take) | bits;
        count += take;
        return count;
    }
    // Removes and returns the first `width` bits (width <= count).
    u64 pop(int width) {
        count -= width;
        const u64 out = held >> count;
        held &= count == 0 ? 0 : (u64{1} << count) - 1;
        return out & (width == 64 ? ~u64{0} : (u64{1} << width) - 1);
    }
    int bitsTaken() const { return take; }
    // The count of bits held, not yet popped.
    int pending() const { return count; }

  private:
    int take;
    int shift;
    u64 held = 0;
    int count = 0;
};

// Ranks over GF(2) of 32 x 32 matrices whose rows are 32 bits of the stream of each value's
// lowest 8 exact bits.
class MatrixRank : public BatteryTest {
  public:
    MatrixRank(u64, int wordBits) : wordBits(wordBits), low(wordBits, 8), counts(kSize + 1) {}
    void consume(const double*, const u32* words, std::size_t count) override {
        count = std::min<u64>(count, kBitTestValues - std::min(seen, kBitTestValues));
        seen += count;
        std::size_t i = 0;
        if (low.bitsTaken() == 8) {
            // Whole rows of four values' bytes while the stream holds no part of a row.
            const int shift = 32 - wordBits;
            for (; low.pending() == 0 && i + 4 <= count; i += 4) {
                const auto byte = [&](std::size_t k) { return words[i + k] >> shift & 0xffu; };
                addRow(byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3));
            }
        }
        for (; i < count; ++i) {
            if (low.push(words[i]) >= 32) {
                addRow(static_cast<u32>(low.pop(32)));
            }
        }
    }
    Finding finish() override {
        return chiSquareTest(counts, binaryRankProbabilities(static_cast<int>(kSize)));
    }
    std::string setting() const override {
        return "32 x 32, lowest " + std::to_string(low.bitsTaken()) +
               " bits of each value, up to 2^24 values";
    }

    static std::size_t rankOf(std::span<const u32> matrix) {
        MatrixRank test(1, 32);
        std::copy_n(matrix.begin(), std::min(matrix.size(), kSize), test.rows.begin());
        return test.rank();
    }

  private:
    void addRow(u32 row) {
        rows[filled++] = row;
        if (filled == kSize) {
            ++counts[rank()];
            filled = 0;
        }
    }
    // Gaussian elimination column by column: a pivot row found for the column clears it
    // from the rows below, a whole row an xor under a mask. A random matrix finds its pivot
    // among the next four rows 15 times in 16, so that search takes no branch.
    std::size_t rank() const {
        std::array<u32, kSize + 3> m{};  // zeros past the last row
        std::copy(rows.begin(), rows.end(), m.begin());
        std::size_t r = 0;
        for (int column = 0; column < 32 && r < kSize; ++column) {
            const unsigned near = (m[r] >> column & 1) | (m[r + 1] >> column & 1) << 1 |
                                  (m[r + 2] >> column & 1) << 2 | (m[r + 3] >> column & 1) << 3;
            std::size_t pivot = r + static_cast<std::size_t>(std::countr_zero(near | 16u));
            while (pivot < kSize && (m[pivot] >> column & 1) == 0) {
                ++pivot;
            }
            if (pivot >= kSize) {
                continue;
            }
            std::swap(m[r], m[pivot]);
            const u32 lead = m[r];
            for (std::size_t k = r + 1; k < kSize; ++k) {
                m[k] ^= lead & (u32{0} - (m[k] >> column & 1));
            }
            ++r;
        }
        return r;
    }

    static constexpr std::size_t kSize = 32;
    int wordBits;
    u64 seen = 0;
    LowBits low;
    std::vector<u64> counts;
    std::array<u32, kSize> rows{};
    std::size_t filled = 0;
};

// The linear complexity (Berlekamp-Massey) of blocks of 512 bits, each bit the lowest exact
// bit of one value; classed as L <= 253, 254 .. 258, >= 259.
class LinearComplexity : public BatteryTest {
  public:
    LinearComplexity(u64, int wordBits) : shift(32 - wordBits), counts(kClasses) {}
    void consume(const double*, const u32* words, std::size_t count) override {
        count = std::min<u64>(count, kBitTestValues - std::min(seen, kBitTestValues));
        seen += count;
        for (std::size_t i = 0; i < count; ++i) {
            // Bit k of block j at position k + 1, lane j.
            const std::size_t k = held % kBits;
            sequence[k + 1] |= u64{(words[i] >> shift) & 1u} << (held / kBits);
            if (++held == kBits * kLanes) {
                classify(kLanes);
            }
        }
    }
    Finding finish() override {
        classify(held / kBits);
        const std::vector<double> law = linearComplexityProbabilities(static_cast<int>(kBits));
        std::vector<double> p(kClasses, 0);
        for (std::size_t l = 0; l < law.size(); ++l) {
            p[classOf(l)] += law[l];
        }
        return chiSquareTest(counts, p);
    }
    std::string setting() const override {
        return "blocks of 512 bits, the lowest exact bit, up to 2^24 values";
    }
    static std::size_t complexityOf(const std::vector<int>& bits) {
        Lanes sequence{};
        const std::size_t length = std::min(bits.size(), kBits);
        for (std::size_t k = 0; k < length; ++k) {
            sequence[k + 1] = bits[k] != 0 ? 1 : 0;
        }
        return complexities(sequence, length)[0];
    }

  private:
    static constexpr std::size_t kBits = 512;
    static constexpr std::size_t kLanes = 64;  // blocks at once, one a bit of each word
    static constexpr std::size_t kClasses = 7;
    // By position 0 .. kBits + 1, a bit a block.
    using Lanes = std::array<u64, kBits + 2>;

    // Berlekamp-Massey on 64 blocks at once, each bit of a word one block's, over their
    // first `length` bits. At step n the connection polynomial C of each block is kept
    // reflected, c_i at position n + 1 - i, so that the discrepancy is the parity of C and
    // the bits at the same positions; moving to n + 1 is then a move of the window into a
    // longer array, not a shift. The polynomial B of a block's last change of complexity, at
    // m, stays where it was then (b_j at m + 1 - j), so C + x^(n-m) B is one xor. The
    // blocks differ only in their masks: which have a discrepancy, which change complexity.
    // Only positions from n + 1 - (the largest complexity) up hold bits.
    static std::array<std::size_t, kLanes> complexities(const Lanes& sequence, std::size_t length) {
        // connection[q] is C at position q + n - kBits, c_0 always at q = kBits + 1; the
        // entries below kBits - n, not yet reached, are zero.
        Lanes connection{};
        Lanes previous{};
        connection[kBits + 1] = ~u64{0};
        previous[0] = ~u64{0};  // B = 1 at m = -1
        std::array<std::size_t, kLanes> complexity{};
        std::size_t largest = 0;
        for (std::size_t n = 0; n < length; ++n) {
            const std::size_t low = n + 1 - largest;
            u64* c = connection.data() + kBits - n;  // c[p]: C at position p
            u64 discrepancy = 0;
            for (std::size_t p = low; p <= n + 1; ++p) {
                discrepancy ^= c[p] & sequence[p];
            }
            u64 change = 0;
            for (u64 lanes = discrepancy; lanes != 0; lanes &= lanes - 1) {
                const auto j = static_cast<std::size_t>(std::countr_zero(lanes));
                if (2 * complexity[j] <= n) {
                    change |= u64{1} << j;
                    complexity[j] = n + 1 - complexity[j];
                    largest = std::max(largest, complexity[j]);
                }
            }
            for (std::size_t p = n + 1 - largest; p <= n + 1; ++p) {
                const u64 old = c[p];
                c[p] = old ^ (previous[p] & discrepancy);
                previous[p] = (old & change) | (previous[p] & ~change);
            }
        }
        return complexity;
    }

    static std::size_t classOf(std::size_t l) {
        return std::clamp<std::size_t>(l, kBits / 2 - 3, kBits / 2 + 3) - (kBits / 2 - 3);
    }
    // The complexities of the first `blocks` pending blocks, counted; all pending cleared.
    void classify(std::size_t blocks) {
        if (blocks > 0) {
            const auto found = complexities(sequence, kBits);
            for (std::size_t j = 0; j < blocks; ++j) {
                ++counts[classOf(found[j])];
            }
        }
        sequence = {};
        held = 0;
    }

    int shift;
    u64 seen = 0;
    std::vector<u64> counts;
    Lanes sequence{};
    std::size_t held = 0;  // bits pending
};

// The Hamming weight of each value's exact bits: binomial(wordBits, 1/2).
class HammingWeight : public BatteryTest {
  public:
    HammingWeight(u64, int wordBits) : wordBits(wordBits), counts(wordBits + 1) {}
    void consume(const double*, const u32* words, std::size_t count) override {
        weights.resize(count);
        weightsOf(words, count, weights.data());
        // Four tables by turns: the weights crowd near the mean, and one table's increments
        // of the same cell would wait on each other.
        std::array<std::array<u64, 33>, 4> by{};
        std::size_t i = 0;
        for (; i + 4 <= count; i += 4) {
            for (std::size_t k = 0; k < 4; ++k) {
                ++by[k][weights[i + k]];
            }
        }
        for (; i < count; ++i) {
            ++by[0][weights[i]];
        }
        for (std::size_t w = 0; w < counts.size(); ++w) {
            counts[w] += by[0][w] + by[1][w] + by[2][w] + by[3][w];
        }
    }
    Finding finish() override {
        std::vector<double> p(counts.size());
        double choose = 1;
        for (int w = 0; w <= wordBits; ++w) {
            p[static_cast<std::size_t>(w)] = std::ldexp(choose, -wordBits);
            choose = choose * (wordBits - w) / (w + 1);
        }
        return chiSquareTest(counts, p);
    }
    std::string setting() const override { return std::to_string(wordBits) + " bits"; }

  private:
    int wordBits;
    std::vector<u64> counts;
    std::vector<std::uint8_t> weights;
};

// P(weight = w) for w = 0 .. bits of bits fair coins.
std::vector<double> binomialHalf(int bits) {
    std::vector<double> p(static_cast<std::size_t>(bits) + 1);
    double choose = 1;
    for (int w = 0; w <= bits; ++w) {
        p[static_cast<std::size_t>(w)] = std::ldexp(choose, -bits);
        choose = choose * (bits - w) / (w + 1);
    }
    return p;
}

// Marsaglia's letters of a weight of `bits` fair bits, m = bits / 2 rounded down: at most
// m - 2, m - 1, m, m + 1, at least m + 2 (for a byte 0-2, 3, 4, 5, 6-8, of chances 37, 56,
// 70, 56, 37 in 256).
struct WeightLetters {
    static constexpr int kLetters = 5;
    std::array<std::uint8_t, 33> letterOf{};
    std::array<double, kLetters> p{};
    explicit WeightLetters(int bits) {
        const std::vector<double> law = binomialHalf(bits);
        const int m = bits / 2;
        for (int w = 0; w <= bits; ++w) {
            const int letter = std::clamp(w - m + 2, 0, kLetters - 1);
            letterOf[static_cast<std::size_t>(w)] = static_cast<std::uint8_t>(letter);
            p[static_cast<std::size_t>(letter)] += law[static_cast<std::size_t>(w)];
        }
    }
};

// Marsaglia's count-the-1s: the letters of the weights of successive bytes (or words) in
// overlapping t-letter words, taken cyclically; Q_t - Q_(t-1) of Pearson's statistics with
// the letters' unequal chances is chi-square with 5^t - 5^(t-1) degrees of freedom
// (Marsaglia, DIEHARD's count-the-1s; the overlapping law as for Good's serial test). t is
// 5 where the step has 64 letters a cell, fewer for the early steps: the rarest cell, of
// chance (37/256)^5, then expects 13, and the statistic's tail stays chi-square.
class CountTheOnes : public BatteryTest {
  public:
    CountTheOnes(u64 values, int wordBits, int unitBits)
        : unitBits(unitBits > 0 ? std::min(unitBits, wordBits) : wordBits),
          units(std::max(1, wordBits / this->unitBits)),
          shift(32 - wordBits),
          letters(this->unitBits) {
        for (std::size_t unit = 0; unit < unitLetter.size(); ++unit) {
            unitLetter[unit] =
                letters.letterOf[static_cast<std::size_t>(onesOf(static_cast<u32>(unit)))];
        }
        const u64 count = values * static_cast<u64>(units);
        t = 2;
        for (u64 cells = 125; t < 5 && 64 * cells <= count; cells *= 5) {
            ++t;
        }
        // Three bits a letter, so that the window moves by a shift and a mask.
        cells = std::size_t{1} << (kLetterBits * t);
        counts.assign(cells, 0);
    }
    void consume(const double*, const u32* words, std::size_t count) override {
        const u32 mask = unitBits >= 32 ? ~u32{0} : (u32{1} << unitBits) - 1;
        const auto letterOf = [&](u32 unit) {
            return unitBits <= 8 ? unitLetter[unit]
                                 : letters.letterOf[static_cast<std::size_t>(onesOf(unit))];
        };
        // The word's exact bits, their most significant unit first.
        std::size_t i = 0;
        for (; i < count && seen < static_cast<u64>(t - 1); ++i) {
            const u32 exact = words[i] >> shift;
            for (int j = units - 1; j >= 0; --j) {
                push(letterOf((exact >> (j * unitBits)) & mask));
            }
        }
        // Past the first letters every one is counted.
        switch (units) {
            case 4:
                countWords<4>(words + i, count - i, letterOf);
                break;
            case 3:
                countWords<3>(words + i, count - i, letterOf);
                break;
            case 2:
                countWords<2>(words + i, count - i, letterOf);
                break;
            default:
                countWords<1>(words + i, count - i, letterOf);
                break;
        }
        seen += static_cast<u64>(count - i) * static_cast<u64>(units);
    }
    Finding finish() override {
        for (const std::uint8_t letter : first) {
            push(letter);
        }
        const u64 n = seen - first.size();
        if (n == 0) {
            return {};
        }
        const std::size_t fewer = cells >> kLetterBits;
        std::vector<u64> shorter(fewer, 0);
        for (std::size_t cell = 0; cell < cells; ++cell) {
            shorter[cell >> kLetterBits] += counts[cell];
        }
        const double total = static_cast<double>(n);
        const auto pearson = [&](const std::vector<u64>& observed, int length) {
            double q = 0;
            for (std::size_t cell = 0; cell < observed.size(); ++cell) {
                double chance = 1;
                std::size_t rest = cell;
                for (int i = 0; i < length; ++i) {
                    const std::size_t letter = rest & ((1u << kLetterBits) - 1);
                    chance *= letter < WeightLetters::kLetters ? letters.p[letter] : 0;
                    rest >>= kLetterBits;
                }
                // Words with a letter no weight gives (of fewer than 4 bits) never occur.
                if (chance > 0) {
                    const double expected = total * chance;
                    const double difference = static_cast<double>(observed[cell]) - expected;
                    q += difference * difference / expected;
                }
            }
            return q;
        };
        double alphabet = 0;
        for (const double chance : letters.p) {
            alphabet += chance > 0;
        }
        return chiSquareFinding(pearson(counts, t) - pearson(shorter, t - 1),
                                std::pow(alphabet, t) - std::pow(alphabet, t - 1));
    }
    std::string setting() const override {
        return std::to_string(t) + "-letter words, " + std::to_string(units) + " " +
               (units == 1 ? "weight" : "weights") + " of " + std::to_string(unitBits) +
               " bits a value";
    }

  private:
    // The windows of n words of perWord units each (bytes where more than one): a word's
    // letters join the window at once and each of its windows is read off them, so that
    // they do not wait on each other.
    template <int perWord, typename LetterOf>
    void countWords(const u32* words, std::size_t n, const LetterOf& letterOf) {
        const std::size_t all = cells - 1;
        const u32 mask = unitBits >= 32 ? ~u32{0} : (u32{1} << unitBits) - 1;
        u64 w = window;
        for (std::size_t k = 0; k < n; ++k) {
            const u32 exact = words[k] >> shift;
            u64 joined = 0;
            for (int j = perWord - 1; j >= 0; --j) {
                const u32 unit = perWord == 1 ? exact & mask : exact >> (8 * j) & 0xff;
                joined = joined << kLetterBits | letterOf(unit);
            }
            w = w << (kLetterBits * perWord) | joined;
            for (int j = perWord - 1; j >= 0; --j) {
                ++counts[static_cast<std::size_t>(w >> (kLetterBits * j)) & all];
            }
        }
        window = static_cast<std::size_t>(w) & all;
    }
    void push(std::uint8_t letter) {
        if (seen < static_cast<u64>(t - 1)) {
            first.push_back(letter);
        }
        window = ((window << kLetterBits) | letter) & (cells - 1);
        ++seen;
        if (seen >= static_cast<u64>(t)) {
            ++counts[window];
        }
    }

    static constexpr int kLetterBits = 3;
    int unitBits;
    int units;  // units a word
    int shift;
    WeightLetters letters;
    std::array<std::uint8_t, 256> unitLetter{};  // by a unit of up to 8 bits
    int t = 5;
    std::size_t cells = 0;
    std::vector<u64> counts;
    std::vector<std::uint8_t> first;
    std::size_t window = 0;
    u64 seen = 0;
};

// The correlations of the weights of words lags 1 to 8 apart (L'Ecuyer and Simard's
// Hamming correlation, TestU01's sstring_HammingCorr, at each lag): each sum of products
// over sqrt(pairs) times bits is about standard normal, and the sum of their squares is
// chi-square with 8 degrees of freedom.
class HammingCorrelation : public BatteryTest {
  public:
    HammingCorrelation(u64, int wordBits) : bits(wordBits) {}
    void consume(const double*, const u32* words, std::size_t count) override {
        // The weights after the last kLags of the blocks before, so that each lag's products
        // are one pass over an array.
        // Weights of 16 bits and sums of 32 a piece (products up to 32^2, 2^20 of them)
        // let the products go several to an instruction.
        constexpr std::size_t kPiece = std::size_t{1} << 20;
        for (std::size_t from = 0; from < count; from += kPiece) {
            const std::size_t n = std::min(kPiece, count - from);
            weights.resize(kLags + n);
            std::copy(recent.begin(), recent.end(), weights.begin());
            ones.resize(n);
            weightsOf(words + from, n, ones.data());
            // Centred and doubled: 2w - bits, of variance bits.
            for (std::size_t i = 0; i < n; ++i) {
                weights[kLags + i] = static_cast<std::int16_t>(2 * ones[i] - bits);
            }
            for (std::size_t lag = 1; lag <= kLags; ++lag) {
                std::int32_t sum = 0;
                for (std::size_t i = kLags; i < kLags + n; ++i) {
                    sum += weights[i] * weights[i - lag];
                }
                sums[lag - 1] += sum;
            }
            std::copy(weights.end() - kLags, weights.end(), recent.begin());
        }
        seen += count;
    }
    Finding finish() override {
        double statistic = 0;
        for (std::size_t lag = 1; lag <= kLags; ++lag) {
            if (seen <= lag) {
                return {};
            }
            const double pairs = static_cast<double>(seen - lag);
            const double z = static_cast<double>(sums[lag - 1]) / (bits * std::sqrt(pairs));
            statistic += z * z;
        }
        return chiSquareFinding(statistic, kLags);
    }
    std::string setting() const override {
        return "lags 1 to " + std::to_string(kLags) + ", " + std::to_string(bits) + " bits";
    }

  private:
    static constexpr std::size_t kLags = 8;
    int bits;
    // The last kLags weights, the newest last; the first lags pair with zeros, which add
    // nothing.
    std::array<std::int16_t, kLags> recent{};
    std::vector<std::int16_t> weights;
    std::vector<std::uint8_t> ones;
    std::array<std::int64_t, kLags> sums{};
    u64 seen = 0;
};

// Hamming-weight dependency after Blackman and Vigna ("A new test for Hamming-weight
// dependencies", ACM TOMACS 32, 2022): the weight of each word against the classes (below,
// at, above the mean) of the k words before it. Under the null the weight is independent of
// the classes, so each class pattern's sum of centred weights over sqrt(count times bits)
// is about standard normal; the sum of their squares over the patterns seen 16 times or
// more is chi-square with that many degrees of freedom. k grows with the step, up to 6.
class HammingDependency : public BatteryTest {
  public:
    HammingDependency(u64 values, int wordBits) : bits(wordBits) {
        patterns = 3;
        for (k = 1; k < 6 && patterns * 3 * 64 <= values; ++k) {
            patterns *= 3;
        }
        counts.assign(patterns, 0);
        sums.assign(patterns, 0);
        // A pattern's classes two bits each, the newest lowest, and its number in base 3.
        patternOf.resize(std::size_t{1} << (2 * k));
        for (std::size_t code = 0; code < patternOf.size(); ++code) {
            std::size_t number = 0;
            for (int j = k - 1; j >= 0; --j) {
                number = 3 * number + std::min<std::size_t>(code >> (2 * j) & 3, 2);
            }
            patternOf[code] = static_cast<std::uint16_t>(number);
        }
        const int middle = bits / 2;
        for (int w = 0; w <= 32; ++w) {
            classOf[static_cast<std::size_t>(w)] = w < middle ? 0 : w == middle ? 1 : 2;
        }
    }
    void consume(const double*, const u32* words, std::size_t count) override {
        ones.resize(count);
        weightsOf(words, count, ones.data());
        // The classes' code moves by a shift, not by a product and a remainder on the
        // pattern's number, so that a word's pattern hardly waits on the one before.
        const std::size_t all = patternOf.size() - 1;
        std::size_t i = 0;
        for (; i < count && seen < static_cast<u64>(k); ++i, ++seen) {
            code = (code << 2 | classOf[ones[i]]) & all;
        }
        std::size_t c = code;
        for (std::size_t j = i; j < count; ++j) {
            const std::size_t at = patternOf[c];
            ++counts[at];
            sums[at] += 2 * ones[j] - bits;
            c = (c << 2 | classOf[ones[j]]) & all;
        }
        code = c;
        seen += count - i;
    }
    Finding finish() override {
        double statistic = 0;
        double degrees = 0;
        for (std::size_t c = 0; c < patterns; ++c) {
            if (counts[c] >= kLeastCount) {
                const auto s = static_cast<double>(sums[c]);
                statistic += s * s / (static_cast<double>(counts[c]) * bits);
                ++degrees;
            }
        }
        return degrees == 0 ? Finding{} : chiSquareFinding(statistic, degrees);
    }
    std::string setting() const override {
        return std::to_string(k) + " words before, " + std::to_string(patterns) + " patterns";
    }

  private:
    static constexpr u64 kLeastCount = 16;
    int bits;
    int k = 1;
    std::size_t patterns = 3;
    std::vector<u64> counts;
    std::vector<std::int64_t> sums;
    std::vector<std::uint8_t> ones;
    std::array<std::uint8_t, 33> classOf{};  // by weight: below, at, above the mean
    std::vector<std::uint16_t> patternOf;    // by code
    std::size_t code = 0;                    // the last k words' classes
    u64 seen = 0;
};

// Short periods of the lowest bits, as a power-of-two modulus gives them (bit j of the
// state repeats after 2^(j+1) values, and is flipped after 2^j): each of the lowest 8
// exact bits against itself 2^0, 2^1, .. 2^20 values later, the disagreements of each pair
// of bit and lag binomial(pairs, 1/2). The finding is the smallest two-sided p-value of all
// pairs of bit and lag with 64 pairs or more, for that many.
class LowBitPeriods : public BatteryTest {
  public:
    LowBitPeriods(u64, int wordBits)
        : bits(std::min(8, wordBits)), shift(32 - wordBits), ring(kRingWords) {}
    void consume(const double*, const u32* words, std::size_t count) override {
        const u64 read = seen + held;
        count = std::min<u64>(count, kBitTestValues - std::min(read, kBitTestValues));
        const u32 low = (u32{1} << bits) - 1;
        for (std::size_t i = 0; i < count; ++i) {
            pending[held] = static_cast<std::uint8_t>((words[i] >> shift) & low);
            if (++held == kWord) {
                compare(kWord);
            }
        }
    }
    Finding finish() override {
        if (held > 0) {
            compare(held);
        }
        flush();
        double smallest = 1;
        double tried = 0;
        for (int lag = 0; lag <= kMostLag; ++lag) {
            const u64 distance = u64{1} << lag;
            const u64 pairs = seen > distance ? seen - distance : 0;
            if (pairs < 64) {
                continue;
            }
            for (int b = 0; b < bits; ++b) {
                const auto flipped =
                    flips[static_cast<std::size_t>(lag)][static_cast<std::size_t>(b)];
                const double z = (2 * static_cast<double>(flipped) - static_cast<double>(pairs)) /
                                 std::sqrt(static_cast<double>(pairs));
                smallest = std::min(smallest, std::erfc(std::fabs(z) / std::numbers::sqrt2));
                ++tried;
            }
        }
        return tried == 0 ? Finding{} : smallestPFinding(smallest, tried);
    }
    std::string setting() const override {
        return "lowest " + std::to_string(bits) + " bits, lags 2^0 to 2^" +
               std::to_string(kMostLag) + ", up to 2^24 values";
    }

  private:
    static constexpr int kMostLag = 20;
    static constexpr std::size_t kWord = 64;
    // Words of byte sums before they are added up: 31 words of up to 8 a byte fit.
    static constexpr int kMostSummed = 31;
    // Words of 64 values a bit, back to the largest lag and one more.
    static constexpr std::size_t kRingWords = (std::size_t{1} << kMostLag) / kWord * 2;
    using Planes = std::array<u64, 8>;  // bit b of 64 successive values in word b

    // The bits set in each byte of x.
    static u64 onesByByte(u64 x) {
        x = x - ((x >> 1) & 0x5555555555555555u);
        x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
        return (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    }
    // The sums a byte are added up into the flips before any could pass 255.
    void flush() {
        for (std::size_t lag = 0; lag < flips.size(); ++lag) {
            for (std::size_t b = 0; b < 8; ++b) {
                u64 x = byByte[lag][b];
                x = (x & 0x00ff00ff00ff00ffu) + ((x >> 8) & 0x00ff00ff00ff00ffu);
                x += x >> 16;
                x += x >> 32;
                flips[lag][b] += x & 0xffff;
            }
        }
        byByte = {};
        summed = 0;
    }
    // The pending values (valid of them, the rest zero) as bit planes: each value's bits
    // against the same bits 2^lag values before, 64 values at a time.
    void compare(std::size_t valid) {
        std::fill(pending.begin() + static_cast<std::ptrdiff_t>(valid), pending.end(), 0);
        Planes now{};
        for (std::size_t g = 0; g < kWord / 8; ++g) {
            u64 eight = 0;
            for (std::size_t j = 0; j < 8; ++j) {
                eight |= u64{pending[8 * g + j]} << (8 * j);
            }
            // Bit b of each of eight bytes to one byte, value j at bit j.
            for (std::size_t b = 0; b < 8; ++b) {
                const u64 column = (eight >> b) & 0x0101010101010101u;
                now[b] |= (column * 0x0102040810204080u >> 56) << (8 * g);
            }
        }
        const u64 k = words;
        ring[k % kRingWords] = now;
        const Planes& before = k == 0 ? Planes{} : ring[(k - 1) % kRingWords];
        const u64 inWord = valid == kWord ? ~u64{0} : (u64{1} << valid) - 1;
        for (int lag = 0; lag <= kMostLag; ++lag) {
            const u64 distance = u64{1} << lag;
            Planes partner;
            u64 mask = inWord;
            if (distance < kWord) {
                for (std::size_t b = 0; b < 8; ++b) {
                    partner[b] = (now[b] << distance) | (before[b] >> (kWord - distance));
                }
                mask &= k == 0 ? ~u64{0} << distance : ~u64{0};
            } else if (k >= distance / kWord) {
                partner = ring[(k - distance / kWord) % kRingWords];
            } else {
                continue;
            }
            auto& sums = byByte[static_cast<std::size_t>(lag)];
            for (std::size_t b = 0; b < 8; ++b) {
                sums[b] += onesByByte((now[b] ^ partner[b]) & mask);
            }
        }
        if (++summed == kMostSummed) {
            flush();
        }
        seen += valid;
        held = 0;
        ++words;
    }

    int bits;
    int shift;
    std::vector<Planes> ring;  // the last kRingWords words' planes
    std::array<std::uint8_t, kWord> pending{};
    std::size_t held = 0;                                  // values pending
    u64 words = 0;                                         // words of planes compared
    std::array<std::array<u64, 8>, kMostLag + 1> flips{};  // by lag and bit
    // Flips not yet in flips, summed a byte each.
    std::array<std::array<u64, 8>, kMostLag + 1> byByte{};
    int summed = 0;
    u64 seen = 0;
};

template <int unitBits>
std::unique_ptr<BatteryTest> makeCountTheOnes(u64 values, int wordBits) {
    return std::make_unique<CountTheOnes>(values, wordBits, unitBits);
}

template <typename Test>
std::unique_ptr<BatteryTest> make(u64 values, int wordBits) {
    return std::make_unique<Test>(values, wordBits);
}

template <int t, int maxBits>
std::unique_ptr<BatteryTest> makeSerial(u64 values, int wordBits) {
    return std::make_unique<OverlappingSerial>(values, wordBits, t, maxBits);
}

template <int t, Window window = Window::Top>
std::unique_ptr<BatteryTest> makeBirthday(u64 values, int wordBits) {
    return BirthdaySpacings::make(values, wordBits, t, window);
}

template <std::size_t lag>
std::unique_ptr<BatteryTest> makeCorrelation(u64 values, int wordBits) {
    return std::make_unique<SerialCorrelation>(values, wordBits, lag);
}

// L'Ecuyer and Simard (2001), "On the performance of birthday spacings tests with certain
// families of random number generators", Math. Comput. Simulation 55: an LCG fails the
// two-dimensional test once n is about 16 rho^(1/3).
constexpr FailureRule kBirthdayRule{16, 1.0 / 3, "16 rho^(1/3)", "L'Ecuyer and Simard 2001"};
const TestKind kKinds[] = {
    {"equidistribution", "top bits (up to 16)", make<Equidistribution>, {}},
    {"serial-pairs", "overlapping pairs of top bits (up to 9 each)", makeSerial<2, 9>, {}},
    {"serial-triples", "overlapping triples of top bits (up to 7 each)", makeSerial<3, 7>, {}},
    {"gap", "U against [0, 0.1)", make<Gap>, {}},
    {"poker", "top 3 bits (fewer if the source has fewer)", make<Poker>, {}},
    {"coupon", "top 3 bits (fewer if the source has fewer)", make<Coupon>, {}},
    {"permutations", "U", make<Permutations>, {}},
    {"runs-up", "U", make<RunsUp>, {}},
    {"max-of-t", "U", make<MaximumOfT>, {}},
    {"collisions", "pairs of top bits", Collisions::make, {}},
    {"birthday-2", "pairs of top bits", makeBirthday<2>, kBirthdayRule},
    {"birthday-3", "3-tuples of top bits", makeBirthday<3>, {}},
    {"birthday-4", "4-tuples of top bits", makeBirthday<4>, {}},
    {"birthday-5", "5-tuples of top bits", makeBirthday<5>, {}},
    {"birthday-6", "6-tuples of top bits", makeBirthday<6>, {}},
    {"birthday-7", "7-tuples of top bits", makeBirthday<7>, {}},
    {"birthday-8", "8-tuples of top bits", makeBirthday<8>, {}},
    {"birthday-low-2", "pairs of the lowest exact bits", makeBirthday<2, Window::Lowest>, {}},
    {"birthday-low-3", "3-tuples of the lowest exact bits", makeBirthday<3, Window::Lowest>, {}},
    {"birthday-low-4", "4-tuples of the lowest exact bits", makeBirthday<4, Window::Lowest>, {}},
    {"birthday-low-6", "6-tuples of the lowest exact bits", makeBirthday<6, Window::Lowest>, {}},
    {"birthday-low-8", "8-tuples of the lowest exact bits", makeBirthday<8, Window::Lowest>, {}},
    {"close-pairs", "pairs of U", make<ClosePairs>, {}},
    {"correlation-1", "U", makeCorrelation<1>, {}},
    {"correlation-2", "U", makeCorrelation<2>, {}},
    {"correlation-3", "U", makeCorrelation<3>, {}},
    {"correlation-8", "U", makeCorrelation<8>, {}},
    {"matrix-rank", "lowest 8 exact bits", make<MatrixRank>, {}},
    {"linear-complexity", "lowest exact bit", make<LinearComplexity>, {}},
    {"hamming-weight", "all exact bits", make<HammingWeight>, {}},
    {"ones-bytes", "weights of the exact bytes", makeCountTheOnes<8>, {}},
    {"ones-words", "weights of all exact bits", makeCountTheOnes<0>, {}},
    {"hamming-corr", "weights of all exact bits", make<HammingCorrelation>, {}},
    {"hamming-depend", "weights of all exact bits", make<HammingDependency>, {}},
    {"low-bit-periods", "lowest 8 exact bits", make<LowBitPeriods>, {}},
};

}  // namespace

std::span<const TestKind> testKinds() {
    return kKinds;
}

const TestKind* testKindNamed(std::string_view name) {
    for (const TestKind& kind : kKinds) {
        if (kind.name == name) {
            return &kind;
        }
    }
    return nullptr;
}

std::size_t linearComplexityOf(const std::vector<int>& bits) {
    return LinearComplexity::complexityOf(bits);
}

std::size_t binaryRank(std::span<const std::uint32_t> rows) {
    return MatrixRank::rankOf(rows);
}

}  // namespace pellucine
