#include "cli/analyzebatch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/analyze.h"
#include "cli/shell_test.h"

namespace {

ShellOutcome analyze(const std::vector<const char*>& words) {
    return callCommand(analyzeCommand, words);
}

std::vector<nlohmann::json> jsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

TEST(AnalyzeBatch, OneLineEachInInputOrderBadLinesSaySo) {
    const std::string path = temporaryPath("analyze-batch.txt");
    std::ofstream(path) << "2^31-1 48271 0 1\n"
                           "\n"
                           "# a comment\n"
                           "2^32 1812433253 1\n"
                           "2^31 1103515245\n"
                           "2^64 6364136223846793005 1442695040888963407 0x10\n"
                           "1021 65 0 2^200\n"
                           "0 5 3 1\n";
    const ShellOutcome outcome = analyze({"--batch", path.c_str(), "--projections", "8"});
    EXPECT_EQ(outcome.code, 1) << outcome.err;
    const std::vector<nlohmann::json> lines = jsonLines(outcome.out);
    ASSERT_EQ(lines.size(), 6u);
    const int numbers[] = {1, 4, 5, 6, 7, 8};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i]["line"], numbers[i]);
    }
    EXPECT_EQ(lines[2]["error"], "expected M A C [Zo], got 2 fields");
    EXPECT_NE(lines[4]["error"].get<std::string>().find("Zo: "), std::string::npos);
    EXPECT_TRUE(lines[5].contains("error"));

    // Each good line reports what analyze reports for the generator alone.
    struct Single {
        std::size_t line;
        std::vector<const char*> words;
    };
    const Single singles[] = {
        {0, {"--m", "2^31-1", "--a", "48271", "--c", "0", "--zo", "1"}},
        {1, {"--m", "2^32", "--a", "1812433253", "--c", "1", "--zo", "1"}},
        {3,
         {"--m", "2^64", "--a", "6364136223846793005", "--c", "1442695040888963407", "--zo", "16"}},
    };
    for (const Single& single : singles) {
        std::vector<const char*> words = single.words;
        words.insert(words.end(), {"--projections", "8", "--json"});
        const nlohmann::json alone = nlohmann::json::parse(analyze(words).out);
        const nlohmann::json& batch = lines[single.line];
        for (const char* key :
             {"generator", "cycle", "spectral", "figureOfMerit", "verdict", "projections"}) {
            EXPECT_EQ(batch[key], alone[key]) << single.line << " " << key;
        }
    }
}

// The batch keeps the factors of the moduli it met: each line must still be the document of
// its own generator, whether its M was met just before, long before (its factors dropped
// for others since) or never, and beside a modulus of other factors but the same size.
TEST(AnalyzeBatch, EachLineTheDocumentOfItsGeneratorAloneAcrossModuli) {
    std::vector<std::vector<std::string>> generators{{"2^31-1", "65539", "0", "5"},
                                                     {"2^31", "65539", "0", "5"},
                                                     {"2^31-1", "48271", "0", "1"},
                                                     {"2^31", "69069", "12345", "1"}};
    for (int m = 1000; m < 1020; ++m) {
        generators.push_back({std::to_string(m), "21", "0", "1"});
    }
    generators.push_back({"2^31-1", "16807", "0", "3"});
    generators.push_back({"2^31", "65539", "0", "5"});
    const std::string path = temporaryPath("analyze-batch-moduli.txt");
    {
        std::ofstream file(path);
        for (const std::vector<std::string>& g : generators) {
            file << g[0] << " " << g[1] << " " << g[2] << " " << g[3] << "\n";
        }
    }
    const ShellOutcome outcome = analyze({"--batch", path.c_str()});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    std::vector<nlohmann::json> lines = jsonLines(outcome.out);
    ASSERT_EQ(lines.size(), generators.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string>& g = generators[i];
        nlohmann::json alone =
            nlohmann::json::parse(analyze({"--m", g[0].c_str(), "--a", g[1].c_str(), "--c",
                                           g[2].c_str(), "--zo", g[3].c_str(), "--json"})
                                      .out);
        alone.erase("picture");
        lines[i].erase("line");
        EXPECT_EQ(lines[i], alone) << "line " << i + 1;
    }
}

TEST(AnalyzeBatch, ManyGeneratorsAndStandardInput) {
    const std::string path = temporaryPath("analyze-batch-many.txt");
    {
        std::ofstream file(path);
        // Some moduli beyond 64 bits, whose factors the workers find (their caches freed).
        for (int i = 0; i < 300; ++i) {
            file << (i % 25 == 0 ? "2^127-1 " : "2147483647 ") << 16807 + 2 * i << " 0 1\n";
        }
    }
    const ShellOutcome outcome = shell("CLI analyze --batch - --dimensions 12 < '" + path + "'");
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    const std::vector<nlohmann::json> lines = jsonLines(outcome.out);
    ASSERT_EQ(lines.size(), 300u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i]["line"], i + 1);
        ASSERT_EQ(lines[i]["generator"]["a"], 16807 + 2 * i);
        ASSERT_EQ(lines[i]["spectral"].size(), 11u);
    }
    EXPECT_EQ(analyze({"--batch", path.c_str(), "--m", "5"}).code, 2);
    EXPECT_EQ(analyze({"--batch", path.c_str(), "--png", "x.png"}).code, 2);
    EXPECT_EQ(analyze({"--batch", temporaryPath("analyze-batch-absent.txt").c_str()}).code, 1);
}

}  // namespace

namespace {

// The feeder sends the second line only once the first line's report has appeared, so a
// batch that holds its lines to the end never sees it and the feeder gives up after 20 s.
// On one core the reading thread works the lines itself, and must still write each at once.
TEST(AnalyzeBatch, LinesFedSlowlyAppearBeforeTheInputCloses) {
    for (const std::string launcher : {"", "taskset -c 0 "}) {
        const std::string out = temporaryPath("analyze-batch-slow.out");
        const std::string seen = temporaryPath("analyze-batch-slow.seen");
        std::remove(seen.c_str());
        const ShellOutcome outcome = shell(
            "(echo '2^31-1 48271 0 1'; for i in $(seq 200); do [ -s '" + out +
            "' ] && echo seen > '" + seen + "' && break; sleep 0.1; done; echo '2^32 69069 1') | " +
            launcher + "CLI analyze --batch - > '" + out + "'");
        EXPECT_EQ(outcome.code, 0) << launcher << outcome.err;
        EXPECT_EQ(readFile(seen), "seen\n") << launcher;
        const std::vector<nlohmann::json> lines = jsonLines(readFile(out));
        ASSERT_EQ(lines.size(), 2u) << launcher;
        EXPECT_EQ(lines[1]["generator"]["a"], 69069) << launcher;
    }
}

TEST(AnalyzeBatch, NothingToAnalyseIsAFailure) {
    const std::string path = temporaryPath("analyze-batch-comments.txt");
    std::ofstream(path) << "# M A C\n\n   \n";
    const std::string empty = temporaryPath("analyze-batch-empty.txt");
    std::ofstream(empty).flush();
    const std::string inputs[] = {"< '" + path + "'", "< '" + empty + "'", "< /dev/null", "<&-"};
    for (const std::string& input : inputs) {
        const ShellOutcome outcome = shell("CLI analyze --batch - " + input);
        EXPECT_EQ(outcome.code, 1) << input;
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find("no generator to analyse in standard input"), std::string::npos)
            << input << ": " << outcome.err;
    }
    const ShellOutcome file = analyze({"--batch", path.c_str()});
    EXPECT_EQ(file.code, 1);
    EXPECT_NE(file.err.find("no generator to analyse in '"), std::string::npos) << file.err;
}

TEST(AnalyzeBatch, AnOverlongLineIsABadLine) {
    const std::string path = temporaryPath("analyze-batch-long.txt");
    std::ofstream(path) << "5 3 1\n" << std::string(5000, '7') << "\n7 3 1\n";
    const ShellOutcome outcome = analyze({"--batch", path.c_str()});
    EXPECT_EQ(outcome.code, 1);
    const std::vector<nlohmann::json> lines = jsonLines(outcome.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1]["error"], "longer than 4096 bytes");
    EXPECT_EQ(lines[2]["generator"]["m"], 7);
}

}  // namespace

namespace {

// A spreadsheet's export separates the fields by commas, with or without blanks.
TEST(AnalyzeBatch, FieldsApartByCommasOrBlanks) {
    const std::string path = temporaryPath("analyze-batch-commas.txt");
    std::ofstream(path) << "2^31-1,48271,0,1\n"
                           "2^31-1, 48271, 0\n"
                           "2^31-1 ,\t48271 0 , 1\n";
    const ShellOutcome outcome = analyze({"--batch", path.c_str(), "--dimensions", "2"});
    EXPECT_EQ(outcome.code, 0) << outcome.out;
    const std::vector<nlohmann::json> lines = jsonLines(outcome.out);
    ASSERT_EQ(lines.size(), 3u);
    for (const nlohmann::json& line : lines) {
        EXPECT_EQ(line["generator"]["a"], 48271) << line.dump();
        EXPECT_EQ(line["cycle"], 2147483646) << line.dump();
    }
    std::remove(path.c_str());
}

}  // namespace
