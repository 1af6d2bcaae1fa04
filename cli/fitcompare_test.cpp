// fit with several distributions ranked, and the words a fit says about its parameters.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/fit.h"
#include "cli/messages.h"
#include "cli/sample.h"
#include "cli/shell_test.h"

namespace {

namespace fs = std::filesystem;

// Runs the fit command in-process through callCommand and checks its exit code, its error text and
// its JSON or table output. The ranking tests first have the sample command draw a file through
// DrawnFile, then pass that file's path to fit as --input. The wording tests write a few fixed
// numbers by hand instead, so that likelihoods, bounds and the mode can be worked out on paper.
// The expected strings are matched as substrings of the real output, so rewording a message or
// changing column spacing in the command breaks them here.
ShellOutcome fit(const std::vector<const char*>& words) {
    return callCommand(fitCommand, words);
}

// `sample` with the words into a file of the test's own, removed when it ends.
class DrawnFile {
  public:
    // The words are taken by value, so appending to them leaves the caller's list alone. The path
    // is initialised before the body runs, which is what lets its c_str() be handed to the
    // command.
    DrawnFile(const std::string& name, std::vector<const char*> words) : path(temporaryPath(name)) {
        words.insert(words.end(), {"--quiet", "--output", path.c_str()});
        const ShellOutcome outcome = callCommand(sampleCommand, words);
        // A constructor cannot use ASSERT, which returns a value-less failure from the function,
        // so a failed draw is recorded and the test carries on to its fit.
        EXPECT_EQ(kExitOk, outcome.code) << outcome.err;
    }
    // Runs also when an ASSERT leaves the test early, so a failing test still removes its file.
    ~DrawnFile() { fs::remove(path); }
    const std::string path;
};

// Samples of each of three positive families: ranked by AIC the one they came from is first.
TEST(FitRanking, TheTrueFamilyRanksFirst) {
    // The truth is used three ways: in the file name, in the trace, and as the name expected at
    // rank 1.
    const struct {
        const char* truth;
        std::vector<const char*> words;
    } cases[] = {
        {"lognormal", {"--distribution", "lognormal", "--meanlog", "1", "--sdlog", "0.5"}},
        {"gamma", {"--distribution", "gamma", "--shape", "2", "--scale", "1.5"}},
        {"weibull", {"--distribution", "weibull", "--shape", "1.5", "--scale", "3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.truth);
        std::vector<const char*> words = c.words;
        // The count must agree with the 3000 in the BIC check below.
        words.insert(words.end(), {"--count", "3000", "--zo", "424242"});
        const DrawnFile data(std::string("ranked-") + c.truth + ".txt", words);
        const ShellOutcome outcome = fit({"--input", data.path.c_str(), "--distribution",
                                          "lognormal,gamma,weibull", "--bootstrap", "0", "--json"});
        ASSERT_EQ(kExitOk, outcome.code) << outcome.err;
        const nlohmann::json j = nlohmann::json::parse(outcome.out);
        // Both sizes are asserted, not just expected, because the loop indexes three entries of a
        // const document, where an index past the end is undefined.
        ASSERT_EQ(3u, j["candidates"].size());
        ASSERT_EQ(3u, j["ranking"].size());
        EXPECT_EQ(c.truth, j["ranking"][0]["distribution"]);
        // Starts below every finite AIC so the first row passes; LE then lets equal AICs stand
        // next to each other.
        double previous = -INFINITY;
        for (std::size_t r = 0; r < 3; ++r) {
            const nlohmann::json& entry = j["ranking"][r];
            // Ranks count from 1, while r and the candidate index count from 0.
            EXPECT_EQ(r + 1, entry["rank"]);
            EXPECT_LE(previous, entry["aic"].get<double>());
            previous = entry["aic"];
            // A ranking entry points into the candidates array by position, so the fitted details
            // are looked up there and the two names must agree.
            const nlohmann::json& doc = j["candidates"][entry["candidate"].get<std::size_t>()];
            EXPECT_EQ(entry["distribution"], doc["distribution"]);
            EXPECT_EQ(2, doc["estimatedParameters"]);
            // AIC is 2k - 2 ln L, and k = 2 gives the 4: a log-likelihood of -5000 would give
            // 10004. With k equal for all three families, the ranking follows the likelihood
            // alone.
            EXPECT_DOUBLE_EQ(4 - 2 * doc["logLikelihood"].get<double>(), doc["aic"]);
            // BIC is k ln n - 2 ln L. Here 2 ln 3000 is about 16.01, so a log-likelihood of -5000
            // would give about 10016.01.
            EXPECT_DOUBLE_EQ(2 * std::log(3000.0) - 2 * doc["logLikelihood"].get<double>(),
                             doc["bic"]);
        }
    }
}

// The table has a line per candidate in the ranking's order; one that cannot be fitted is
// listed last with its reason, and the others still rank.
TEST(FitRanking, TableListsEveryCandidate) {
    const DrawnFile data("ranked-table.txt",
                         {"--distribution", "gamma", "--shape", "3", "--count", "500"});
    // The list is awkward on purpose of coverage: beta comes first though it must be listed last,
    // Normal is capitalised though the table prints it in lower case, and gamma appears twice.
    const ShellOutcome outcome = fit({"--input", data.path.c_str(), "--distribution",
                                      "beta,gamma,Normal,gamma", "--bootstrap", "20", "--quiet"});
    ASSERT_EQ(kExitOk, outcome.code) << outcome.err;
    const std::string& text = outcome.out;
    for (const char* column : {"log-lik", "AIC", "BIC", "KS p", "A2 p", "U2 p", "verdict"}) {
        EXPECT_NE(std::string::npos, text.find(column)) << column;
    }
    // The leading newline ties the rank to the start of a line, and the space after the name keeps
    // a longer name from matching.
    const std::size_t gamma = text.find("\n1     gamma ");
    const std::size_t normal = text.find("\n2     normal ");
    const std::size_t beta = text.find("\n-     beta          cannot estimate");
    EXPECT_NE(std::string::npos, gamma) << text;
    EXPECT_LT(gamma, normal);
    EXPECT_LT(normal, beta);
    // The first and last occurrence coincide only when the text is not repeated.
    EXPECT_EQ(text.find("gamma("), text.rfind("gamma(")) << "gamma is fitted once";
}

TEST(FitRanking, RefusalsNameTheReason) {
    const DrawnFile data("ranked-refusals.txt", {"--distribution", "normal"});
    // Borrowed from data.path, so data has to outlive every use of it in the cases.
    const char* file = data.path.c_str();
    // In turn: a list without --input, an unknown name, a trailing comma, which yields an empty
    // name that is refused like any other, and a fixed parameter beside a list.
    const struct {
        std::vector<const char*> words;
        const char* message;
    } cases[] = {
        {{"--distribution", "normal,gamma"}, "compared on the values of --input"},
        {{"--input", file, "--distribution", "normal,gama"}, "'gama' is not one of"},
        {{"--input", file, "--distribution", "normal,"}, "'' is not one of"},
        {{"--input", file, "--distribution", "normal,t", "--scale", "2"},
         "parameters do not apply with several distributions"},
    };
    for (const auto& c : cases) {
        const ShellOutcome outcome = fit(c.words);
        EXPECT_EQ(kExitUsage, outcome.code);
        EXPECT_NE(std::string::npos, outcome.err.find(c.message)) << outcome.err;
    }
    // Both names are valid, so this is not a usage error: the samples are at fault, since neither
    // beta nor pareto can hold the negative values a normal yields. Hence the different exit code.
    const ShellOutcome none = fit({"--input", file, "--distribution", "beta,pareto"});
    EXPECT_EQ(kExitFailure, none.code);
    EXPECT_NE(std::string::npos, none.err.find("none of the distributions could be fitted"))
        << none.err;
}

// Samples 1, 2 and 4: the normal's log-likelihood at mean 0 and sd 2 is
// -3 ln(2 sqrt(2 pi)) - (1 + 4 + 16) / 8.
TEST(FitWords, LikelihoodAndTheDefaultsAreSaid) {
    const std::string path = temporaryPath("three.txt");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before fit reads it.
    std::ofstream(path) << "1\n2\n4\n";
    const ShellOutcome normal =
        fit({"--input", path.c_str(), "--distribution", "normal", "--sd", "2"});
    // The 21 is 1 + 4 + 16 and the 8 is 2 times sd squared, which comes to about -7.46126.
    const double expected = -3 * std::log(2 * std::sqrt(2 * std::numbers::pi)) - 21.0 / 8;
    char line[96];
    // Nothing is estimated here, so k is 0 and AIC and BIC are both -2 ln L, about 14.9225. The
    // spacing and the %.6g have to match the command's own line.
    std::snprintf(line, sizeof line, "log-likelihood      %.6g  AIC %.6g  BIC %.6g", expected,
                  -2 * expected, -2 * expected);
    EXPECT_NE(std::string::npos, normal.out.find(line)) << normal.out;
    EXPECT_NE(std::string::npos,
              normal.out.find("note: mean 0 is the default, assumed; --estimate fits it"))
        << normal.out;
    // Each case leaves a different set of parameters to default, be given or be estimated, and so
    // calls for a different note.
    const struct {
        std::vector<const char*> words;
        const char* note;
    } cases[] = {
        {{"--distribution", "normal"},
         "tested against normal(mean 0, sd 1), the defaults; --estimate fits them"},
        {{"--distribution", "uniform", "--estimate"},
         "--estimate: uniform has nothing to estimate but its bounds, which --estimate keeps "
         "and --estimate-bounds fits"},
        {{"--distribution", "normal", "--estimate", "--mean", "1", "--sd", "2"},
         "--estimate: every parameter of normal was given; nothing is estimated"},
        {{"--distribution", "gamma", "--estimate"},
         "min 0 is the default, assumed; --estimate-bounds fits it"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> words = c.words;
        words.insert(words.end(), {"--input", path.c_str(), "--bootstrap", "0"});
        const ShellOutcome outcome = fit(words);
        EXPECT_EQ(kExitOk, outcome.code) << outcome.err;
        EXPECT_NE(std::string::npos, outcome.out.find(std::string("note: ") + c.note))
            << outcome.out;
    }
    fs::remove(path);
}

// Nobody gave the bounds: the mode lies within the samples' range, whatever it is.
TEST(FitWords, TriangularEstimatesItsModeWithinTheSamples) {
    const std::string path = temporaryPath("wide.txt");
    // Five samples from 10 to 30 leave four gaps, so the mean spacing is 20 / 4 = 5 and the
    // expected bounds are 10 - 5 = 5 and 30 + 5 = 35.
    std::ofstream(path) << "10\n14\n15\n17\n30\n";
    const ShellOutcome outcome = fit({"--input", path.c_str(), "--distribution", "triangular",
                                      "--estimate", "--bootstrap", "0", "--json"});
    ASSERT_EQ(kExitOk, outcome.code) << outcome.err;
    const nlohmann::json j = nlohmann::json::parse(outcome.out);
    // The range widened by its mean spacing, 5 each side; the mode at the sample of the
    // greatest likelihood with those bounds (Python, every sample tried: ln L at 10, 14, 15,
    // 17, 30 is -15.876, -15.766, -15.830, -16.167, -17.822).
    EXPECT_EQ(5.0, j["parameters"]["min"]);
    EXPECT_EQ(35.0, j["parameters"]["max"]);
    // The greatest of the listed likelihoods is -15.766, at 14. The mode is one of the samples, so
    // it can be compared exactly.
    EXPECT_EQ(14.0, j["parameters"]["mode"]);
    // Bounds that were given still hold it.
    const ShellOutcome given = fit({"--input", path.c_str(), "--distribution", "triangular",
                                    "--estimate", "--min", "0", "--max", "40", "--json"});
    ASSERT_EQ(kExitOk, given.code) << given.err;
    // Had the given minimum been replaced by the widened range, this would be 5 instead of 0.
    EXPECT_EQ(0.0, nlohmann::json::parse(given.out)["parameters"]["min"]);
    fs::remove(path);
}

}  // namespace
