#include "cli/projectionsreport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "cli/analyze.h"
#include "cli/shell_test.h"

namespace {

ShellOutcome analyze(const std::vector<const char*>& words) {
    return callCommand(analyzeCommand, words);
}

TEST(AnalyzeProjections, ReportsTheWorstAndEveryProjection) {
    // A 65 mod 1021: the best M_8 of the tables of lattice structure, but its pairs of lags
    // 1 and 8 lie on few lines.
    const ShellOutcome text =
        analyze({"--m", "1021", "--a", "65", "--c", "0", "--zo", "1", "--projections", "8,12"});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("Projections: M(8,12) = 0.304064482652413, the least S over 17 "
                            "projections (best), the worst 1,8\n  the worst:  1,8 S "),
              std::string::npos)
        << text.out;

    const ShellOutcome json = analyze(
        {"--m", "1021", "--a", "65", "--c", "0", "--zo", "1", "--projections", "8", "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    const nlohmann::json report = nlohmann::json::parse(json.out);
    const nlohmann::json& projections = report["projections"];
    EXPECT_EQ(projections["projections"].size(), 7u);
    EXPECT_EQ(projections["worst"]["set"], (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_NEAR(projections["figure"].get<double>(), 0.69069420123549, 1e-12);
    // The successive dimensions are the spectral test's own.
    EXPECT_EQ(projections["figure"], report["figureOfMerit"]);
    EXPECT_EQ(report["normalization"]["name"], "best");

    // Without --projections nothing is computed or said.
    const ShellOutcome plain = analyze({"--m", "1021", "--a", "65", "--c", "0", "--zo", "1"});
    EXPECT_EQ(plain.out.find("Projections"), std::string::npos);
}

TEST(AnalyzeProjections, NormalisationsAndDimensionsUpTo32) {
    struct Row {
        std::vector<const char*> words;
        const char* normalization;
        std::size_t dimensions;
    };
    const Row table[] = {
        {{"--m", "2^31-1", "--a", "48271", "--c", "0", "--zo", "1", "--dimensions", "12",
          "--normalize", "laminated", "--json"},
         "laminated",
         11},
        {{"--m", "2^64", "--a", "6364136223846793005", "--c", "1442695040888963407", "--zo", "1",
          "--dimensions", "32", "--json"},
         "best",
         31},
        {{"--m", "2^128", "--a", "47026247687942121848144207491837523525", "--c", "1", "--zo", "1",
          "--dimensions", "16", "--normalize", "rogers", "--json"},
         "rogers",
         15},
    };
    for (const Row& row : table) {
        const ShellOutcome outcome = analyze(row.words);
        ASSERT_EQ(outcome.code, 0) << outcome.err;
        const nlohmann::json report = nlohmann::json::parse(outcome.out);
        EXPECT_EQ(report["normalization"]["name"], row.normalization);
        EXPECT_EQ(report["spectral"].size(), row.dimensions);
        double least = 2;
        for (const nlohmann::json& d : report["spectral"]) {
            least = std::min(least, d["normalized"].get<double>());
        }
        EXPECT_EQ(report["figureOfMerit"].get<double>(), least);
    }
    // The laminated lattices are no denser than the best known: S_t no smaller.
    const ShellOutcome best = analyze(
        {"--m", "2^31-1", "--a", "48271", "--c", "0", "--zo", "1", "--dimensions", "12", "--json"});
    const ShellOutcome laminated =
        analyze({"--m", "2^31-1", "--a", "48271", "--c", "0", "--zo", "1", "--dimensions", "12",
                 "--normalize", "laminated", "--json"});
    const nlohmann::json b = nlohmann::json::parse(best.out)["spectral"];
    const nlohmann::json l = nlohmann::json::parse(laminated.out)["spectral"];
    for (std::size_t i = 0; i < b.size(); ++i) {
        EXPECT_GE(l[i]["normalized"].get<double>(), b[i]["normalized"].get<double>());
        EXPECT_EQ(l[i]["nuSquared"], b[i]["nuSquared"]);
    }
}

TEST(AnalyzeProjections, ViewsOfAnyLags) {
    // RANDU: A^2 = 6A - 9, so A^4 = 108A - 243 and the triples of lags 2, 4, 6 lie on the
    // planes 81*x - 18*y + z = const.
    const std::string path = temporaryPath("analyze-lags.png");
    const ShellOutcome triples = analyze({"--m", "2^31", "--a", "65539", "--c", "0", "--zo", "1",
                                          "--png", path.c_str(), "--view", "2,4,6"});
    ASSERT_EQ(triples.code, 0) << triples.err;
    EXPECT_NE(triples.out.find("triples (U_k+1, U_k+3, U_k+5) in the corner [0, 1/2)^3 among "
                               "the first 8371286 of the stream, seen along the planes "
                               "81*U_k+1 - 18*U_k+3 + U_k+5 = const"),
              std::string::npos)
        << triples.out;
    const ShellOutcome pairs = analyze({"--m", "2^31", "--a", "65539", "--c", "0", "--zo", "1",
                                        "--png", path.c_str(), "--view", "1,3", "--json"});
    ASSERT_EQ(pairs.code, 0) << pairs.err;
    const nlohmann::json picture = nlohmann::json::parse(pairs.out)["picture"];
    EXPECT_EQ(picture["lags"], (std::vector<int>{1, 3}));
    EXPECT_EQ(picture["view"], 2);
    for (const char* view : {"1,1", "3,2", "1,2,3,4", "0,2", "1,x"}) {
        EXPECT_EQ(analyze({"--png", path.c_str(), "--view", view}).code, 2) << view;
    }
}

}  // namespace
