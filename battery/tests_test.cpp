#include "battery/tests.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "battery/source.h"

using namespace pellucine;

namespace {

// Runs one test over the unit values, the words taken at wordBits.
Finding findingOf(std::string_view name, const std::vector<double>& units, int wordBits = 32) {
    const TestKind* kind = testKindNamed(name);
    EXPECT_NE(kind, nullptr) << name;
    std::vector<std::uint32_t> words;
    for (const double u : units) {
        words.push_back(wordOfUnit(u, wordBits));
    }
    auto test = kind->make(units.size(), wordBits);
    test->consume(units.data(), words.data(), units.size());
    return test->finish();
}

std::vector<double> repeated(std::vector<double> pattern, std::size_t times) {
    std::vector<double> values;
    for (std::size_t i = 0; i < times; ++i) {
        values.insert(values.end(), pattern.begin(), pattern.end());
    }
    return values;
}

std::vector<double> joined(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Where every value falls into one category of probability p, Pearson's statistic over N is
// N (1 - p) / p.
TEST(ClassicalTests, StatisticsOfHandCases) {
    struct Case {
        std::string_view name;
        std::vector<double> units;
        int wordBits;
        double statistic;
        double degrees;
    };
    const Case cases[] = {
        // 128 values: one top bit, 80 against 48 for 64 expected.
        {"equidistribution", joined(repeated({0.25}, 80), repeated({0.75}, 48)), 32, 8, 1},
        // 64 alternating symbols in 2 x 1 bits: pairs 01 and 10 32 times each, cyclically;
        // psi2(2) = 64, psi2(1) = 0.
        {"serial-pairs", repeated({0.25, 0.75}, 32), 32, 64, 2},
        // The same in 3 x 1 bits: triples 010 and 101 32 times each of 8 cells, psi2(3) =
        // 2 * 32^2 * 8 / 64 - 64 = 192, less psi2(2) = 64.
        {"serial-triples", repeated({0.25, 0.75}, 32), 32, 128, 4},
        // 400 hands of five distinct symbols: p = 8*7*6*5*4 / 8^5.
        {"poker", repeated({0.01, 0.13, 0.26, 0.38, 0.51}, 400), 32,
         400 * (1 - 6720.0 / 32768) / (6720.0 / 32768), 3},
        // 300 runs of length 2, each end thrown away: p = 1/2! - 1/3!; lengths 4 and more
        // merge into one.
        {"runs-up", repeated({0.1, 0.2, 0.05}, 300), 32, 600, 3},
        // 30 ascending groups of 3: one order of 6.
        {"permutations", repeated({0.1, 0.2, 0.3}, 30), 32, 150, 5},
        // 40 words of weight 2 in 2 bits: p = 1/4.
        {"hamming-weight", repeated({0.9}, 40), 2, 120, 2},
        // Two exact bits: hands of 5 of 4 symbols, all 4 seen in 4 * 3 * 2 * 1 * S(5, 4) = 240
        // of the 4^5 hands.
        {"poker", repeated({0.1, 0.3, 0.6, 0.8, 0.9}, 100), 2,
         100 * (1 - 240.0 / 1024) / (240.0 / 1024), 2},
        // 1024 words 0x0f0f0f0f: 4096 bytes of weight 4 (chance q = 70/256) in 2-letter words;
        // one cell of chance P holds all n windows, so Q = n (1 - P) / P, and Q2 - Q1 =
        // n (q^-2 - q^-1), with 5^2 - 5 degrees of freedom.
        {"ones-bytes", repeated({0x0f0f0f0f / 0x1p32}, 1024), 32,
         4096 * (std::pow(256.0 / 70, 2) - 256.0 / 70), 20},
        // Two bits a word: the weights 2 and 0 by turns, centred +2 and -2; at each lag l of 8
        // the 64 - l products sum to (-1)^l 4 (64 - l), z^2 = 4 (64 - l), 4 * 476 in all.
        {"hamming-corr", repeated({0.9, 0.1}, 32), 2, 4 * 476, 8},
        // The same words after one word before: after a weight 2, 32 words of -2; after a 0,
        // 31 of +2: 64^2 / (32 * 2) + 62^2 / (31 * 2).
        {"hamming-depend", repeated({0.9, 0.1}, 32), 2, 126, 2},
        // Both bits flip from each value to the next and agree at every even lag: the smallest
        // p of 10 lags 2^0 .. 2^9 and 2 bits is that of 1023 flips in 1023 pairs.
        {"low-bit-periods", repeated({0.9, 0.1}, 512), 2, std::erfc(std::sqrt(1023.0 / 2)), 20},
        // Weights 2 and 0 of two bits are letters 3 and 1 of chances 1/4; a 1024-value step
        // takes 2-letter words, 3^2 - 3 degrees of freedom of the 3 letters there are. By
        // turns, two cells of P = 1/16 hold 512 windows each, and two of 1/4 of the letters:
        // Q2 = 2 * (512 - 64)^2 / 64 + 1024 - 128, Q1 = 2 * (512 - 256)^2 / 256 + 1024 - 512.
        {"ones-words", repeated({0.9, 0.1}, 512), 2,
         (2 * 448.0 * 448 / 64 + 896) - (2 * 256.0 * 256 / 256 + 512), 6},
    };
    for (const Case& c : cases) {
        const Finding f = findingOf(c.name, c.units, c.wordBits);
        EXPECT_NEAR(f.statistic, c.statistic, 1e-9 * c.statistic) << c.name;
        EXPECT_EQ(f.parameter, c.degrees) << c.name;
    }
}

// The tests carry windows, partial words and rows from one block to the next: a finding
// must not depend on where the blocks end.
TEST(ClassicalTests, FindingsDoNotDependOnTheBlocks) {
    IntegerLcg lcg(WideInt(1) << 64, WideInt(6364136223846793005u), WideInt(1442695040888963407u),
                   WideInt(1));
    GeneratorSource source(lcg, std::nullopt);
    const std::size_t n = 20011;
    std::vector<double> units(n);
    std::vector<std::uint32_t> exact(n);
    source.fill(units.data(), exact.data(), n);
    const std::size_t pieces[] = {1, 63, 64, 65, 1000, 7, 4097, 2};
    for (const int wordBits : {32, 5}) {
        std::vector<std::uint32_t> words(n);
        for (std::size_t i = 0; i < n; ++i) {
            words[i] = wordOfUnit(units[i], wordBits);
        }
        for (const TestKind& kind : testKinds()) {
            auto whole = kind.make(n, wordBits);
            whole->consume(units.data(), words.data(), n);
            auto split = kind.make(n, wordBits);
            for (std::size_t at = 0, k = 0; at < n; ++k) {
                const std::size_t size = std::min(pieces[k % std::size(pieces)], n - at);
                split->consume(units.data() + at, words.data() + at, size);
                at += size;
            }
            const Finding a = whole->finish();
            const Finding b = split->finish();
            if (kind.name.starts_with("correlation-")) {
                // A floating sum, added in partial sums a block (the battery's blocks are
                // fixed): the same up to rounding.
                EXPECT_NEAR(a.statistic, b.statistic, 1e-12) << kind.name << " " << wordBits;
                continue;
            }
            EXPECT_EQ(a.statistic, b.statistic) << kind.name << " " << wordBits;
            EXPECT_EQ(a.lower, b.lower) << kind.name << " " << wordBits;
            EXPECT_EQ(a.parameter, b.parameter) << kind.name << " " << wordBits;
            EXPECT_EQ(whole->setting(), split->setting()) << kind.name << " " << wordBits;
        }
    }
}

TEST(ClassicalTests, SerialCorrelationOfAlternatingValues) {
    // 99 products of -1/16: z = 12 * (-99/16) / sqrt(99).
    const Finding f = findingOf("correlation-1", repeated({0.25, 0.75}, 50));
    EXPECT_NEAR(f.statistic, -0.75 * std::sqrt(99.0), 1e-12);
    // At lag 2 the products are 1/16.
    EXPECT_NEAR(findingOf("correlation-2", repeated({0.25, 0.75}, 50)).statistic,
                0.75 * std::sqrt(98.0), 1e-12);
}

// The sort-based tests on cells that pile into one bucket or fall in descending order, at
// 2^18 values: 4 samples of n = 2^15 points, pairs of 21 top bits for the spacings and of 15
// for the collisions. Equal cells are n - 1 collisions and n - 2 repeated spacings a sample;
// cells a constant step apart have equal spacings only where the sort is right.
TEST(ClassicalTests, SortedCellsOfPiledAndDescendingPoints) {
    constexpr std::size_t kPoints = std::size_t{1} << 15;
    constexpr std::size_t kSamples = 4;
    // Pairs (x, y), the one coordinate fixed and the other (n - 1 - j) / n for point j.
    const auto pairs = [](bool descendingX, bool descendingY) {
        std::vector<double> units;
        for (std::size_t s = 0; s < kSamples; ++s) {
            for (std::size_t j = 0; j < kPoints; ++j) {
                const double down = static_cast<double>(kPoints - 1 - j) / kPoints;
                units.push_back(descendingX ? down : 0.5);
                units.push_back(descendingY ? down : 0.25);
            }
        }
        return units;
    };
    struct Case {
        std::string_view name;
        std::vector<double> units;
        double count;
    };
    const double piled = kSamples * (kPoints - 2.0);
    const Case cases[] = {
        {"collisions", pairs(false, false), kSamples * (kPoints - 1.0)},
        {"collisions", pairs(false, true), 0},
        {"birthday-2", pairs(false, false), piled},
        {"birthday-2", pairs(false, true), piled},
        {"birthday-2", pairs(true, false), piled},
        {"birthday-3", std::vector<double>(3 * kPoints * kSamples, 0.5), piled},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findingOf(c.name, c.units).statistic, c.count) << c.name;
    }
}

TEST(ClassicalTests, LinearComplexityByBerlekampMassey) {
    struct Case {
        std::vector<int> bits;
        std::size_t complexity;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, 0},
        {{1, 1, 1, 1, 1}, 1},
        {{1, 0, 1, 0, 1, 0}, 2},
        {{0, 0, 0, 1}, 4},
        // NIST SP 800-22 rev. 1a, section 2.10.8.
        {{1, 1, 0, 1, 0, 1, 1, 1, 1, 0, 0, 0, 1}, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(linearComplexityOf(c.bits), c.complexity);
    }
}

// Over a whole block of 512 bits: k zeros then a one has complexity k + 1, and the output of
// the shift register of the primitive x^31 + x^3 + 1 (s_n = s_(n-28) + s_(n-31)) from any
// nonzero seed has 31.
TEST(ClassicalTests, LinearComplexityOfWholeBlocks) {
    std::vector<int> lfsr(512);
    lfsr[0] = 1;
    lfsr[17] = 1;
    for (std::size_t n = 31; n < lfsr.size(); ++n) {
        lfsr[n] = lfsr[n - 28] ^ lfsr[n - 31];
    }
    struct Case {
        std::vector<int> bits;
        std::size_t complexity;
    };
    std::vector<Case> cases = {{lfsr, 31}};
    for (const std::size_t k : {63, 64, 255, 300, 511}) {
        std::vector<int> bits(k + 1, 0);
        bits[k] = 1;
        cases.push_back({bits, k + 1});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(linearComplexityOf(c.bits), c.complexity);
    }
}

TEST(ClassicalTests, BinaryRanks) {
    std::vector<std::uint32_t> identity(32);
    for (std::size_t i = 0; i < 32; ++i) {
        identity[i] = std::uint32_t{1} << i;
    }
    std::vector<std::uint32_t> lastIsSum = identity;
    lastIsSum[31] = identity[0] ^ identity[5] ^ identity[30];
    struct Case {
        std::vector<std::uint32_t> rows;
        std::size_t rank;
    };
    const Case cases[] = {{identity, 32},
                          {lastIsSum, 31},
                          {std::vector<std::uint32_t>(32, 0xdeadbeef), 1},
                          {std::vector<std::uint32_t>(32, 0), 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(binaryRank(c.rows), c.rank);
    }
}

// The low bit of M = 2^32, A 1664525, C 1013904223 alternates: its linear complexity is 2 and
// every matrix of its lowest 8 bits is one of few.
TEST(ClassicalTests, BitTestsRejectThePowerOfTwoLowBits) {
    IntegerLcg lcg(WideInt(1) << 32, WideInt(1664525), WideInt(1013904223), WideInt(1));
    GeneratorSource source(lcg, std::nullopt);
    const std::size_t n = 1 << 16;
    std::vector<double> units(n);
    std::vector<std::uint32_t> words(n);
    source.fill(units.data(), words.data(), n);
    for (const char* name : {"matrix-rank", "linear-complexity"}) {
        auto test = testKindNamed(name)->make(n, source.wordBits());
        test->consume(units.data(), words.data(), n);
        EXPECT_LT(test->finish().twoSided(), 1e-10) << name;
    }
}

TEST(ValueSources, UniformBitCounts) {
    struct Case {
        WideInt m;
        int maxBits;
        int bits;
    };
    const Case cases[] = {
        {(WideInt(1) << 31) - 1, 64, 30}, {WideInt(3) << 29, 64, 29}, {WideInt(1) << 32, 32, 32},
        {WideInt(1) << 31, 64, 31},       {WideInt(1) << 64, 64, 64}, {WideInt(1) << 100, 32, 32},
        {WideInt(160000000), 64, 19},     {WideInt(2), 64, 1},        {WideInt(1), 64, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(uniformBitCount(c.m, c.maxBits), c.bits) << c.m;
    }
    // 3 * 2^29 in 30 bits: half the values twice as likely as the others.
    EXPECT_NEAR(topBitsBias(WideInt(3) << 29, 30), 1.0 / 6, 1e-15);
    // The count chosen is uniform except where no count is: M 1 and odd M below 500.
    for (const int m : {1, 2, 3, 6, 7, 499, 500, 501, 1024}) {
        const bool uniform = m == 2 || m == 6 || m >= 500;
        EXPECT_EQ(topBitsUniform(WideInt(m), std::max(1, uniformBitCount(WideInt(m)))), uniform)
            << m;
    }
}

// floor(u 2^bits) at the top of the word; 1 itself the top word, NaN and below 0 the word 0.
TEST(ValueSources, WordsOfUnitValues) {
    struct Case {
        double u;
        int bits;
        std::uint32_t word;
    };
    const Case cases[] = {
        {0.5, 1, 0x80000000u},
        {0.5 - 0x1p-54, 1, 0},
        {1 - 0x1p-53, 32, 0xffffffffu},
        {1 - 0x1p-53, 24, 0xffffff00u},
        {0x1p-32, 32, 1},
        {0x1p-32 - 0x1p-85, 32, 0},
        {0x1p-1074, 32, 0},
        {1, 32, 0xffffffffu},
        {1, 3, 0xe0000000u},
        {0.3, 3, 0x40000000u},
        {-0.25, 8, 0},
        {std::nan(""), 8, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wordOfUnit(c.u, c.bits), c.word) << c.u << " at " << c.bits;
    }
}

TEST(ValueSources, GeneratorWordsAreTheExactTopBits) {
    const WideInt moduli[] = {(WideInt(1) << 31) - 1,   WideInt(3) << 29,
                              WideInt(1) << 32,         WideInt(160000000),
                              (WideInt(1) << 53) - 111, (WideInt(1) << 61) - 1,
                              WideInt(1) << 48,         WideInt(1) << 64,
                              WideInt(1) << 54,         WideInt(2),
                              WideInt(1) << 31};
    struct Case {
        WideInt m;
        WideInt a, c, zo;
    };
    std::vector<Case> cases;
    for (const WideInt& m : moduli) {
        cases.push_back({m, WideInt(48271), WideInt(12345), WideInt(7)});
    }
    // States just below 2^64 and 2^54 whose U rounds up to 1 and is taken as the double
    // below, then the states after the wrap to 0.
    cases.push_back({WideInt(1) << 64, WideInt(1), WideInt(1), (WideInt(1) << 64) - 3000});
    cases.push_back({WideInt(1) << 54, WideInt(1), WideInt(1), (WideInt(1) << 54) - 3000});
    for (const Case& c : cases) {
        const WideInt& m = c.m;
        IntegerLcg lcg(m, c.a, c.c, c.zo);
        GeneratorSource source(lcg, std::nullopt);
        const int k = source.wordBits();
        std::vector<double> units(4096);
        std::vector<std::uint32_t> words(4096);
        source.fill(units.data(), words.data(), units.size());
        IntegerLcg again(m, c.a, c.c, c.zo);
        for (std::size_t i = 0; i < units.size(); ++i) {
            const UInt128 z = again.next();
            ASSERT_EQ(units[i], again.unitOf(z)) << m << " " << i;
            ASSERT_EQ(words[i] >> (32 - k), again.topBitsOf(z, k)) << m << " " << i;
        }
    }
}

}  // namespace
