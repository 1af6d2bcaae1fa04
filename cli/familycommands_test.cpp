#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cli/analyze.h"
#include "cli/search.h"
#include "cli/shell_test.h"

namespace {

ShellOutcome analyze(const std::vector<const char*>& words) {
    return callCommand(analyzeCommand, words);
}

ShellOutcome search(const std::vector<const char*>& words) {
    return callCommand(searchCommand, words);
}

// The preset's JSON in the shape of an LCG's: a reader of the spectral rows reads these too.
TEST(FamilyAnalyze, PresetJsonInTheShapeOfAnLcgs) {
    const ShellOutcome outcome =
        analyze({"--generator", "mrg32k3a", "--json", "--dimensions", "6"});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    const nlohmann::json json = nlohmann::json::parse(outcome.out);
    EXPECT_EQ(json["period"]["verdict"], "maximal");
    EXPECT_EQ(json["period"]["components"].size(), 2u);
    ASSERT_EQ(json["spectral"].size(), 5u);
    for (const nlohmann::json& row : json["spectral"]) {
        for (const char* key : {"dimension", "nuSquared", "vector", "normalized"}) {
            EXPECT_TRUE(row.contains(key)) << key;
        }
    }
    EXPECT_EQ(json["spectral"][2]["dimension"], 4);
    EXPECT_EQ(json["equivalent"]["m"], 18446645023178547541ULL);
    EXPECT_EQ(json["verdict"]["grade"], "passes");
}

TEST(FamilyAnalyze, NamesTheFailingLatticeAndPeriod) {
    const ShellOutcome outcome = analyze(
        {"--generator", "mrg", "--m", "2^31-1", "--coefficients", "0,0,3", "--dimensions", "5"});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("reducible"), std::string::npos);
    EXPECT_NE(outcome.out.find("fails in 4 dimensions"), std::string::npos);
    EXPECT_NE(outcome.out.find("(-3, 0, 0, 1)"), std::string::npos);
}

TEST(FamilyCommands, RefuseUsageErrors) {
    const std::vector<std::vector<const char*>> analyzing = {
        {"--generator", "mrg32k3a", "--png", "x.png"},
        {"--generator", "nosuch"},
        {"--generator", "mrg32k3a", "--batch", "-"},
    };
    for (const std::vector<const char*>& words : analyzing) {
        EXPECT_EQ(analyze(words).code, 2) << words.back();
    }
    const std::vector<std::vector<const char*>> searching = {
        {"--generator", "mwc", "--m", "1009", "--order", "2", "--random", "5"},
        {"--generator", "mrg", "--m", "1009", "--random", "5"},
        {"--generator", "mrg", "--m", "1009", "--order", "2", "--random", "5", "--c", "1"},
        {"--generator", "mrg", "--m", "1009", "--order", "2", "--random", "5", "--places", "x"},
        {"--m", "1009", "--order", "2", "--random", "5"},
        {"--generator", "mrg", "--merge"},
    };
    for (const std::vector<const char*>& words : searching) {
        EXPECT_EQ(search(words).code, 2) << words[1] << " " << words.back();
    }
    // Parameters that read but cannot run: a modulus not prime, places without the order.
    EXPECT_EQ(search({"--generator", "mrg", "--m", "1000", "--order", "2", "--random", "5"}).code,
              1);
    EXPECT_EQ(search({"--generator", "mrg", "--m", "1009", "--order", "3", "--places", "1,2",
                      "--random", "5"})
                  .code,
              1);
}

// Shards of a coefficient search written, read back and merged: the one run's lines.
TEST(FamilySearch, ShardsMergeIntoTheOneRun) {
    const std::vector<const char*> base = {
        "--generator", "mrg",    "--m", "1009",          "--order", "3",      "--random",
        "300",         "--best", "4",   "--projections", "6,8",     "--json", "--quiet"};
    const ShellOutcome whole = search(base);
    ASSERT_EQ(whole.code, 0) << whole.err;
    std::vector<std::string> paths;
    for (const char* shard : {"1/3", "2/3", "3/3"}) {
        std::vector<const char*> words = base;
        words.push_back("--shard");
        words.push_back(shard);
        paths.push_back(testing::TempDir() + "familyshard" + std::to_string(paths.size()));
        std::ofstream(paths.back()) << search(words).out;
    }
    const ShellOutcome merged = search({"--generator", "mrg", "--json", "--merge", paths[0].c_str(),
                                        paths[1].c_str(), paths[2].c_str()});
    ASSERT_EQ(merged.code, 0) << merged.err;
    // Past the search line, whose counts of early discards differ, the same entries.
    EXPECT_EQ(merged.out.substr(merged.out.find('\n')), whole.out.substr(whole.out.find('\n')));
    const ShellOutcome missing =
        search({"--generator", "mrg", "--merge", paths[0].c_str(), paths[2].c_str()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("shard 2 is missing"), std::string::npos);
    for (const std::string& path : paths) {
        std::remove(path.c_str());
    }
}

}  // namespace
