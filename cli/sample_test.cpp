#include "cli/sample.h"
#include "cli/shell_test.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/messages.h"
#include "engine/draws.h"
#include "engine/familygenerator.h"
#include "engine/integerlcg.h"
#include "engine/randomvariate.h"
#include "stats/distribution.h"

using namespace pellucine;

namespace {

namespace fs = std::filesystem;

using Outcome = ShellOutcome;

Outcome sample(const std::vector<const char*>& words) {
    return callCommand(sampleCommand, words);
}

std::vector<double> readLines(const std::string& text) {
    std::vector<double> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        double value = 0;
        const auto result = std::from_chars(line.data(), line.data() + line.size(), value);
        EXPECT_EQ(line.data() + line.size(), result.ptr) << line;
        // Shortest form: nothing shorter reads back to the same double.
        char shortest[32];
        EXPECT_EQ(line, std::string(shortest, std::to_chars(shortest, shortest + 32, value).ptr));
        values.push_back(value);
    }
    return values;
}

using Draw = std::function<double(RandomVariate&)>;

struct TransformCase {
    std::vector<const char*> words;
    RandomVariate generator;  // as the words set it
    Draw draw;
};

// Each distribution's samples are the engine's own draws, one call each, in order.
TEST(Sample, GivesTheEnginesDraws) {
    // The default generator, whose sums stay below 2^53: the dialog's arithmetic gives it too.
    const RandomVariate startUp(1, 2147483647, 48271, 0);
    const RandomVariate good(12345, 2147483647, 48271, 0);
    const std::vector<TransformCase> cases{
        {{"--distribution", "uniform"}, startUp, [](RandomVariate& g) { return g.uniform(0, 1); }},
        {{"--distribution", "Uniform", "--min", "-3", "--max", "2.5"},
         startUp,
         [](RandomVariate& g) { return g.uniform(-3, 2.5); }},
        {{"--distribution", "exponential", "--min", "1", "--mean", "3"},
         startUp,
         [](RandomVariate& g) { return 1 + g.exponential(0, 2); }},
        {{"--distribution", "triangular", "--min", "2", "--max", "6", "--mode", "5"},
         startUp,
         [](RandomVariate& g) { return g.triangular(2, 6, 5); }},
        {{"--distribution", "weibull", "--min", "0.5", "--scale", "2", "--shape", "0.7"},
         startUp,
         [](RandomVariate& g) { return g.weibull(0.5, 2, 0.7); }},
        {{"--distribution", "NORMAL", "--mean", "10", "--sd", "3"},
         startUp,
         [](RandomVariate& g) { return 10 + 3 * g.normal(0, 0); }},
        {{"--distribution", "normal", "--zo", "12345", "--m", "2147483647", "--a", "48271", "--c",
          "0"},
         good,
         [](RandomVariate& g) { return g.normal(0, 0); }},
        {{"--distribution", "weibull", "--shape", "3", "--zo=12345", "--m=2147483647", "--a=48271",
          "--c=0"},
         good,
         [](RandomVariate& g) { return g.weibull(0, 1, 3); }},
        {{"--distribution", "triangular", "--mode", "0", "--zo", "99", "--a", "1103515245", "--c",
          "12345", "--m", "2147483648", "--arithmetic", "dialog"},
         RandomVariate(99, 2147483648, 1103515245, 12345),
         [](RandomVariate& g) { return g.triangular(0, 1, 0); }},
    };
    for (const TransformCase& c : cases) {
        std::vector<const char*> words = c.words;
        words.insert(words.end(), {"--count", "3000"});
        std::string joined;
        for (const char* word : words) {
            joined += std::string(word) + " ";
        }
        SCOPED_TRACE(joined);
        const Outcome outcome = sample(words);
        ASSERT_EQ(kExitOk, outcome.code) << outcome.err;
        EXPECT_EQ("", outcome.err);
        const std::vector<double> values = readLines(outcome.out);
        ASSERT_EQ(3000u, values.size());
        RandomVariate engine = c.generator;
        for (std::size_t i = 0; i < values.size(); ++i) {
            ASSERT_EQ(c.draw(engine), values[i]) << "sample " << i;
        }
    }
}

// Constants of every width give the exact integer generator's draws, whose sums the
// dialog's doubles would round.
TEST(Sample, GivesTheIntegerGeneratorsDrawsAtEveryWidth) {
    struct WideCase {
        std::vector<const char*> constants;
        IntegerLcg generator;
    };
    const WideCase cases[] = {
        {{"--m", "2^31-1", "--a", "742938285"}, IntegerLcg(2147483647, 742938285, 0, 1)},
        {{"--m", "2^48", "--a", "25214903917", "--c", "11", "--zo", "0x5DEECE66D"},
         IntegerLcg(WideInt(1) << 48, 25214903917, 11, 25214903917)},
        {{"--m", "2^64", "--a", "6364136223846793005", "--c", "1442695040888963407"},
         IntegerLcg(WideInt(1) << 64, 6364136223846793005u, 1442695040888963407u, 1)},
        {{"--m", "2^128", "--a", "0x2360ED051FC65DA44385DF649FCCF645", "--c", "2^64+1"},
         IntegerLcg(WideInt(1) << 128, WideInt("0x2360ED051FC65DA44385DF649FCCF645"),
                    (WideInt(1) << 64) + 1, 1)},
    };
    for (const WideCase& c : cases) {
        for (const bool normal : {false, true}) {
            std::vector<const char*> words{"--count", "2000", "--quiet"};
            words.insert(words.end(), c.constants.begin(), c.constants.end());
            words.insert(words.end(), {"--distribution", normal ? "normal" : "uniform", "--min",
                                       "-3", "--max", "2.5"});
            if (normal) {
                words.resize(words.size() - 4);
            }
            const Outcome outcome = sample(words);
            ASSERT_EQ(kExitOk, outcome.code) << outcome.err;
            const std::vector<double> values = readLines(outcome.out);
            ASSERT_EQ(2000u, values.size());
            IntegerLcg engine = c.generator;
            double accepted = 0;
            for (std::size_t i = 0; i < values.size(); ++i) {
                const double expected = normal ? drawNormal(engine, kNormalMaxAttempts, accepted)
                                               : drawUniform(engine, -3, 2.5);
                ASSERT_EQ(expected, values[i]) << c.constants[1] << " sample " << i;
            }
        }
    }
}

// The added families are the quantile functions of the generator's unit values, one each.
TEST(Sample, AddedFamiliesInvertTheUnitValues) {
    using K = DistributionKind;
    const struct {
        std::vector<const char*> words;
        K kind;
        ParameterValues parameters;
    } cases[] = {
        {{"--distribution", "lognormal", "--min", "1", "--meanlog", "0.5", "--sdlog", "2"},
         K::Lognormal,
         {1, 0.5, 2}},
        {{"--distribution", "gamma", "--shape", "0.3", "--scale", "2"}, K::Gamma, {0, 2, 0.3}},
        {{"--distribution", "beta", "--min", "-1", "--max", "3", "--shape1", "0.5", "--shape2",
          "2"},
         K::Beta,
         {-1, 3, 0.5, 2}},
        {{"--distribution", "logistic", "--location", "5", "--scale", "2"}, K::Logistic, {5, 2}},
        {{"--distribution", "gumbel", "--location", "-1"}, K::Gumbel, {-1, 1}},
        {{"--distribution", "pareto", "--scale", "3", "--shape", "1.5"}, K::Pareto, {3, 1.5}},
        {{"--distribution", "Cauchy", "--scale", "0.1"}, K::Cauchy, {0, 0.1}},
        {{"--distribution", "laplace", "--location", "2", "--scale", "4"}, K::Laplace, {2, 4}},
        {{"--distribution", "rayleigh", "--min", "-2", "--scale", "3"}, K::Rayleigh, {-2, 3}},
        {{"--distribution", "t", "--df", "2.5", "--location", "1", "--scale", "0.5"},
         K::StudentT,
         {1, 0.5, 2.5}},
    };
    for (const auto& c : cases) {
        for (const bool wide : {false, true}) {
            std::vector<const char*> words = c.words;
            words.insert(words.end(), {"--count", "2000", "--quiet"});
            if (wide) {
                words.insert(words.end(), {"--m", "2^64", "--a", "6364136223846793005", "--c",
                                           "1442695040888963407"});
            }
            SCOPED_TRACE(std::string(c.words[1]) + (wide ? " 2^64" : ""));
            const Outcome outcome = sample(words);
            ASSERT_EQ(kExitOk, outcome.code) << outcome.err;
            const std::vector<double> values = readLines(outcome.out);
            ASSERT_EQ(2000u, values.size());
            IntegerLcg engine =
                wide ? IntegerLcg(WideInt(1) << 64, 6364136223846793005u, 1442695040888963407u, 1)
                     : IntegerLcg(2147483647, 48271, 0, 1);
            const TargetDistribution target = TargetDistribution::of(c.kind, c.parameters);
            for (std::size_t i = 0; i < values.size(); ++i) {
                ASSERT_EQ(target.quantile(engine.nextUniform()), values[i]) << "sample " << i;
            }
        }
    }
}

TEST(Sample, GivesAFamilysDraws) {
    const Outcome outcome = sample({"--count", "2000", "--quiet", "--distribution", "normal",
                                    "--generator", "mrg31k3p", "--seeds", "1,2,3/4,5,6"});
    ASSERT_EQ(kExitOk, outcome.code) << outcome.err;
    const std::vector<double> values = readLines(outcome.out);
    ASSERT_EQ(2000u, values.size());
    FamilyDefinition d = *presetDefinition("mrg31k3p");
    d.seeds = {{1, 2, 3}, {4, 5, 6}};
    FamilyGenerator engine(d);
    double accepted = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(drawNormal(engine, kNormalMaxAttempts, accepted), values[i]) << i;
    }
}

// A run that consumes more unit values than the seed's cycle holds is told so, once.
TEST(Sample, WarnsWhereTheGeneratorRepeats) {
    struct RepeatCase {
        std::vector<const char*> words;
        const char* warning;  // "" for none
    };
    const RepeatCase cases[] = {
        {{"--count", "3000"}, "the generator repeats after 2048 values; 3000 asked\n"},
        {{"--count", "2048"}, ""},
        // A normal sample takes at least three unit values.
        {{"--count", "1000", "--distribution", "normal"},
         "the generator repeats after 2048 values; 3000 asked\n"},
        {{"--count", "3000", "--quiet"}, ""},
        // The dialog's arithmetic, exact here, has the same cycle.
        {{"--count", "3000", "--arithmetic", "dialog"}, "repeats after 2048 values"},
        // A seed between the states falls onto the same cycle.
        {{"--count", "3000", "--arithmetic", "dialog", "--zo", "7.5"}, "repeats after 2048"},
    };
    for (const RepeatCase& c : cases) {
        std::vector<const char*> words{"--m", "160000000", "--a", "5", "--c", "3"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        if (std::find(words.begin(), words.end(), std::string("--zo")) == words.end()) {
            words.insert(words.end(), {"--zo", "7"});
        }
        if (std::find(words.begin(), words.end(), std::string("--distribution")) == words.end()) {
            words.insert(words.end(), {"--distribution", "uniform"});
        }
        const Outcome outcome = sample(words);
        ASSERT_EQ(kExitOk, outcome.code) << outcome.err;
        const std::size_t at = outcome.err.find("repeats");
        if (*c.warning == '\0') {
            EXPECT_EQ(at, std::string::npos) << outcome.err;
        } else {
            EXPECT_NE(outcome.err.find(c.warning), std::string::npos) << outcome.err;
            EXPECT_EQ(outcome.err.find("repeats", at + 1), std::string::npos) << outcome.err;
        }
    }
    EXPECT_EQ(sample({"--distribution", "uniform", "--count", "1e5"}).err, "");
    // Where the cycle is unknown nothing is said.
    EXPECT_EQ(sample({"--distribution", "uniform", "--count", "1e5", "--m", "1000.5", "--a", "3"})
                  .err.find("repeats"),
              std::string::npos);
}

TEST(Sample, CountsAndOutputFile) {
    EXPECT_EQ("", sample({"--distribution", "uniform", "--count", "0"}).out);
    EXPECT_EQ(1000u, readLines(sample({"--distribution", "uniform"}).out).size());
    EXPECT_EQ(20000u,
              readLines(sample({"--distribution", "uniform", "--count", "2e4"}).out).size());

    const fs::path folder = fs::path(::testing::TempDir()) / "pellucine-sample-file";
    fs::create_directories(folder);
    const std::string path = (folder / "samples.txt").string();
    const Outcome toFile =
        sample({"--distribution", "normal", "--count", "20000", "--output", path.c_str()});
    ASSERT_EQ(kExitOk, toFile.code) << toFile.err;
    EXPECT_EQ("", toFile.out);
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    EXPECT_EQ(sample({"--distribution", "normal", "--count", "20000"}).out, written);
    EXPECT_EQ(written,
              sample({"--distribution", "normal", "--count", "20000", "--output", "-"}).out);
    fs::remove_all(folder);
}

// A generator stuck at 0.9: the normal draw accepts no attempt and has no value.
TEST(Sample, SamplesWithoutValueAreWrittenAndTold) {
    const Outcome outcome = sample({"--distribution", "normal", "--count", "3", "--zo", "9", "--m",
                                    "10", "--a", "1", "--c", "0"});
    EXPECT_EQ(kExitOk, outcome.code);
    EXPECT_EQ("nan\nnan\nnan\n", outcome.out);
    EXPECT_NE(std::string::npos, outcome.err.find("3 of the samples are not numbers"))
        << outcome.err;
}

struct RefusalCase {
    std::vector<const char*> words;
    int code;
    const char* message;
};

TEST(Sample, RefusalsNameTheOptionAndWriteNothing) {
    const std::vector<RefusalCase> cases{
        {{}, kExitUsage, "--distribution is required"},
        {{"--distribution", "gama"}, kExitUsage, "'gama' is not one of uniform, exponential"},
        {{"--distribution", "gamma"}, kExitUsage, "--shape is required for gamma"},
        {{"--distribution", "beta", "--shape1", "2"}, kExitUsage, "--shape2 is required for beta"},
        {{"--distribution", "t", "--df", "3", "--sd", "1"},
         kExitUsage,
         "'--sd' does not apply to t"},
        {{"--distribution", "lognormal", "--sdlog", "0"}, kExitFailure, "--sdlog must be above 0"},
        {{"--distribution", "beta", "--shape1", "1", "--shape2", "1", "--min", "1"},
         kExitFailure,
         "--max must be above --min"},
        {{"--distribution", "t", "--df", "-1"}, kExitFailure, "--df must be above 0"},
        {{"--distribution", "pareto", "--shape", "3", "--scale", "0"},
         kExitFailure,
         "--scale must be above 0"},
        // The smallest unit value of 2^-128 to the power -1/0.01 lies beyond the doubles.
        {{"--distribution", "pareto", "--shape", "0.01", "--m", "2^128", "--a", "5"},
         kExitFailure,
         "draws can overflow: the quantile of the extreme unit values"},
        {{"--distribution", "uniform", "--count", "12abc"}, kExitUsage, "option '--count'"},
        {{"--distribution", "uniform", "--count", "2.5"}, kExitUsage, "not a whole number"},
        {{"--distribution", "uniform", "--count", "-1"}, kExitUsage, "option '--count'"},
        {{"--distribution", "uniform", "--count", "1000000000001"}, kExitUsage, "from 0 to"},
        {{"--distribution", "uniform", "--max", "0x10"}, kExitUsage, "option '--max'"},
        {{"--distribution", "uniform", "--max", ""}, kExitUsage, "option '--max'"},
        {{"--distribution", "uniform", "--max", "inf"}, kExitUsage, "option '--max'"},
        {{"--distribution", "normal", "--sd", "nan"}, kExitUsage, "option '--sd'"},
        {{"--distribution", "uniform", "--mode", "0.5"},
         kExitUsage,
         "'--mode' does not apply to uniform"},
        {{"--distribution", "normal", "--min", "0"}, kExitUsage, "'--min' does not apply"},
        {{"--distribution", "triangular"}, kExitUsage, "--mode is required for triangular"},
        {{"--distribution", "weibull"}, kExitUsage, "--shape is required for weibull"},
        {{"--distribution", "uniform", "--zo", "7x"}, kExitUsage, "option '--zo'"},
        {{"--distribution", "uniform", "--output", ""}, kExitUsage, "option '--output'"},
        {{"--distribution", "uniform", "--frobnicate"}, kExitUsage, "--frobnicate"},
        {{"--distribution", "uniform", "--min", "1", "--max", "1"},
         kExitFailure,
         "--max must be above --min"},
        {{"--distribution", "uniform", "--min", "-1e308", "--max", "1e308"},
         kExitFailure,
         "beyond the range"},
        {{"--distribution", "exponential", "--min", "2", "--mean", "1"},
         kExitFailure,
         "--mean must be above --min"},
        {{"--distribution", "triangular", "--mode", "1.5"}, kExitFailure, "--mode must lie within"},
        {{"--distribution", "triangular", "--min", "2", "--max", "1", "--mode", "1.5"},
         kExitFailure,
         "--max must be above --min"},
        {{"--distribution", "weibull", "--shape", "0"}, kExitFailure, "--shape must be above 0"},
        {{"--distribution", "weibull", "--shape", "1", "--scale", "-1"},
         kExitFailure,
         "--scale must be above 0"},
        {{"--distribution", "normal", "--sd", "0"}, kExitFailure, "--sd must be above 0"},
        // A text that is not a number is a usage error even beside a value refused.
        {{"--distribution", "normal", "--sd", "0", "--zo", "x"}, kExitUsage, "option '--zo'"},
        {{"--distribution", "uniform", "--m", "0.5"}, kExitFailure, "'M'"},
        {{"--distribution", "uniform", "--m", "1e300", "--a", "1e300"},
         kExitUsage,
         "option '--m': '1e300' is above 2^128"},
        {{"--distribution", "uniform", "--m", "1e300", "--a", "1e300", "--arithmetic", "dialog"},
         kExitFailure,
         ""},
    };
    const fs::path folder = fs::path(::testing::TempDir()) / "pellucine-sample-refusals";
    fs::create_directories(folder);
    const std::string target = (folder / "never.txt").string();
    for (const RefusalCase& c : cases) {
        for (const bool toFile : {false, true}) {
            std::vector<const char*> words = c.words;
            const bool hasOutput = std::find_if(c.words.begin(), c.words.end(), [](const char* w) {
                                       return std::string(w) == "--output";
                                   }) != c.words.end();
            if (toFile && !hasOutput) {
                words.insert(words.end(), {"--output", target.c_str()});
            }
            std::string joined;
            for (const char* word : words) {
                joined += std::string(word) + " ";
            }
            SCOPED_TRACE(joined);
            const Outcome outcome = sample(words);
            EXPECT_EQ(c.code, outcome.code);
            EXPECT_EQ("", outcome.out);
            EXPECT_NE(std::string::npos, outcome.err.find(c.message)) << outcome.err;
            EXPECT_TRUE(fs::is_empty(folder));
        }
    }
    fs::remove_all(folder);
}

TEST(Sample, HelpGoesToStandardOutput) {
    const Outcome outcome = sample({"--distribution", "nonsense", "--help"});
    EXPECT_EQ(kExitOk, outcome.code);
    EXPECT_NE(std::string::npos, outcome.out.find("usage: pellucine-cli sample"));
}

TEST(Sample, FailedWritesAndInterruption) {
    const std::string cli = PELLUCINE_CLI;
    EXPECT_EQ(kExitFailure,
              shell("CLI sample --distribution uniform --count 1e6 > /dev/full").code);

    // Ctrl-C ends the block and says how many samples were drawn. An earlier FILE stays as
    // it was, with no temporary file left; standard output keeps the whole lines it took.
    // A folder of this process's own: other test runs on the machine may be at it too.
    const fs::path folder =
        fs::path(::testing::TempDir()) / ("pellucine-sample-interrupt-" + std::to_string(getpid()));
    for (const bool toFile : {true, false}) {
        SCOPED_TRACE(toFile ? "--output" : "standard output");
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string target = (folder / "big.txt").string();
        const std::string err = folder.string() + ".err";
        if (toFile) {
            std::ofstream(target) << "earlier\n";
        }
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::freopen(err.c_str(), "w", stderr);
            if (toFile) {
                execl(cli.c_str(), cli.c_str(), "sample", "--distribution", "normal", "--count",
                      "1e12", "--output", target.c_str(), static_cast<char*>(nullptr));
            } else {
                std::freopen(target.c_str(), "w", stdout);
                execl(cli.c_str(), cli.c_str(), "sample", "--distribution", "normal", "--count",
                      "1e12", static_cast<char*>(nullptr));
            }
            _exit(127);
        }
        // Wait until the first block is written (into the temporary file, or to standard
        // output), so the tool is in its loop.
        const auto writing = [&] {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(folder, error)) {
                const bool ours = toFile ? entry.path().filename().string().starts_with(".big.txt.")
                                         : entry.path() == target;
                if (ours && fs::file_size(entry.path(), error) > 0 && !error) {
                    return true;
                }
            }
            return false;
        };
        for (int i = 0; i < 3000 && !writing(); ++i) {
            usleep(10000);
        }
        usleep(200000);
        kill(pid, SIGINT);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(kExitInterrupted, WEXITSTATUS(status));
        std::ifstream in(err);
        const std::string message((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        const std::size_t after = message.find("interrupted after ");
        ASSERT_NE(std::string::npos, after) << message;
        const unsigned long long told = std::stoull(message.substr(after + 18));
        EXPECT_GT(told, 0u);
        EXPECT_NE(message.find(" of 1000000000000 samples"), std::string::npos) << message;
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
        fs::remove(err);
        if (toFile) {
            EXPECT_NE(message.find("'" + target + "' was not replaced"), std::string::npos)
                << message;
            EXPECT_EQ(readFile(target), "earlier\n");
            continue;
        }
        std::ifstream kept(target);
        std::string line;
        unsigned long long lines = 0;
        while (std::getline(kept, line)) {
            std::size_t used = 0;
            std::stod(line, &used);
            EXPECT_EQ(used, line.size()) << line;
            ++lines;
        }
        EXPECT_EQ(lines, told);
        std::ifstream tail(target, std::ios::binary | std::ios::ate);
        tail.seekg(-1, std::ios::end);
        EXPECT_EQ(tail.get(), '\n');
    }
    fs::remove_all(folder);
}

}  // namespace
