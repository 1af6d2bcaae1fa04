#include "cli/analyze.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "theory/cycles.h"
#include "theory/multiplicative.h"
#include "theory/spectral.h"
#include "cli/pngread_test.h"
#include "cli/shell_test.h"
#include "cli/stream.h"
#include "engine/randomvariate.h"
#include "theory/bruteforce_test.h"

using namespace pellucine;

namespace {

using u64 = std::uint64_t;

using Outcome = ShellOutcome;

Outcome analyze(const std::vector<std::string>& words) {
    std::vector<const char*> args;
    for (const std::string& word : words) {
        args.push_back(word.c_str());
    }
    return callCommand(analyzeCommand, args);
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
        // The integer arithmetic, for whole seeds, takes a seed beyond the states mod M.
        const bool whole = i % 5 != 0;
        const CycleFigures expected =
            bruteForceCycle(whole ? std::fmod(zo, static_cast<double>(m)) : zo, m, a, c);
        const Outcome outcome = analyze({"--zo", exactText(zo), "--m", std::to_string(m), "--a",
                                         std::to_string(a), "--c", std::to_string(c)});
        SCOPED_TRACE(outcome.out);
        ASSERT_EQ(outcome.code, 0);
        ASSERT_NE(outcome.out.find("Method: number theory"), std::string::npos);
        ASSERT_EQ(figure(outcome.out, "Tail"), expected.tail);
        ASSERT_EQ(figure(outcome.out, "Cycle"), expected.length);
    }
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
        {{"--zo", "7", "--m", "160000000", "--a", "5", "--c", "3"},
         7,
         2048,
         "Full period: no; 5 divides M but not A - 1\n",
         5},
        // A seed beyond M: its first advance is the stream's second state.
        {{"--zo", "160000007", "--m", "160000000", "--a", "5", "--c", "3", "--arithmetic",
          "dialog"},
         7,
         2048,
         "Full period: no; 5 divides M but not A - 1\n",
         5},
        {{"--m", "160000000", "--a", "31415821", "--c", "1"},
         0,
         160000000,
         "Full period: yes",
         3700},
        {{"--zo", "1", "--m", "2147483647", "--a", "16807", "--c", "0"},
         0,
         2147483646,
         "Full period: does not apply: with C = 0 mod M the state 0 stays 0",
         16807},
        {{"--zo", "1", "--m", "2147483647", "--a", "48271", "--c", "0"},
         0,
         2147483646,
         "Full period: does not apply: with C = 0 mod M the state 0 stays 0",
         47887},
        {{"--zo", "1", "--m", "2147483648", "--a", "65539", "--c", "0"},
         0,
         536870912,
         "Full period: does not apply: with C = 0 mod M the state 0 stays 0",
         // The points' own lattice: odd states alone, M' = 2^30.
         32770},
        // The largest modulus whose arithmetic is still exact.
        {{"--m", "9007199254740992", "--a", "1", "--c", "1"},
         0,
         9007199254740992,
         "Full period: yes",
         2},
        {{"--m", "1", "--a", "0", "--c", "0", "--zo", "0"}, 0, 1, "Full period: yes", 1},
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

// Without constants analyze studies the generator the other commands run, so the same words
// describe the stream they write.
TEST(Analyze, DefaultsAreTheGeneratorOfTheOtherCommands) {
    struct Row {
        std::vector<std::string> words;
        const char* generator;
    };
    const Row table[] = {
        {{}, "Generator: Zo 1, M 2147483647, A 48271, C 0\n"},
        {{"--m", "2^31-1", "--a", "16807"}, "Generator: Zo 1, M 2147483647, A 16807, C 0\n"},
        {{"--arithmetic", "dialog", "--a", "16807"},
         "Generator: Zo 1, M 2147483647, A 16807, C 0\n"},
    };
    for (const Row& row : table) {
        const Outcome outcome = analyze(row.words);
        ASSERT_EQ(outcome.code, 0) << outcome.err;
        EXPECT_NE(outcome.out.find(row.generator), std::string::npos) << outcome.out;
    }
}

TEST(Analyze, StartUpConstantsInWords) {
    const Outcome outcome = analyze({"--zo", "7", "--m", "160000000", "--a", "5", "--c", "3"});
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
        {{"--m", "2147483648", "--a", "1103515245", "--c", "12345", "--arithmetic", "dialog"},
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
    const Outcome outcome =
        analyze({"--zo", "1", "--m", "9007199254740881", "--a", "3", "--arithmetic", "dialog"});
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
        // Without --arithmetic dialog a text is read whole, never in part.
        {{"--m", "abc"}, 2, "option '--m': 'abc' is not a number"},
        {{"--m", "2^31 - 1"}, 2, "option '--m': '2^31 - 1' is not a number"},
        {{"--m", ""}, 2, "option '--m': an empty text is not a number"},
        {{"--m", "2^128+1"}, 2, "option '--m': '2^128+1' is above 2^128"},
        {{"--m", "2^129"}, 2, "option '--m': '2^129' is above 2^128"},
        {{"--m", "10^39"}, 2, "option '--m': '10^39' is above 2^128"},
        {{"--a", "2^129"}, 2, "option '--a': '2^129' is above 2^128"},
        {{"--m", "2^60+1", "--zo", "0.5"}, 2, "option '--m': '2^60+1' has no exact double"},
        {{"--m", "abc", "--arithmetic", "dialog"}, 1, "The whole part of 'M' must not be 0.\n"},
        {{"--a", "1e300"}, 2, "option '--a': '1e300' is above 2^128"},
        {{"--a", "1e300", "--arithmetic", "dialog"},
         1,
         "'A', 'C', 'M' and 'Zo' give numbers too large for the generator."},
        {{"--a", "2.5", "--arithmetic", "integer"},
         2,
         "option '--a': '2.5' is not a whole number (--arithmetic dialog takes it)"},
        {{"--zo", "1e999"}, 2, "option '--zo': '1e999' is above 2^128"},
        {{"--zo", "1e999", "--arithmetic", "dialog"}, 1, "'Zo' must be a finite number.\n"},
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
    const Outcome outcome =
        analyze({"--m", "", "--a=12.9e1x", "--zo", " 3", "--c", "3", "--arithmetic", "dialog"});
    EXPECT_NE(outcome.out.find("Generator: Zo 3, M 2147483647, A 129, C 3\n"), std::string::npos)
        << outcome.out;
}

// A fraction chooses the dialog's arithmetic, which still reads the other texts whole.
TEST(Analyze, AFractionKeepsTheOtherConstantsWhole) {
    const Outcome outcome = analyze({"--m", "2^31-1", "--a", "16807", "--c", "0", "--zo", "0.5"});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("Generator: Zo 0.5, M 2147483647, A 16807, C 0\n"),
              std::string::npos)
        << outcome.out;
    EXPECT_EQ(outcome.err.find("reads as"), std::string::npos) << outcome.err;
}

// The colour the chart gives the points.
constexpr std::uint32_t kPointColour = 0x3C7FB1;

// Whether a pixel holds points: their colour, or a tint of it where faint points add up; the
// frame's greys and the text have no blue of their own.
bool pointPixel(std::uint32_t rgb) {
    const int red = static_cast<int>(rgb >> 16 & 0xFF), blue = static_cast<int>(rgb & 0xFF);
    return rgb == kPointColour || blue - red > 20;
}

// The pixels of the points' colour, and the runs of neighbouring columns that hold them.
struct PointPixels {
    int count = 0;
    int columnRuns = 0;
};

PointPixels pointPixels(const PngPicture& picture) {
    PointPixels found;
    bool previous = false;
    for (int column = 0; column < picture.width; ++column) {
        bool lit = false;
        for (int row = 0; row < picture.height; ++row) {
            const bool point = pointPixel(picture.at(column, row));
            found.count += point ? 1 : 0;
            lit = lit || point;
        }
        found.columnRuns += lit && !previous ? 1 : 0;
        previous = lit;
    }
    return found;
}

TEST(Analyze, PictureShowsThePairs) {
    const std::string path =
        (std::filesystem::path(::testing::TempDir()) / "pellucine-analyze.png").string();
    // Z -> Z + 1 mod 10 from 0: the pairs (k/10, (k+1)/10) and (0.9, 0), far apart.
    const Outcome outcome =
        analyze({"--zo", "0", "--m", "10", "--a", "1", "--c", "1", "--png", path});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("Picture: " + path +
                               ", 400 x 400 pixels with axes and a title: 10 pairs (U_k, U_k+1), "
                               "U_k to the right and U_k+1 upwards.\n"),
              std::string::npos)
        << outcome.out;
    const PngPicture picture = readPng(path);
    ASSERT_TRUE(picture.ok);
    ASSERT_EQ(picture.width, 400);
    ASSERT_EQ(picture.height, 400);
    // Few points: each a square of 3 x 3 pixels, cut where it meets the plot's edge.
    EXPECT_GE(pointPixels(picture).count, 10 * 6);
    EXPECT_LE(pointPixels(picture).count, 10 * 9);
    EXPECT_EQ(pointPixels(picture).columnRuns, 10);

    const Outcome failed = analyze({"--png", "/nonexistent-dir/x.png"});
    EXPECT_EQ(failed.code, 1);
    std::filesystem::remove(path);
}

// The stream's first count tuples at the lags with every coordinate's state below m/zoom.
std::uint64_t bruteCorner(std::uint64_t zo, std::uint64_t m, std::uint64_t a, std::uint64_t c,
                          const std::vector<int>& lags, std::uint64_t zoom, std::uint64_t count) {
    std::vector<std::uint64_t> states{zo};
    while (states.size() < count + static_cast<std::size_t>(lags.back())) {
        states.push_back((a * states.back() + c) % m);
    }
    std::uint64_t inside = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
        bool all = true;
        for (int lag : lags) {
            all = all && states[k + static_cast<std::size_t>(lag) - 1] * zoom < m;
        }
        inside += all ? 1 : 0;
    }
    return inside;
}

TEST(Analyze, ZoomShowsTheCornersPoints) {
    struct Case {
        std::uint64_t zo, m, a, c;
        std::string view;
        std::uint64_t zoom;
        bool wholeCycle;  // else the stream up to its end
    };
    const Case cases[] = {
        {1, 4096, 1229, 1, "1,2", 4, true},   // full period
        {5, 4093, 209, 0, "2,4", 3, true},    // every non-zero state
        {5, 4093, 209, 0, "1,2,3", 2, true},  // and triples
        {3, 1000, 21, 0, "1,2", 2, false},    // a short cycle: the stream
        {0, 4096, 1229, 1, "1,3,5", 3, true},
    };
    const std::string path = temporaryPath("pellucine-corner.png");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.m) + " " + c.view);
        const Outcome outcome =
            analyze({"--zo", std::to_string(c.zo), "--m", std::to_string(c.m), "--a",
                     std::to_string(c.a), "--c", std::to_string(c.c), "--png", path, "--view",
                     c.view, "--zoom", std::to_string(c.zoom), "--json"});
        ASSERT_EQ(outcome.code, 0) << outcome.err;
        const nlohmann::json json = nlohmann::json::parse(outcome.out)["picture"];
        const std::vector<int> lags = json["lags"];
        // A cycle of every state (but 0) visits the corner's points once from any of them;
        // a short stream is looked at to its end.
        const std::uint64_t cycle =
            c.wholeCycle ? (c.c == 0 ? c.m - 1 : c.m) : json["scanned"].get<std::uint64_t>();
        EXPECT_EQ(json["points"], bruteCorner(c.zo, c.m, c.a, c.c, lags, c.zoom, cycle));
        EXPECT_EQ(json["zoom"], c.zoom);
        EXPECT_EQ(json["wholeCycle"], c.wholeCycle);
    }
    // M = 2^64 itself is walked too: of the 3355443 pairs (z, 5z + 1) with 5z + 1 below 2^24,
    // the first 2^20 by z.
    const nlohmann::json wide =
        nlohmann::json::parse(analyze({"--zo", "1", "--m", "2^64", "--a", "5", "--c", "1", "--png",
                                       path, "--zoom", "1099511627776", "--json"})
                                  .out)["picture"];
    EXPECT_EQ(wide["wholeCycle"], true);
    EXPECT_EQ(wide["points"], 1048576);
    // The report says where the points come from.
    const Outcome walked = analyze(
        {"--zo", "1", "--m", "4096", "--a", "1229", "--c", "1", "--png", path, "--zoom", "4"});
    EXPECT_NE(walked.out.find(": the 307 pairs (U_k, U_k+1) in the corner [0, 1/4)^2 of the "
                              "whole cycle, U_k to the right and U_k+1 upwards.\n"),
              std::string::npos)
        << walked.out;
    const Outcome scanned = analyze({"--zo", "3", "--m", "1000", "--a", "21", "--c", "0", "--png",
                                     path, "--zoom", "2", "--view", "3"});
    EXPECT_NE(scanned.out.find(": the 8 triples (U_k, U_k+1, U_k+2) in the corner [0, 1/2)^3 "
                               "among all 50 of the stream, seen along the planes U_k - "
                               "2*U_k+1 + U_k+2 = const:\n  each plane shows as a vertical "
                               "line, and 2 of them hold the triples drawn.\n"),
              std::string::npos)
        << scanned.out;
    std::filesystem::remove(path);
}

TEST(Analyze, SpectralTestInWords) {
    struct Row {
        std::vector<std::string> words;
        std::vector<const char*> lines;
    };
    const Row table[] = {
        {{"--zo", "1", "--m", "2147483647", "--a", "16807", "--c", "0"},
         {"Spectral test: t = 2 to 8\n", "\n   2           282475250", "\n   6                 895",
          "  (-16807, 1)\n", "Spectral verdict: passes: mu_t >= 0.1 for t = 2 to 6\n",
          "Figure of merit: M_8 = "}},
        {{"--zo", "1", "--m", "2147483648", "--a", "65539", "--c", "0", "--dimensions", "3"},
         {"Spectral test: t = 2 to 3\n", "\n   3                 118", "  (9, -6, 1)\n",
          "Figure of merit: M_3 = 0.00945082, the least S_t\n",
          "Spectral verdict: fails in 3 dimensions: mu_3 = 5.00048e-06 is below 0.01\n",
          "Verdict: fails: the cycle reaches the best period lambda(M), and the spectral test "
          "fails\n"}},
        // Judged only as far as asked: RANDU's pairs are fine.
        {{"--zo", "1", "--m", "2147483648", "--a", "65539", "--c", "0", "--dimensions", "2"},
         {"Spectral verdict: passes: mu_t >= 0.1 for t = 2 to 2\n"}},
        // The 2048 points of the start-up constants are fair for 2048 points, but the cycle
        // fails the generator first.
        {{"--zo", "7", "--m", "160000000", "--a", "5", "--c", "3"},
         {"Lattice: M' = M/78125 = 2048, the modulus of the figures below\n",
          "Spectral verdict: passes with reservations: mu_2 = 0.0398835 is below 0.1",
          "Verdict: fails: the cycle holds only 2048 of 160000000 states\n"}},
        // mu_3 lies between the two marks.
        {{"--m", "1000", "--a", "101", "--c", "1", "--dimensions", "6"},
         {"Spectral verdict: passes with reservations: mu_3 = 0.0615624 is below 0.1, though "
          "mu_t >= 0.01 for t = 2 to 6\n"}},
    };
    for (const Row& row : table) {
        const Outcome outcome = analyze(row.words);
        SCOPED_TRACE(outcome.out);
        ASSERT_EQ(outcome.code, 0) << outcome.err;
        for (const char* line : row.lines) {
            EXPECT_NE(outcome.out.find(line), std::string::npos) << line;
        }
    }
    const Outcome search = analyze(
        {"--m", "2147483648", "--a", "1103515245", "--c", "12345", "--arithmetic", "dialog"});
    EXPECT_EQ(search.out.find("Spectral test"), std::string::npos);
    // A fixed point fails the generator, and has no tuples to spread.
    const Outcome fixed = analyze({"--m", "2^128", "--a", "2", "--c", "0", "--zo", "0"});
    EXPECT_NE(fixed.out.find("Spectral test: does not apply (the cycle is a single state)\n"),
              std::string::npos)
        << fixed.out;
    EXPECT_NE(fixed.out.find("Verdict: fails: the cycle holds only 1 state, short of the best "
                             "period lambda(M) = 85070591730234615865843651857942052864\n"),
              std::string::npos);
    const Outcome single = analyze({"--m", "1", "--a", "0", "--c", "0", "--zo", "0"});
    EXPECT_NE(single.out.find("Spectral test: does not apply (M = 1: a single state)\n"),
              std::string::npos);
}

TEST(Analyze, MultiplicativeCaseInWords) {
    struct Row {
        std::vector<std::string> words;
        std::vector<const char*> lines;
        bool shown;
    };
    const Row table[] = {
        {{"--zo", "1", "--m", "2147483647", "--a", "16807", "--c", "0"},
         {"the period lambda(M) = 2147483646", "the period 2147483646 is the best possible",
          "A is a primitive root mod M", "Zo 1 is one of them"},
         true},
        // A square has at most half the best order.
        {{"--zo", "5", "--m", "1000003", "--a", "4", "--c", "0"},
         {"A has order 500001 mod M, short of the best period 1000002.",
          "Every seed coprime to M has the period 500001; Zo 5 is one of them."},
         true},
        {{"--zo", "1", "--m", "2147483648", "--a", "65539", "--c", "0"},
         {"A has order 536870912 mod M: the period 536870912 is the best possible.\n",
          "For M = 2^31 the best period 2^29 needs A = 3 or 5 mod 8 and an odd seed; here A = 3 "
          "mod 8."},
         true},
        {{"--zo", "2", "--m", "2147483648", "--a", "65539", "--c", "0"},
         {"Zo 2 is not: its stream has a shorter cycle"},
         true},
        {{"--zo", "1", "--m", "2147483648", "--a", "65545", "--c", "0"},
         {"A has order 268435456 mod M, short of the best period 536870912", "here A = 1 mod 8"},
         true},
        {{"--zo", "1", "--m", "12", "--a", "2", "--c", "24"},
         {"A shares the factor 2 with M, so it has no order mod M: the longest cycle from any "
          "seed is 2."},
         true},
        {{"--m", "1000", "--a", "21", "--c", "1"}, {}, false},
    };
    for (const Row& row : table) {
        const Outcome outcome = analyze(row.words);
        SCOPED_TRACE(outcome.out);
        ASSERT_EQ(outcome.code, 0) << outcome.err;
        EXPECT_EQ(outcome.out.find("Multiplicative case: ") != std::string::npos,
                  row.shown || !row.lines.empty());
        for (const char* line : row.lines) {
            EXPECT_NE(outcome.out.find(line), std::string::npos) << line;
        }
    }
}

// The flags follow the cycles: the longest over the seeds and the seed's own, each against
// lambda(M), whether or not A or the seed share a factor with M.
TEST(Analyze, MultiplicativeFlagsFollowTheCycles) {
    struct Row {
        std::vector<std::string> words;
        bool reachesBest;
        bool seedReaches;
        const char* line;  // or nullptr
    };
    const Row table[] = {
        // M = 2^20 * 3 * 11 * 17; the seed is divisible by 3, whose part has order 2 only.
        {{"--zo", "401784651", "--m", "588251136", "--a", "5"},
         true,
         true,
         "Zo 401784651 is not, yet its stream has that period too."},
        {{"--zo", "2", "--m", "2147483648", "--a", "65539"},
         true,
         false,
         "Zo 2 is not: its stream has a shorter cycle."},
        {{"--zo", "1", "--m", "12", "--a", "3"}, true, true, nullptr},
        {{"--zo", "1", "--m", "588251136", "--a", "3"}, true, true, nullptr},
        {{"--zo", "1", "--m", "3*2^126", "--a", "3"}, true, true, nullptr},
        {{"--zo", "6", "--m", "3*2^126", "--a", "3"}, true, false, nullptr},
        {{"--zo", "1", "--m", "2", "--a", "0"}, true, true, nullptr},
        {{"--zo", "5", "--m", "1000003", "--a", "4"}, false, false, nullptr},
    };
    for (const Row& row : table) {
        std::vector<std::string> words = row.words;
        for (const char* word : {"--c", "0", "--dimensions", "2"}) {
            words.push_back(word);
        }
        const Outcome text = analyze(words);
        words.push_back("--json");
        const Outcome json = analyze(words);
        SCOPED_TRACE(text.out);
        ASSERT_EQ(json.code, 0) << json.err;
        const nlohmann::json multiplicative = nlohmann::json::parse(json.out)["multiplicative"];
        EXPECT_EQ(multiplicative["reachesBest"], row.reachesBest);
        EXPECT_EQ(multiplicative["seedReaches"], row.seedReaches);
        if (row.line != nullptr) {
            EXPECT_NE(text.out.find(row.line), std::string::npos) << row.line;
        }
    }
}

TEST(Analyze, JsonHoldsEveryFigure) {
    const Outcome outcome =
        analyze({"--zo", "1", "--m", "2147483648", "--a", "65539", "--c", "0", "--json"});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    const nlohmann::json json = nlohmann::json::parse(outcome.out);
    EXPECT_EQ(json["generator"],
              nlohmann::json::parse(
                  R"({"arithmetic": "integer", "zo": 1, "m": 2147483648, "a": 65539, "c": 0})"));
    EXPECT_EQ(json["method"], "exact");
    EXPECT_EQ(json["tail"], 0);
    EXPECT_EQ(json["cycle"], 536870912);
    EXPECT_EQ(json["fullPeriod"]["holds"], false);
    EXPECT_EQ(json["fullPeriod"]["failures"],
              nlohmann::json::parse(R"(["C = 0 mod M, not coprime to M",
                                        "4 divides M but not A - 1"])"));
    EXPECT_EQ(json["multiplicative"]["carmichael"], 536870912);
    EXPECT_EQ(json["multiplicative"]["order"], 536870912);
    EXPECT_EQ(json["multiplicative"]["seedsReaching"], "odd seeds");
    EXPECT_EQ(json["multiplicative"]["seedReaches"], true);
    // The odd states alone: the lattice of M' = 2^30.
    EXPECT_EQ(json["lattice"]["modulus"], 1073741824);
    EXPECT_EQ(json["lattice"]["sharedFactor"], 2);
    const SpectralReport report = spectralTest(1073741824, 65539, 8);
    ASSERT_EQ(json["spectral"].size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        const nlohmann::json& row = json["spectral"][i];
        const SpectralDimension& figures = report.dimensions[i];
        EXPECT_EQ(row["dimension"], figures.dimension);
        EXPECT_EQ(row["nuSquared"], figures.nuSquared);
        EXPECT_EQ(row["vector"], figures.vector);
        EXPECT_EQ(row["spacing"], figures.spacing);
        EXPECT_EQ(row["hyperplanes"], figures.hyperplanes);
        // The wide test computes S_t by another path, equal to the last bits or so.
        EXPECT_NEAR(row["normalized"].get<double>(), figures.normalized, 1e-12);
        EXPECT_EQ(row["mu"].is_null(), figures.dimension > 6);
    }
    EXPECT_EQ(json["spectral"][1]["vector"], nlohmann::json::parse("[9, -6, 1]"));
    EXPECT_NEAR(json["figureOfMerit"].get<double>(), report.figureOfMerit, 1e-12);
    EXPECT_EQ(json["verdict"]["grade"], "fails");
    EXPECT_EQ(json["verdict"]["dimension"], 3);
    EXPECT_TRUE(json["picture"].is_null());

    // Where the number theory does not apply its figures are null.
    const Outcome search = analyze({"--m", "2147483648", "--a", "1103515245", "--c", "12345",
                                    "--json", "--arithmetic", "dialog"});
    const nlohmann::json fallback = nlohmann::json::parse(search.out);
    EXPECT_EQ(fallback["method"], "search");
    EXPECT_EQ(fallback["cycle"], 10466);
    for (const char* key :
         {"fullPeriod", "multiplicative", "spectral", "figureOfMerit", "verdict"}) {
        EXPECT_TRUE(fallback[key].is_null()) << key;
    }
    const Outcome unknown = analyze(
        {"--zo", "1", "--m", "9007199254740881", "--a", "3", "--json", "--arithmetic", "dialog"});
    const nlohmann::json bound = nlohmann::json::parse(unknown.out);
    EXPECT_TRUE(bound["tail"].is_null());
    EXPECT_TRUE(bound["cycle"].is_null());

    // A picture's name that is not UTF-8 still gives JSON text.
    const std::string path =
        (std::filesystem::path(::testing::TempDir()) / "pellucine-\xbd.png").string();
    const Outcome named = analyze({"--m", "10", "--png", path, "--json"});
    ASSERT_EQ(named.code, 0) << named.err;
    EXPECT_TRUE(nlohmann::json::parse(named.out)["picture"].is_object()) << named.out;
    std::filesystem::remove(path);
}

TEST(Analyze, ViewAlongThePlanesShowsFifteenLinesForRandu) {
    const std::string path = temporaryPath("pellucine-randu.png");
    const Outcome outcome = analyze({"--zo", "1", "--m", "2147483648", "--a", "65539", "--c", "0",
                                     "--png", path, "--view", "3", "--size", "240"});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("Picture: " + path +
                               ", 240 x 240 pixels with axes and a title: the first 1048576 "
                               "triples (U_k, U_k+1, U_k+2), seen along the planes 9*U_k - 6*U_k+1 "
                               "+ U_k+2 = const:\n  each plane "
                               "shows as a vertical line, and 15 of them hold the triples drawn."),
              std::string::npos)
        << outcome.out;
    const PngPicture picture = readPng(path);
    ASSERT_TRUE(picture.ok);
    ASSERT_EQ(picture.width, 240);
    EXPECT_EQ(pointPixels(picture).columnRuns, 15);

    // The pairs at another size.
    const Outcome pairs =
        analyze({"--zo", "0", "--m", "10", "--a", "1", "--c", "1", "--png", path, "--size", "20"});
    ASSERT_EQ(pairs.code, 0) << pairs.err;
    const PngPicture small = readPng(path);
    ASSERT_EQ(small.width, 20);
    ASSERT_EQ(small.height, 20);
    const nlohmann::json json = nlohmann::json::parse(
        analyze({"--zo", "0", "--m", "10", "--a", "1", "--c", "1", "--png", path, "--json"}).out);
    EXPECT_EQ(json["picture"],
              nlohmann::json::parse(R"({"path": ")" + path +
                                    R"(", "size": 400, "height": 400, "view": 2, "lags": [1, 2],
                                                        "points": 10, "all": true,
                                                        "zoomChosen": true})"));
    std::filesystem::remove(path);
}

TEST(Analyze, OwnOptionsAreReadStrictly) {
    struct Row {
        std::vector<std::string> words;
        int code;
        const char* message;
    };
    const Row table[] = {
        {{"--dimensions", "1"}, 2, "option '--dimensions': '1' is not a whole number from 2 to 32"},
        {{"--dimensions", "33"},
         2,
         "option '--dimensions': '33' is not a whole number from 2 to 32"},
        {{"--normalize", "densest"}, 2, "option '--normalize': 'densest' is not one of best"},
        {{"--projections", "8,x"}, 2, "option '--projections': 'x' is not a whole number"},
        {{"--projections", "40"}, 2, "option '--projections': the first bound from 2 to 32"},
        {{"--dimensions", "3x"}, 2, "option '--dimensions': '3x'"},
        {{"--png", "x.png", "--size", "7"},
         2,
         "'7' is not N or WxH with whole numbers from 8 to 4096"},
        {{"--png", "x.png", "--size", "400x7"}, 2, "option '--size': '400x7'"},
        {{"--png", "x.jpg"}, 2, "option '--png': 'x.jpg': the picture is written as PNG"},
        {{"--png", "out.SVG"}, 2, "give a name ending in .png"},
        {{"--png", "x.png", "--size", "4097"}, 2, "from 8 to 4096"},
        {{"--png", "x.png", "--size", "1e2.5"}, 2, "option '--size'"},
        {{"--png", "x.png", "--view", "4"}, 2, "'4' is not a whole number from 2 to 3"},
        {{"--size", "100"}, 2, "option '--size' needs --png"},
        {{"--view", "3"}, 2, "option '--view' needs --png"},
        {{"--zoom", "10"}, 2, "option '--zoom' needs --png"},
        {{"--png", "x.png", "--zoom", "0"}, 2, "'0' is not a whole number from 1 to"},
        {{"--png", "x.png", "--zoom", "2.5"}, 2, "option '--zoom': '2.5'"},
        {{"--json=yes"}, 2, "option '--json' takes no value"},
        {{"--m", "1000", "--a", "1.5", "--png", "x.png", "--view", "3"},
         1,
         "--view 3 needs the planes of the spectral test, which does not apply: A is not a "
         "whole number"},
    };
    for (const Row& row : table) {
        const Outcome outcome = analyze(row.words);
        SCOPED_TRACE(row.message);
        EXPECT_EQ(outcome.code, row.code);
        EXPECT_NE(outcome.err.find(row.message), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out, "");
    }
    // Help wins wherever it stands.
    const Outcome help = analyze({"--dimensions", "99", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.find("usage: pellucine-cli analyze"), 0u);
}

TEST(Analyze, StandardOutputFailuresAndThePictureOnIt) {
    const ShellOutcome full = shell("CLI analyze > /dev/full");
    EXPECT_EQ(full.code, 1);
    EXPECT_EQ(full.err, "pellucine-cli: could not write the output (standard output failed)\n");

    // The picture on standard output, the report beside it on standard error.
    const ShellOutcome piped = shell("CLI analyze --png - --size 16");
    EXPECT_EQ(piped.code, 0) << piped.err;
    EXPECT_EQ(piped.out.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    EXPECT_NE(piped.err.find("Picture: -, 16 x 16 pixels"), std::string::npos) << piped.err;
}

}  // namespace

namespace {

// Every word of a command line, split at spaces.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> list;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        list.push_back(word);
    }
    return list;
}

// The classical table of the spectral test (nu_2^2 to nu_6^2 of full-period constants: C = 1
// for the power-of-two moduli, C = 0 for the prime ones), as published with the test.
TEST(Analyze, ClassicalTableOfTheSpectralTest) {
    struct Row {
        const char* constants;
        std::vector<u64> nuSquared;  // from t = 2, or t = 3 where the table starts there
        int first;
    };
    const Row table[] = {
        {"--m 2^32 --a 1812433253 --c 1", {4326934538, 1462856, 15082, 4866, 906}, 2},
        {"--m 2^32 --a 1566083941 --c 1", {4659748970, 2079590, 44902, 4652, 662}, 2},
        {"--m 2^31-1 --a 62089911 --c 0", {1977289717, 1662317, 48191, 6101, 1462}, 2},
        {"--m 2^31-1 --a 314159269 --c 0", {1432232969, 899290, 36985, 3427, 1144}, 2},
        {"--m 2^48 --a 31167285 --c 1", {4111841446, 17341510, 306326, 59278}, 3},
        {"--m 2^64 --a 6364136223846793005 --c 1", {45662836, 1846368}, 5},
    };
    for (const Row& row : table) {
        std::vector<std::string> args = words(row.constants);
        args.insert(args.end(), {"--zo", "1", "--dimensions", "6", "--json"});
        const Outcome outcome = analyze(args);
        ASSERT_EQ(outcome.code, 0) << outcome.err;
        const nlohmann::json json = nlohmann::json::parse(outcome.out);
        // Full period: the points fill the lattice of M.
        EXPECT_EQ(json["lattice"]["sharedFactor"], 1) << row.constants;
        for (std::size_t i = 0; i < row.nuSquared.size(); ++i) {
            const nlohmann::json& dimension =
                json["spectral"][static_cast<std::size_t>(row.first - 2) + i];
            EXPECT_EQ(dimension["nuSquared"], row.nuSquared[i])
                << row.constants << " t = " << dimension["dimension"];
        }
    }
}

// Generators that the dialog's doubles cannot run: the exact period, and the dialog's own
// tail and cycle beside it.
TEST(Analyze, GeneratorsBeyondTheDialogsArithmetic) {
    struct Row {
        const char* constants;
        const char* cycle;
        const char* dialog;  // the line about the dialog's arithmetic
    };
    const Row table[] = {
        {"--m 2^31-1 --a 742938285 --c 0", "2147483646", "tail 34911, cycle 39018"},
        {"--m 2^32 --a 22695477 --c 1", "4294967296", "cycle 44789"},
        {"--m 2^31 --a 1103515245 --c 12345", "2147483648", "cycle 10466"},
        {"--m 2^48 --a 25214903917 --c 11", "281474976710656", "it refuses them"},
        {"--m 2^64 --a 6364136223846793005 --c 1442695040888963407", "18446744073709551616",
         "it refuses them"},
        {"--m 2^128 --a 0x2360ED051FC65DA44385DF649FCCF645 --c 1",
         "340282366920938463463374607431768211456", "it refuses them"},
    };
    for (const Row& row : table) {
        std::vector<std::string> args = words(row.constants);
        args.insert(args.end(), {"--zo", "1"});
        const Outcome text = analyze(args);
        ASSERT_EQ(text.code, 0) << text.err;
        SCOPED_TRACE(text.out);
        EXPECT_NE(text.out.find(std::string("\nCycle: ") + row.cycle + "\n"), std::string::npos);
        EXPECT_NE(text.out.find("\nDialog's arithmetic: another generator"), std::string::npos);
        EXPECT_NE(text.out.find(row.dialog), std::string::npos);
        args.push_back("--json");
        const Outcome json = analyze(args);
        ASSERT_EQ(json.code, 0) << json.err;
        // Integers beyond 2^53 are literals with every digit.
        EXPECT_NE(json.out.find(std::string("\"cycle\": ") + row.cycle + ",\n"), std::string::npos)
            << json.out;
        const nlohmann::json parsed = nlohmann::json::parse(json.out);
        EXPECT_TRUE(parsed["dialog"]["differs"]);
        EXPECT_FALSE(parsed["overall"]["shortCycle"]);
        // A lattice not yet judged leaves the verdict open.
        EXPECT_EQ(parsed["overall"]["passes"].is_null(), parsed["spectral"].is_null());
    }
    // Where the dialog runs the same generator nothing is said about it.
    const Outcome same = analyze({"--m", "2^31-1", "--a", "48271", "--c", "0", "--zo", "1"});
    EXPECT_EQ(same.out.find("Dialog's arithmetic"), std::string::npos);
}

// The points of a multiplicative generator mod 2^28 with A = 5 mod 8 lie on a lattice of
// 2^26 points, whose lines are twice as far apart as those of the lattice of M.
TEST(Analyze, FiguresOfThePointsOwnLattice) {
    const Outcome outcome = analyze(
        {"--m", "2^28", "--a", "31071901", "--c", "0", "--zo", "1", "--dimensions", "2", "--json"});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    const nlohmann::json json = nlohmann::json::parse(outcome.out);
    EXPECT_EQ(json["lattice"]["modulus"], 67108864);
    EXPECT_EQ(json["lattice"]["sharedFactor"], 4);
    EXPECT_EQ(json["lattice"]["m"], 268435456);
    EXPECT_EQ(json["spectral"][0]["nuSquared"], 47826970);
    EXPECT_EQ(json["spectral"][0]["vector"], nlohmann::json::parse("[-6903, 419]"));
    const Outcome text = analyze({"--m", "2^28", "--a", "31071901", "--c", "0", "--zo", "1"});
    EXPECT_NE(text.out.find("Lattice: M' = M/4 = 67108864, the modulus of the figures below\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("= 0 mod M', proven"), std::string::npos);
}

TEST(Analyze, DialogArithmeticWarnsAboutFieldsReadInPart) {
    const Outcome outcome = analyze({"--m", "2^31", "--a", "5", "--arithmetic", "dialog"});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("Generator: Zo 1, M 2, A 5, C 0\n"), std::string::npos);
    EXPECT_NE(outcome.err.find("warning: --m '2^31' reads as 2 (only '2' is a number"),
              std::string::npos)
        << outcome.err;
    // The integer arithmetic reads the whole text.
    EXPECT_NE(analyze({"--m", "2^31"}).out.find("Generator: Zo 1, M 2147483648, A 48271, C 0\n"),
              std::string::npos);
}

}  // namespace

namespace {

// The period of bit `bit` of the words from the index `from` on, by comparing shifts.
u64 measuredPeriod(const std::vector<std::uint32_t>& words, int bit, std::size_t from) {
    for (u64 q = 1;; ++q) {
        bool repeats = true;
        for (std::size_t n = from; n + q < words.size() && repeats; ++n) {
            repeats = (words[n] >> bit & 1) == (words[n + q] >> bit & 1);
        }
        if (repeats) {
            return q;
        }
    }
}

// The periods the report gives for the bits of Z are those of the stream's words, measured.
TEST(Analyze, LowBitsAreThoseOfTheStreamsWords) {
    const std::vector<std::string> generators[] = {
        {"--m", "2^12", "--a", "1664525", "--c", "1013904223", "--zo", "7"},
        {"--m", "2^12", "--a", "65539", "--c", "0", "--zo", "1"},
        {"--m", "2^12", "--a", "4091", "--c", "1", "--zo", "0"},
        {"--m", "2^12", "--a", "6", "--c", "3", "--zo", "1"},
    };
    const std::string path = temporaryPath("analyze-low-bits.u32");
    for (const std::vector<std::string>& generator : generators) {
        std::vector<std::string> words = generator;
        words.insert(words.end(), {"--json", "--dimensions", "2"});
        const Outcome outcome = analyze(words);
        ASSERT_EQ(outcome.code, 0) << outcome.err;
        const nlohmann::json low = nlohmann::json::parse(outcome.out)["lowBits"];
        ASSERT_EQ(low["twoPower"], 12);
        ASSERT_EQ(low["wordBits"], 12);

        // One word a value, Z*2^20 here: u32 packs the values' 12 bits one after the other.
        std::vector<const char*> args{"--count",    "8256",     "--format",
                                      "u32-scaled", "--output", path.c_str()};
        for (const std::string& word : generator) {
            args.push_back(word.c_str());
        }
        ASSERT_EQ(callCommand(streamCommand, args).code, 0);
        const std::string bytes = readFile(path);
        std::vector<std::uint32_t> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
        ASSERT_EQ(values.size(), 8256u);
        for (int j = 0; j < 12; ++j) {
            // Bit j of Z is the word's bit 20 + j.
            EXPECT_EQ(measuredPeriod(values, 20 + j, 64), low["bits"][j]["period"].get<u64>())
                << generator[3] << " bit " << j;
        }
    }
}

TEST(Analyze, LowBitsAgainstTheLevelsOfTest) {
    struct Row {
        std::vector<std::string> words;
        const char* text;  // "" where nothing is said
        std::vector<int> levels;
    };
    const Row table[] = {
        // The words' low bits repeat within what test reads: it fails matrix rank early.
        {{"--m", "2^32", "--a", "1664525", "--c", "1013904223"},
         "here bits 0 to 31: period 2^(j+1).\n  Each value gives test, and stream --format u32, "
         "the top 32 bits of Z, the lowest Z's bit 0 (period 2);\n  of those, the top bits whose "
         "period reaches the values each level of test reads: small (2^26) the top 7, medium "
         "(2^32) the top 1, large (2^38) none.\n",
         {7, 1, 0}},
        {{"--m", "2^64", "--a", "6364136223846793005", "--c", "1442695040888963407"},
         "the lowest Z's bit 32 (period 2^33);\n  of those, the top bits whose period "
         "reaches the values each level of test reads: small (2^26) all 32, medium (2^32) all "
         "32, large (2^38) the top 27.\n",
         {32, 32, 27}},
        {{"--m", "2^31", "--a", "65539", "--c", "0", "--zo", "1"},
         "here bit 0: period 1; bit 1: period 2; bit 2: period 1; bits 3 to 30: period 2^(j-1).",
         {4, 0, 0}},
        {{"--zo", "7", "--m", "160000000", "--a", "5", "--c", "3"},
         "Low-order bits: 2^11 divides M, so bit j of Z (bit 0 the lowest, j below 11)",
         {}},
        {{"--m", "2^31-1", "--a", "16807", "--c", "0"}, "", {}},
    };
    for (const Row& row : table) {
        std::vector<std::string> words = row.words;
        words.insert(words.end(), {"--dimensions", "2"});
        const Outcome text = analyze(words);
        ASSERT_EQ(text.code, 0) << text.err;
        if (*row.text == '\0') {
            EXPECT_EQ(text.out.find("Low-order bits"), std::string::npos) << text.out;
        } else {
            EXPECT_NE(text.out.find(row.text), std::string::npos) << text.out;
        }
        words.push_back("--json");
        const nlohmann::json json = nlohmann::json::parse(analyze(words).out);
        if (row.levels.empty()) {
            EXPECT_TRUE(*row.text == '\0' ? json["lowBits"].is_null()
                                          : json["lowBits"]["levels"].is_null());
            continue;
        }
        const nlohmann::json& levels = json["lowBits"]["levels"];
        ASSERT_EQ(levels.size(), row.levels.size());
        for (std::size_t i = 0; i < row.levels.size(); ++i) {
            EXPECT_EQ(levels[i]["topBits"], row.levels[i]) << i;
        }
        EXPECT_EQ(levels[2]["values"], u64{1} << 38);
    }
}

}  // namespace

namespace {

// Without --zoom the picture takes a corner where one parts the lattice's lines; where none
// can, it says so; a corner asked for that holds no point writes nothing and fails.
TEST(Analyze, ThePicturesCornerShowsTheLattice) {
    const std::string path = temporaryPath("pellucine-corner.png");
    struct Row {
        std::vector<std::string> words;
        int code;
        const char* said;  // on standard output, or on standard error for a failure
    };
    const Row table[] = {
        // M 2^31 - 1, A 48271: the shortest vector (3399, 44488) crosses the square 47887
        // times; 1/1000 of it 48 times, with about 2^31 / 10^6 of the cycle's points.
        {{},
         0,
         "the 2177 pairs (U_k, U_k+1) in the corner [0, 1/1000)^2 of the whole cycle, U_k to "
         "the right and U_k+1 upwards.\n  The corner is chosen so that the 48 lines crossing it "
         "stand apart; --zoom 1 draws the whole square.\n"},
        {{"--view", "3"}, 0, "in the corner [0, 1/50)^3 of the whole cycle"},
        {{"--zoom", "1"},
         0,
         "the first 1048576 pairs (U_k, U_k+1), U_k to the right and U_k+1 "
         "upwards.\n"},
        // Five lines show as they are.
        {{"--zo", "7", "--m", "160000000", "--a", "5", "--c", "3"},
         0,
         "2055 pairs (U_k, U_k+1), U_k to the right and U_k+1 upwards.\n"},
        {{"--m", "2^64", "--a", "6364136223846793005", "--c", "1442695040888963407"},
         0,
         "About 4008749872 lines cross the whole square, too close to show, and no corner within "
         "reach holds enough points to part them.\n"},
        {{"--m", "2^64", "--a", "6364136223846793005", "--c", "1", "--zoom", "10^6"},
         1,
         "no picture written: the corner [0, 1/1000000)^2 holds none of the first 67108864 pairs "
         "of the stream, of which it is expected to hold about 6.7e-05; a smaller --zoom"},
    };
    for (const Row& row : table) {
        std::filesystem::remove(path);
        std::vector<std::string> words = row.words;
        words.insert(words.end(), {"--png", path});
        const Outcome outcome = analyze(words);
        SCOPED_TRACE(row.said);
        ASSERT_EQ(outcome.code, row.code) << outcome.err;
        EXPECT_NE((row.code == 0 ? outcome.out : outcome.err).find(row.said), std::string::npos)
            << outcome.out << outcome.err;
        EXPECT_EQ(std::filesystem::exists(path), row.code == 0);
    }
    const nlohmann::json json = nlohmann::json::parse(analyze({"--png", path, "--json"}).out);
    EXPECT_EQ(json["picture"]["zoom"], 1000);
    EXPECT_EQ(json["picture"]["zoomChosen"], true);
    std::filesystem::remove(path);
}

}  // namespace
