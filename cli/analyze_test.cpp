#include "cli/analyze.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/analyze_theory.h"
#include "cli/pngread_test.h"
#include "engine/randomvariate.h"

namespace {

using u64 = std::uint64_t;

struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

Outcome analyze(const std::vector<std::string>& words) {
    std::vector<const char*> args;
    for (const std::string& word : words) {
        args.push_back(word.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    Outcome outcome;
    outcome.code = analyzeCommand(static_cast<int>(args.size()), args.data(), out, err);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

// The number after "label: " at the start of a line of the report.
std::optional<u64> figure(const std::string& report, const std::string& label) {
    const std::string key = "\n" + label + ": ";
    const std::size_t at = report.find(key);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t start = at + key.size();
    const std::size_t end = report.find_first_not_of("0123456789", start);
    if (end == start) {
        return std::nullopt;
    }
    return std::stoull(report.substr(start, end - start));
}

// Every state remembered with the advance that reached it, until one comes back.
CycleFigures bruteForce(double Zo, double M, double A, double C) {
    RandomVariate generator(Zo, M, A, C);
    std::unordered_map<double, u64> seen;
    double state = Zo;
    u64 advances = 0;
    while (seen.find(state) == seen.end()) {
        seen.emplace(state, advances++);
        state = generator.next();
    }
    return {seen[state], advances - seen[state]};
}

std::string text(double value) {
    std::ostringstream stream;
    stream.precision(17);
    stream << value;
    return stream.str();
}

TEST(Analyze, TailAndCycleMatchBruteForceOnRandomSmallGenerators) {
    std::mt19937_64 random(20240501);
    for (int i = 0; i < 3000; ++i) {
        const u64 m = 1 + random() % 700;
        const u64 a = random() % (2 * m + 1);
        const u64 c = random() % (2 * m + 1);
        // Seeds beyond the states and between them take one advance to become a state.
        double zo = static_cast<double>(random() % (2 * m + 1));
        if (i % 5 == 0) {
            zo += 0.5;
        }
        const CycleFigures expected = bruteForce(zo, m, a, c);
        const Outcome outcome = analyze({"--zo", text(zo), "--m", std::to_string(m), "--a",
                                         std::to_string(a), "--c", std::to_string(c)});
        SCOPED_TRACE(outcome.out);
        ASSERT_EQ(outcome.code, 0);
        ASSERT_NE(outcome.out.find("Method: number theory"), std::string::npos);
        ASSERT_EQ(figure(outcome.out, "Tail"), expected.tail);
        ASSERT_EQ(figure(outcome.out, "Cycle"), expected.length);
    }
}

TEST(SearchCycle, MatchesBruteForceOnFractionalAndNegativeConstants) {
    std::mt19937_64 random(77);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 2000; ++i) {
        double M = std::trunc(unit(random) * 600 - 300);
        if (M == 0) {
            M = 1;
        }
        if (i % 2 == 0) {
            M += std::copysign(unit(random), M);
        }
        const double A = std::trunc((unit(random) * 12 - 6) * 4) / 4;
        const double C = unit(random) * 40 - 20;
        const double Zo = unit(random) * 2 * M - M;
        const RandomVariate generator(Zo, M, A, C);
        ASSERT_EQ(generator.advanceStatus(), AdvanceStatus::Defined);
        const CycleFigures expected = bruteForce(Zo, M, A, C);
        const CycleSearch search = searchCycle(generator, 100000);
        SCOPED_TRACE(text(Zo) + " " + text(M) + " " + text(A) + " " + text(C));
        ASSERT_TRUE(search.found);
        ASSERT_EQ(search.tail, expected.tail);
        ASSERT_EQ(search.length, expected.length);
    }
}

TEST(SearchCycle, StopsAtItsBound) {
    const CycleSearch search = searchCycle(RandomVariate(7, 160000000, 31415821, 1), 5000);
    EXPECT_FALSE(search.found);
    EXPECT_LE(search.advances, 5000u);
}

struct KnownGenerator {
    std::vector<std::string> words;
    u64 tail;
    u64 cycle;
    const char* verdict;
    u64 lines;
};

TEST(Analyze, KnownGenerators) {
    const KnownGenerator table[] = {
        {{}, 7, 2048, "Full period: no; 5 divides M but not A - 1\n", 5},
        // A seed beyond M: its first advance is the stream's second state.
        {{"--zo", "160000007"}, 7, 2048, "Full period: no; 5 divides M but not A - 1\n", 5},
        {{"--m", "160000000", "--a", "31415821", "--c", "1"},
         0,
         160000000,
         "Full period: yes",
         3700},
        {{"--zo", "1", "--m", "2147483647", "--a", "16807", "--c", "0"},
         0,
         2147483646,
         "Full period: no; C = 0 mod M, not coprime to M; 2147483647 divides M but not A - 1\n",
         16807},
        {{"--zo", "1", "--m", "2147483647", "--a", "48271", "--c", "0"},
         0,
         2147483646,
         "Full period: no; C = 0 mod M, not coprime to M; 2147483647 divides M but not A - 1\n",
         47887},
        {{"--zo", "1", "--m", "2147483648", "--a", "65539", "--c", "0"},
         0,
         536870912,
         "Full period: no; C = 0 mod M, not coprime to M; 4 divides M but not A - 1\n",
         65531},
        // The largest modulus whose arithmetic is still exact.
        {{"--m", "9007199254740992", "--a", "1", "--c", "1"},
         0,
         9007199254740992,
         "Full period: yes",
         2},
        {{"--m", "1", "--a", "0", "--c", "0"}, 1, 1, "Full period: yes", 1},
    };
    for (const KnownGenerator& row : table) {
        const Outcome outcome = analyze(row.words);
        SCOPED_TRACE(outcome.out);
        ASSERT_EQ(outcome.code, 0);
        EXPECT_EQ(figure(outcome.out, "Tail"), row.tail);
        EXPECT_EQ(figure(outcome.out, "Cycle"), row.cycle);
        EXPECT_NE(outcome.out.find(row.verdict), std::string::npos);
        EXPECT_EQ(figure(outcome.out, "Spectral figure"), row.lines);
        EXPECT_EQ(outcome.err, "");
    }
}

TEST(Analyze, StartUpConstantsInWords) {
    const Outcome outcome = analyze({});
    EXPECT_NE(outcome.out.find("Generator: Zo 7, M 160000000, A 5, C 3\n"), std::string::npos);
    EXPECT_NE(outcome.out.find("only 2055 of the 160000000 states are ever visited, and a run "
                               "of more than 2048 samples repeats itself."),
              std::string::npos);
    EXPECT_NE(outcome.out.find("Spectral figure: 5 lines, 0.196116 apart\n"), std::string::npos);
    EXPECT_NE(outcome.out.find("(-5, 1) is a shortest vector"), std::string::npos);
}

TEST(Analyze, FallsBackWhereTheNumberTheoryDoesNotApply) {
    struct Row {
        std::vector<std::string> words;
        const char* reason;
        bool verdict;  // the constants still have a full-period verdict
    };
    const Row table[] = {
        {{"--a", "2.5", "--m", "1000"}, "A is not a whole number", false},
        {{"--m", "10.9", "--a", "2", "--zo", "3"}, "M is not a whole number", false},
        {{"--c", "-1", "--m", "1000"}, "C is negative", false},
        {{"--m", "-5", "--a", "3", "--c", "0"}, "M is below 1", false},
        {{"--m", "1000", "--a", "-3", "--c", "1"}, "A is negative", false},
        {{"--m", "2147483648", "--a", "1103515245", "--c", "12345"},
         "M or A*(M - 1) + C exceeds 2^53",
         false},
        {{"--zo", "-3", "--m", "100", "--a", "3", "--c", "1"},
         "the first advance from Zo gives the negative state -8",
         true},
    };
    for (const Row& row : table) {
        const Outcome outcome = analyze(row.words);
        SCOPED_TRACE(outcome.out);
        ASSERT_EQ(outcome.code, 0);
        EXPECT_NE(outcome.out.find("Method: cycle detection (Brent)"), std::string::npos);
        EXPECT_NE(outcome.out.find(std::string("does not apply: ") + row.reason),
                  std::string::npos);
        EXPECT_TRUE(figure(outcome.out, "Cycle").has_value());
        EXPECT_EQ(outcome.out.find("Full period: does not apply") == std::string::npos,
                  row.verdict);
    }
}

TEST(Analyze, SaysWhenTheSearchReachesItsBound) {
    const Outcome outcome = analyze({"--zo", "1", "--m", "9007199254740881", "--a", "3"});
    EXPECT_EQ(outcome.code, 0);
    EXPECT_NE(outcome.out.find("Cycle: unknown\n  The search reached its bound of 10000000 "
                               "advances without finding the cycle."),
              std::string::npos);
}

TEST(Analyze, UsageErrorsAndRefusals) {
    struct Row {
        std::vector<std::string> words;
        int code;
        const char* message;
    };
    const Row table[] = {
        {{"--b", "1"}, 2, "unknown option '--b'"},
        {{"--m"}, 2, "option '--m' needs a value"},
        {{"--m", "5", "--m=6"}, 2, "option '--m' given twice"},
        {{"7"}, 2, "unexpected argument '7'"},
        {{"--m", "0.5"}, 1, "The whole part of 'M' must not be 0.\n"},
        {{"--m", "abc"}, 1, "The whole part of 'M' must not be 0.\n"},
        {{"--a", "1e300"}, 1, "'A', 'C', 'M' and 'Zo' give numbers too large for the generator."},
        {{"--zo", "1e999"}, 1, "'Zo' must be a finite number.\n"},
    };
    for (const Row& row : table) {
        const Outcome outcome = analyze(row.words);
        SCOPED_TRACE(row.message);
        EXPECT_EQ(outcome.code, row.code);
        EXPECT_NE(outcome.err.find(row.message), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find("Try 'pellucine-cli analyze --help'.") != std::string::npos,
                  row.code == 2);
        EXPECT_EQ(outcome.err.rfind("pellucine-cli: ", 0), 0u) << outcome.err;
        EXPECT_EQ(outcome.out, "");
    }
    const Outcome help = analyze({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.find("usage: pellucine-cli analyze"), 0u);
}

TEST(Analyze, FieldTextsFollowTheDialogRules) {
    // An empty text is an empty field; "12.9e1x" reads as 129.
    const Outcome outcome = analyze({"--m", "", "--a=12.9e1x", "--zo", " 3"});
    EXPECT_NE(outcome.out.find("Generator: Zo 3, M 160000000, A 129, C 3\n"), std::string::npos)
        << outcome.out;
}

TEST(Analyze, PictureShowsThePairs) {
    const std::string path =
        (std::filesystem::path(::testing::TempDir()) / "pellucine-analyze.png").string();
    // Z -> Z + 1 mod 10 from 0: the pairs (k/10, (k+1)/10) and (0.9, 0).
    const Outcome outcome =
        analyze({"--zo", "0", "--m", "10", "--a", "1", "--c", "1", "--png", path});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("Picture: " + path + ", 400 x 400 pixels: 10 pairs"),
              std::string::npos);
    const PngPicture picture = readPng(path);
    ASSERT_TRUE(picture.ok);
    ASSERT_EQ(picture.width, 400);
    ASSERT_EQ(picture.height, 400);
    int green = 0;
    for (int row = 0; row < 400; ++row) {
        for (int column = 0; column < 400; ++column) {
            const std::uint32_t pixel = picture.at(column, row);
            green += pixel == 0x00FF00 ? 1 : 0;
            EXPECT_TRUE(pixel == 0 || pixel == 0x00FF00) << column << "," << row;
        }
    }
    EXPECT_EQ(green, 10);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(picture.at(40 * k, 399 - 40 * ((k + 1) % 10)), 0x00FF00u) << k;
    }

    const Outcome failed = analyze({"--png", "/nonexistent-dir/x.png"});
    EXPECT_EQ(failed.code, 1);
    EXPECT_NE(failed.err, "");
}

TEST(Factorize, ProductsOfPrimesInOrder) {
    std::vector<u64> table = {1,
                              2,
                              561,
                              160000000,
                              2147483647,
                              u64{1} << 63,
                              18446744073709551557u,          // largest 64-bit prime
                              18446744030759878681u,          // (2^32 - 5)^2
                              4294967291u * u64{4294967279},  // two 32-bit primes
                              3 * ((u64{1} << 61) - 1),
                              3825123056546413051u};  // strong pseudoprime
    std::mt19937_64 random(5);
    for (int i = 0; i < 300; ++i) {
        table.push_back(random() >> (i % 40));
    }
    for (u64 n : table) {
        const std::vector<PrimePower> factors = factorize(n);
        unsigned __int128 product = 1;
        for (std::size_t i = 0; i < factors.size(); ++i) {
            EXPECT_TRUE(isPrime(factors[i].prime)) << n;
            EXPECT_GE(factors[i].exponent, 1);
            if (i > 0) {
                EXPECT_LT(factors[i - 1].prime, factors[i].prime) << n;
            }
            for (int e = 0; e < factors[i].exponent; ++e) {
                product *= factors[i].prime;
            }
        }
        EXPECT_TRUE(product == n) << n;
    }
}

TEST(IsPrime, AgreesWithTrialDivision) {
    for (u64 n = 0; n < 20000; ++n) {
        bool prime = n >= 2;
        for (u64 d = 2; d * d <= n && prime; ++d) {
            prime = n % d != 0;
        }
        ASSERT_EQ(isPrime(n), prime) << n;
    }
    // Strong pseudoprimes to the first bases.
    for (u64 n : {2047u, 1373653u, 25326001u, 3215031751u}) {
        EXPECT_FALSE(isPrime(n)) << n;
    }
}

// The shortest vectors of {(n1, n2): n1 + a*n2 = 0 mod m} by search, and the fewest lines
// that the pairs of one of them fall on, by counting the distinct values n.(x, y).
struct BruteSpectral {
    u64 normSquared = std::numeric_limits<u64>::max();
    u64 lines = std::numeric_limits<u64>::max();
};

BruteSpectral bruteSpectral(u64 m, u64 a, u64 c) {
    BruteSpectral best;
    const std::int64_t reach = static_cast<std::int64_t>(std::sqrt(2.0 * m)) + 2;
    for (int pass = 0; pass < 2; ++pass) {
        for (std::int64_t n1 = -reach; n1 <= reach; ++n1) {
            for (std::int64_t n2 = 0; n2 <= reach; ++n2) {
                const std::int64_t modulus = static_cast<std::int64_t>(m);
                const std::int64_t residue = (n1 + static_cast<std::int64_t>(a) * n2) % modulus;
                if ((n1 == 0 && n2 == 0) || residue != 0) {
                    continue;
                }
                const u64 norm = static_cast<u64>(n1 * n1 + n2 * n2);
                if (pass == 0) {
                    best.normSquared = std::min(best.normSquared, norm);
                } else if (norm == best.normSquared) {
                    std::vector<std::int64_t> values;
                    for (u64 x = 0; x < m; ++x) {
                        const u64 y = (a * x + c) % m;
                        values.push_back(n1 * static_cast<std::int64_t>(x) +
                                         n2 * static_cast<std::int64_t>(y));
                    }
                    std::sort(values.begin(), values.end());
                    const u64 lines = static_cast<u64>(std::unique(values.begin(), values.end()) -
                                                       values.begin());
                    best.lines = std::min(best.lines, lines);
                }
            }
        }
    }
    return best;
}

TEST(SpectralFigure, MatchesBruteForceOnSmallModuli) {
    std::mt19937_64 random(11);
    for (u64 m = 1; m <= 120; ++m) {
        for (u64 a = 0; a < m; ++a) {
            const u64 c = random() % m;
            const SpectralFigure figure = spectralFigure(m, a, c);
            const BruteSpectral expected = bruteSpectral(m, a, c);
            SCOPED_TRACE("m " + std::to_string(m) + " a " + std::to_string(a) + " c " +
                         std::to_string(c));
            ASSERT_TRUE(figure.normSquared == expected.normSquared);
            ASSERT_EQ(static_cast<u64>(figure.n1 * figure.n1 + figure.n2 * figure.n2),
                      expected.normSquared);
            ASSERT_EQ(figure.lines, expected.lines);
        }
    }
}

TEST(CountLines, CornerShortcutAgreesWithCheckingEveryLine) {
    std::mt19937_64 random(3);
    for (int i = 0; i < 300; ++i) {
        const u64 m = 100000 + random() % 20000000;
        const u64 a = random() % m;
        const u64 c = random() % m;
        const SpectralFigure figure = spectralFigure(m, a, c);
        SCOPED_TRACE("m " + std::to_string(m) + " a " + std::to_string(a));
        ASSERT_EQ(countLines(figure.n1, figure.n2, m, a, c, 0),
                  countLines(figure.n1, figure.n2, m, a, c, std::numeric_limits<u64>::max()));
    }
}

}  // namespace
