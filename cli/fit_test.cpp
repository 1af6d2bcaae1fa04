#include "cli/fit.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/messages.h"
#include "cli/pngread_test.h"
#include "cli/shell_test.h"
#include "stats/goodness.h"

using namespace pellucine;

namespace {

using Outcome = ShellOutcome;

Outcome fit(const std::vector<const char*>& words) {
    return callCommand(fitCommand, words);
}

nlohmann::json fitJson(std::vector<const char*> words) {
    words.push_back("--json");
    const Outcome outcome = fit(words);
    EXPECT_EQ(kExitOk, outcome.code) << outcome.err;
    return nlohmann::json::parse(outcome.out);
}

// The same samples (`sample` with these words) read by SciPy 1.10: numpy mean, var(ddof=1),
// scipy.stats skew, kurtosis, kstest(cdf, method="exact"; above 140 samples SciPy
// approximates, so its p-value agrees to 1e-6 only), chisquare of the counts of
// floor(100 F(x)), A^2 by its formula with logcdf and logsf, numpy.corrcoef(x[:-1], x[1:]).
struct ReferenceRun {
    std::vector<const char*> words;
    double mean, variance, skewness, kurtosis;
    double expectedMean, expectedVariance, expectedSkewness, expectedKurtosis;
    double ksD, ksP, ksTolerance;
    double chi, chiP;
    double a2;
    double serial;
    const char* verdict = "Consistent with the distribution at the 1% level.";
};

const std::vector<ReferenceRun>& referenceRuns() {
    static const std::vector<ReferenceRun> runs{
        {{"--distribution", "normal", "--mean", "5", "--sd", "2", "--count", "300", "--m",
          "2147483647", "--a", "48271", "--c", "0", "--zo", "42"},
         4.983023569799656,
         3.802825525548618,
         -0.04203438673735094,
         -0.1501428478297342,
         5.0,
         4.0,
         0.0,
         0.0,
         0.036644346282468154,
         0.8012339543472062,
         1e-6,
         115.33333333333333,
         0.12523204214751504,
         0.44305473976965004,
         0.05764959695252181},
        // Beyond SciPy's exact range its limit is off by 0.006: here the p-value is the
        // matrix method carried out with mpmath at 40 digits.
        {{"--distribution", "exponential", "--min", "1", "--mean", "3", "--count", "2000", "--m",
          "2147483647", "--a", "48271", "--c", "0", "--zo", "42"},
         3.0293031465246636,
         4.020772811755511,
         1.9026604795225783,
         5.0190868786156795,
         3.0,
         4.0,
         2.0,
         6.0,
         0.01711135526286034,
         0.59540523153936542,
         1e-12,
         94.6,
         0.6063708422394731,
         0.5392191027715398,
         0.0075013793491292835},
        {{"--distribution", "triangular", "--min", "1", "--max", "5", "--mode", "2", "--count",
          "500", "--m", "2147483647", "--a", "48271", "--c", "0", "--zo", "2026"},
         2.6504914460645685,
         0.7345690861900606,
         0.4609935603779154,
         -0.5597142854996364,
         2.666666666666667,
         0.7222222222222222,
         0.4224039833745502,
         -0.6,
         0.03169822830040864,
         0.6843131951555959,
         1e-6,
         112.39999999999999,
         0.1686981738387474,
         0.45598017441164984,
         -0.007404197139886205},
        {{"--distribution", "weibull", "--min", "0.5", "--scale", "2", "--shape", "0.8", "--count",
          "1500", "--m", "2147483647", "--a", "48271", "--c", "0", "--zo", "2026"},
         2.7715598613789902,
         7.877910766347554,
         2.836803051259906,
         13.603893886648315,
         2.7660061926386925,
         8.158619816714468,
         2.8146485795985123,
         12.740742094087954,
         0.01828396670657706,
         0.69053199804655097,
         1e-12,
         98.39999999999999,
         0.4981257414515189,
         0.37953099643937094,
         -0.02662221374081317},
        // A hundred samples that happen to sit low: two tests reject them.
        {{"--distribution", "uniform", "--min", "-1", "--max", "3", "--count", "100", "--m",
          "2147483647", "--a", "48271", "--c", "0", "--zo", "2026"},
         0.6928604797520025,
         1.3195352724465694,
         0.25248608611755574,
         -1.1188637298107458,
         1.0,
         1.3333333333333333,
         0.0,
         -1.2,
         0.16512228146433933,
         0.007506020711094242,
         1e-12,
         134.0,
         0.011037702137207991,
         4.046531062645883,
         -0.05284696040866667,
         "Not consistent with the distribution at the 1% level: rejected by Kolmogorov-Smirnov "
         "(p = 0.0075) and Anderson-Darling (p = 0.0083)."},
    };
    return runs;
}

// The chi-square references count 100 bins, which the runs ask for.
nlohmann::json referenceJson(const ReferenceRun& run) {
    std::vector<const char*> words = run.words;
    words.insert(words.end(), {"--bins", "100"});
    return fitJson(words);
}

TEST(Fit, JsonMatchesAnIndependentPackage) {
    for (const ReferenceRun& run : referenceRuns()) {
        SCOPED_TRACE(run.words[1]);
        const nlohmann::json j = referenceJson(run);
        std::set<std::string> keys;
        for (const auto& [key, value] : j.items()) {
            keys.insert(key);
        }
        for (const char* likelihood : {"logLikelihood", "estimatedParameters", "aic", "bic"}) {
            EXPECT_EQ(1u, keys.erase(likelihood)) << likelihood;
        }
        EXPECT_EQ((std::set<std::string>{"distribution", "count", "parameters", "generator", "mean",
                                         "variance", "skewness", "kurtosis", "ks", "chiSquare",
                                         "andersonDarling", "kuiper", "cramerVonMises", "watson",
                                         "serialCorrelation", "serialCorrelationPValue", "alpha",
                                         "notes", "verdict"}),
                  keys);
        EXPECT_EQ(run.words[1], j["distribution"]);
        EXPECT_NEAR(run.mean, j["mean"]["sample"], 1e-12);
        EXPECT_NEAR(run.variance, j["variance"]["sample"], 1e-12);
        EXPECT_NEAR(run.skewness, j["skewness"]["sample"], 1e-12);
        EXPECT_NEAR(run.kurtosis, j["kurtosis"]["sample"], 1e-11);
        EXPECT_NEAR(run.expectedMean, j["mean"]["expected"], 1e-12);
        EXPECT_NEAR(run.expectedVariance, j["variance"]["expected"], 1e-12);
        EXPECT_NEAR(run.expectedSkewness, j["skewness"]["expected"], 1e-12);
        EXPECT_NEAR(run.expectedKurtosis, j["kurtosis"]["expected"], 1e-12);
        EXPECT_NEAR(run.ksD, j["ks"]["statistic"], 1e-15);
        EXPECT_NEAR(run.ksP, j["ks"]["pValue"], run.ksTolerance);
        EXPECT_EQ(100, j["chiSquare"]["bins"]);
        EXPECT_NEAR(run.chi, j["chiSquare"]["statistic"], 1e-9);
        EXPECT_NEAR(run.chiP, j["chiSquare"]["pValue"], 1e-12);
        EXPECT_NEAR(run.a2, j["andersonDarling"]["statistic"], 1e-10);
        EXPECT_NEAR(run.serial, j["serialCorrelation"], 1e-12);
        EXPECT_EQ(run.verdict, j["verdict"]["text"]);
    }
}

// The same runs: Kuiper's V, W^2 and U^2 by their formulas in Python over the samples that
// `sample` writes, with the distribution functions of Python's math module; the p-values of
// W^2 beyond the table's counts from Csorgo and Faraway's expansion with Anderson and
// Darling's limit, summed with mpmath at 30 digits (that expansion gives SciPy's own
// published examples). The table's p-values are checked against simulation in
// stats/goodness_test.cpp; here the report gives those of the statistics and the count.
TEST(Fit, KuiperCramerVonMisesAndWatsonMatchIndependentValues) {
    const struct {
        double v, w2, w2P, u2;
    } references[] = {
        {0.06732085970132784, 0.05938538650381664, 0.81822910173805238, 0.0590673712934323},
        {0.02022358601131649, 0.0994236750233239, 0.58775227524417945, 0.04314397647411623},
        {0.0499989095376801, 0.06912166733481784, 0.7571913065237813, 0.04844808273886331},
        {0.026404280166640426, 0.06590655798304837, 0.77697845970050998, 0.035767074401646115},
        {0.18002500728705195, 0.7231933319081814, 0.011028640563417658, 0.13360155129461537},
    };
    const auto& runs = referenceRuns();
    ASSERT_EQ(std::size(references), runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].words[1]);
        const nlohmann::json j = referenceJson(runs[i]);
        const auto& r = references[i];
        const std::uint64_t n = j["count"];
        EXPECT_NEAR(r.v, j["kuiper"]["statistic"], 1e-14);
        EXPECT_NEAR(kuiperPValue(n, r.v), j["kuiper"]["pValue"], 1e-12);
        EXPECT_NEAR(r.w2, j["cramerVonMises"]["statistic"], 1e-12);
        EXPECT_NEAR(n > kEdfTableLargest ? r.w2P : cramerVonMisesPValue(n, r.w2),
                    j["cramerVonMises"]["pValue"], 1e-12);
        EXPECT_NEAR(r.u2, j["watson"]["statistic"], 1e-12);
        EXPECT_NEAR(watsonPValue(n, r.u2), j["watson"]["pValue"], 1e-12);
        const std::string methods = j["kuiper"]["method"].get<std::string>() + " " +
                                    j["cramerVonMises"]["method"].get<std::string>() + " " +
                                    j["watson"]["method"].get<std::string>();
        EXPECT_EQ(n > kEdfTableLargest ? "table Csorgo-Faraway table" : "table table table",
                  methods);
    }
}

TEST(Fit, ParametersAndGeneratorInTheReport) {
    const nlohmann::json j = fitJson({"--distribution", "Weibull", "--shape", "2", "--min", "1",
                                      "--count", "50", "--bins", "7", "--zo", "3"});
    EXPECT_EQ(nlohmann::json({{"min", 1.0}, {"scale", 1.0}, {"shape", 2.0}}), j["parameters"]);
    EXPECT_EQ(
        nlohmann::json(
            {{"arithmetic", "integer"}, {"zo", 3}, {"m", 2147483647}, {"a", 48271}, {"c", 0}}),
        j["generator"]);
    EXPECT_EQ(50, j["count"]);
    EXPECT_EQ(7, j["chiSquare"]["bins"]);

    const Outcome table = fit({"--distribution", "triangular", "--mode", "0.2", "--count", "500"});
    ASSERT_EQ(kExitOk, table.code);
    for (const char* part :
         {"triangular(min 0, max 1, mode 0.2)",
          "Zo 1, M 2147483647, A 48271, C 0, integer arithmetic", "count               500",
          "excess kurtosis", "Kolmogorov-Smirnov", "(100 bins, 99 degrees of freedom)",
          "Anderson-Darling", "serial correlation", "verdict: "}) {
        EXPECT_NE(std::string::npos, table.out.find(part)) << part << "\n" << table.out;
    }
}

// Constants beyond 64 bits are JSON integer literals with every digit.
TEST(Fit, WideGeneratorInTheJson) {
    const Outcome outcome =
        fit({"--distribution", "uniform", "--count", "200", "--json", "--quiet", "--m", "2^128",
             "--a", "0x2360ED051FC65DA44385DF649FCCF645", "--c", "2^64+1"});
    ASSERT_EQ(kExitOk, outcome.code) << outcome.err;
    EXPECT_NE(outcome.out.find("\"m\": 340282366920938463463374607431768211456"), std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("\"a\": 47026247687942121848144207491837523525"), std::string::npos);
    EXPECT_NE(outcome.out.find("\"c\": 18446744073709551617"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(outcome.out)["generator"]["arithmetic"], "integer");
}

TEST(Fit, FamilyInTheJsonWithItsStateAndOffset) {
    // A coefficient below -2^63 and a modulus above 2^64 travel as exact integers.
    const Outcome outcome =
        fit({"--distribution", "uniform", "--count", "200", "--json", "--quiet", "--generator",
             "mrg", "--m", "2^127-1", "--coefficients", "-2^100,0,5", "--seeds", "1,2,3"});
    ASSERT_EQ(kExitOk, outcome.code) << outcome.err;
    EXPECT_NE(outcome.out.find("\"m\": 170141183460469231731687303715884105727"), std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("-1267650600228229401496703205376"), std::string::npos);
    const nlohmann::json generator = nlohmann::json::parse(outcome.out)["generator"];
    EXPECT_EQ(generator["family"], "mrg");
    EXPECT_EQ(generator["seeds"], nlohmann::json::parse("[[1, 2, 3]]"));
    EXPECT_EQ(generator["offset"], 200);
}

// Values that do not exist are null, and the verdict says why.
TEST(Fit, MissingValuesAreNull) {
    // Zi stays 0: every sample is the lower bound, where F is 0 and A^2 is infinite.
    const nlohmann::json atZero = fitJson({"--distribution", "uniform", "--count", "5", "--zo", "0",
                                           "--m", "10", "--a", "3", "--c", "0"});
    EXPECT_TRUE(atZero["andersonDarling"]["statistic"].is_null());
    EXPECT_TRUE(atZero["andersonDarling"]["pValue"].is_null());
    EXPECT_EQ(1.0, atZero["ks"]["statistic"]);
    EXPECT_TRUE(atZero["skewness"]["sample"].is_null());
    EXPECT_NE(std::string::npos,
              atZero["verdict"]["text"].get<std::string>().find("no value for Anderson-Darling"));

    // Zi stays 9 of 10: the normal draw accepts no attempt and has no value.
    const nlohmann::json noValue = fitJson({"--distribution", "normal", "--count", "4", "--zo", "9",
                                            "--m", "10", "--a", "1", "--c", "0"});
    EXPECT_TRUE(noValue["mean"]["sample"].is_null());
    EXPECT_TRUE(noValue["ks"]["statistic"].is_null());
    EXPECT_EQ(0.0, noValue["mean"]["expected"]);
    EXPECT_NE(std::string::npos,
              noValue["verdict"]["text"].get<std::string>().find("4 samples are not numbers"));
}

namespace fs = std::filesystem;

TEST(Fit, PicturesAreWrittenAndReadBack) {
    const fs::path folder = fs::path(::testing::TempDir()) / "pellucine-fit-pictures";
    fs::create_directories(folder);
    const std::string png = (folder / "fit.png").string();
    const Outcome drawn = fit({"--distribution", "exponential", "--count", "20000", "--png",
                               png.c_str(), "--size", "640x400"});
    ASSERT_EQ(kExitOk, drawn.code) << drawn.err;
    EXPECT_NE(std::string::npos, drawn.out.find("picture: " + png + ", 640 x 400 pixels"));
    const PngPicture picture = readPng(png);
    ASSERT_TRUE(picture.ok);
    EXPECT_EQ(640, picture.width);
    EXPECT_EQ(400, picture.height);
    // Bars fill much of the plot: many pixels are neither white nor near it.
    int coloured = 0;
    for (int row = 0; row < picture.height; ++row) {
        for (int column = 0; column < picture.width; ++column) {
            coloured += picture.at(column, row) < 0xe0e0e0 ? 1 : 0;
        }
    }
    EXPECT_GT(coloured, 640 * 400 / 10);

    const std::string svg = (folder / "fit.SVG").string();
    const Outcome vector =
        fit({"--distribution", "normal", "--count", "2000", "--json", "--png", svg.c_str()});
    ASSERT_EQ(kExitOk, vector.code) << vector.err;
    EXPECT_TRUE(nlohmann::json::accept(vector.out));
    std::ifstream in(svg);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(text.starts_with("<?xml"));
    EXPECT_NE(std::string::npos, text.find("width=\"800px\" height=\"500px\""));
    EXPECT_NE(std::string::npos, text.find("normal(mean 0, sd 1), 2000 samples"));
    EXPECT_NE(std::string::npos, text.find("Zo 1, M 2147483647, A 48271, C 0"));

    // A picture that cannot be written is told before the work, and nothing is printed.
    const std::string nowhere = (folder / "missing" / "fit.png").string();
    const Outcome refused = fit({"--distribution", "uniform", "--png", nowhere.c_str()});
    EXPECT_EQ(kExitFailure, refused.code);
    EXPECT_EQ("", refused.out);
    EXPECT_NE(std::string::npos, refused.err.find("missing")) << refused.err;
    fs::remove_all(folder);
}

struct RefusalCase {
    std::vector<const char*> words;
    int code;
    const char* message;
};

TEST(Fit, RefusalsNameTheOption) {
    const std::vector<RefusalCase> cases{
        {{"--distribution", "uniform", "--bins", "1"},
         kExitUsage,
         "option '--bins': '1' is not a whole number from 2 to 1000000"},
        {{"--distribution", "uniform", "--bins", "ten"}, kExitUsage, "option '--bins'"},
        {{"--distribution", "uniform", "--bins", "1e7"}, kExitUsage, "option '--bins'"},
        {{"--distribution", "uniform", "--size", "8193"}, kExitUsage, "option '--size'"},
        {{"--distribution", "uniform", "--png", "fit.jpg"}, kExitUsage, "option '--png'"},
        {{"--distribution", "uniform", "--size", "0x500"}, kExitUsage, "option '--size'"},
        {{"--distribution", "uniform", "--size", "800x5.5"}, kExitUsage, "option '--size'"},
        {{"--distribution", "uniform", "--png", ""}, kExitUsage, "option '--png'"},
        {{"--distribution", "uniform", "--png", "-"}, kExitUsage, "give a file name"},
        {{"--distribution", "uniform", "--json=yes"}, kExitUsage, "--json"},
        {{"--distribution", "weibull", "--shape", "-2"}, kExitFailure, "--shape must be above 0"},
        {{"--distribution", "uniform", "--count", "1e12"},
         kExitFailure,
         "needs 11444092 MiB for the sorted samples"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.message);
        const Outcome outcome = fit(c.words);
        EXPECT_EQ(c.code, outcome.code);
        EXPECT_EQ("", outcome.out);
        EXPECT_NE(std::string::npos, outcome.err.find(c.message)) << outcome.err;
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// An endless input is refused at the bound that binds, before memory runs out: the array's
// growth, its old and new copies side by side, is counted as well.
TEST(Fit, EndlessInputStopsAtTheMemoryBound) {
    if (kSanitized) {
        GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
    }
    const Outcome outcome =
        shell("yes 0.5 | (ulimit -v 400000; CLI fit --distribution uniform --input - --quiet)");
    EXPECT_EQ(kExitFailure, outcome.code);
    EXPECT_NE(std::string::npos,
              outcome.err.find("standard input holds more values than fit in the "))
        << outcome.err;
    EXPECT_NE(std::string::npos,
              outcome.err.find(" that the address-space limit (ulimit -v) leaves ("))
        << outcome.err;
    EXPECT_EQ("", outcome.out);
}

// A good generator: over five distributions and twenty seeds each test rejects at the 1%
// level about once in a hundred runs. A fault in a transform, a distribution function or a
// p-value shows as many more.
TEST(Fit, GoodGeneratorPassesWithinAFailureBudget) {
    const std::vector<std::vector<const char*>> distributions{
        {"--distribution", "uniform", "--min", "-1", "--max", "3"},
        {"--distribution", "exponential", "--min", "2", "--mean", "2.5"},
        {"--distribution", "triangular", "--min", "0", "--max", "4", "--mode", "3"},
        {"--distribution", "weibull", "--min", "1", "--scale", "2", "--shape", "0.8"},
        {"--distribution", "normal", "--mean", "-4", "--sd", "0.5"},
    };
    const char* tests[] = {"ks", "chiSquare", "andersonDarling"};
    int runs = 0;
    int rejections[3] = {};
    int verdictRejections = 0;
    for (const auto& distribution : distributions) {
        for (int seed = 1; seed <= 20; ++seed) {
            const std::string zo = std::to_string(seed * 7919);
            std::vector<const char*> words = distribution;
            words.insert(words.end(), {"--count", "5000", "--m", "2147483647", "--a", "48271",
                                       "--c", "0", "--zo", zo.c_str()});
            const nlohmann::json j = fitJson(words);
            ++runs;
            for (int t = 0; t < 3; ++t) {
                rejections[t] += j[tests[t]]["pValue"].get<double>() < 0.01 ? 1 : 0;
            }
            verdictRejections += j["verdict"]["grade"].get<std::string>() == "rejected" ? 1 : 0;
        }
    }
    ASSERT_EQ(100, runs);
    for (int t = 0; t < 3; ++t) {
        EXPECT_LE(rejections[t], 5) << tests[t];
    }
    EXPECT_LE(verdictRejections, 10);
}

// The start-up constants repeat after 2048 draws. A thousand samples pass the distribution
// tests; a million are caught by the chi-square test. Their serial correlation gives them
// away at any count.
TEST(Fit, StartUpConstantsAreCaughtAtALargeCount) {
    const nlohmann::json few = fitJson({"--distribution", "uniform", "--count", "1000", "--zo", "7",
                                        "--m", "160000000", "--a", "5", "--c", "3"});
    EXPECT_GT(few["ks"]["pValue"].get<double>(), 0.01);
    EXPECT_GT(few["chiSquare"]["pValue"].get<double>(), 0.01);
    EXPECT_GT(few["serialCorrelation"].get<double>(), 0.1);
    EXPECT_TRUE(few["verdict"]["text"].get<std::string>().ends_with(
        "rejected by serial correlation (p = 2.1e-11)."))
        << few["verdict"];
    EXPECT_EQ(nlohmann::json::array({"serial correlation"}), few["verdict"]["rejectedBy"]);

    const nlohmann::json many = fitJson({"--distribution", "uniform", "--count", "1e6", "--zo", "7",
                                         "--m", "160000000", "--a", "5", "--c", "3"});
    EXPECT_LT(many["chiSquare"]["pValue"].get<double>(), 1e-20);
    EXPECT_TRUE(many["verdict"]["text"].get<std::string>().starts_with(
        "Not consistent with the distribution at the 1% level: rejected by chi-square"));
}

// A file of the test's own, removed when it ends.
class ScratchFile {
  public:
    ScratchFile(const std::string& name, const std::string& bytes) : path(temporaryPath(name)) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ~ScratchFile() { fs::remove(path); }
    const std::string path;
};

const char* const kBearings =
    "# Lieblein and Zelen's ball bearings, millions of revolutions\n"
    "17.88\n28.92\n33.00\n41.52\n42.12\n45.60\n48.48\n51.84\n51.96\n54.12\n55.56\n67.80\n"
    "68.64\n68.64\n68.88\n84.12\n93.12\n98.64\n105.12\n105.84\n127.92\n128.04\n173.40\n";

TEST(Fit, ReadsAUsersFileInEveryForm) {
    const ScratchFile text("bearings.txt", kBearings);
    // The same values as the tool's own "x,<tab>y" lines, CRLF, in the second column.
    std::string columns;
    for (const char* at = kBearings; *at;) {
        const char* end = std::strchr(at, '\n');
        const std::string line(at, end);
        if (line[0] != '#') {
            columns += "1,\t" + line + "\r\n\r\n";
        }
        at = end + 1;
    }
    const ScratchFile pairs("pairs.txt", columns);
    const struct {
        std::vector<const char*> words;
    } cases[] = {
        {{"--input", text.path.c_str()}},
        {{"--input", pairs.path.c_str(), "--column", "2"}},
    };
    for (const auto& c : cases) {
        std::vector<const char*> words{"--distribution", "normal", "--estimate"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        words.insert(words.end(), {"--bootstrap", "0"});
        const nlohmann::json j = fitJson(words);
        EXPECT_EQ(23, j["count"]);
        // Maximum likelihood: the mean and the sd with divisor n (exact rational sums).
        EXPECT_NEAR(72.22434782608696, j["parameters"]["mean"], 1e-12);
        EXPECT_NEAR(36.664669384796156, j["parameters"]["sd"], 1e-12);
        EXPECT_TRUE(j["generator"].is_null());
        EXPECT_EQ(words[4], j["input"]["file"]);
    }
}

// `stream --format u32-scaled` writes floor(U 2^32) as 32-bit words; read back as x/2^32 they are
// the uniform draws less at most 2^-32.
TEST(Fit, StreamRoundTripsThroughStandardInput) {
    const std::string generator = " --m 2147483647 --a 48271 --c 0 --zo 9";
    const Outcome piped =
        shell("CLI stream --format u32-scaled --count 5000" + generator +
              " | CLI fit --distribution uniform --input - --input-format u32 --json");
    ASSERT_EQ(kExitOk, piped.code) << piped.err;
    const nlohmann::json read = nlohmann::json::parse(piped.out);
    const Outcome drawn = shell("CLI fit --distribution uniform --count 5000 --json" + generator);
    const nlohmann::json own = nlohmann::json::parse(drawn.out);
    EXPECT_EQ(5000, read["count"]);
    EXPECT_NEAR(own["mean"]["sample"].get<double>(), read["mean"]["sample"].get<double>(), 1e-9);
    EXPECT_NEAR(own["ks"]["statistic"].get<double>(), read["ks"]["statistic"].get<double>(), 1e-9);
    EXPECT_EQ("u32", read["input"]["format"]);
}

TEST(Fit, InputRefusalsNameTheFileAndLine) {
    const ScratchFile bad("bad.txt", "1.5\n# fine\n\n2.5\n2,5\n");
    const ScratchFile cut("cut.bin", std::string(12, '\0'));
    const std::string missing = temporaryPath("missing.txt");
    const struct {
        std::vector<const char*> words;
        const char* message;
    } cases[] = {
        {{"--input", bad.path.c_str()}, "bad.txt' line 5 has 2 fields where one number"},
        {{"--input", bad.path.c_str(), "--column", "2"}, "bad.txt' line 1 has 1 field"},
        {{"--input", cut.path.c_str(), "--input-format", "double"},
         "ends inside a value: 4 bytes left over after 1 values"},
        {{"--input", missing.c_str()}, "cannot open"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> words{"--distribution", "uniform"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const Outcome outcome = fit(words);
        EXPECT_EQ(kExitFailure, outcome.code);
        EXPECT_EQ("", outcome.out);
        EXPECT_NE(std::string::npos, outcome.err.find(c.message)) << outcome.err;
    }
}

TEST(Fit, NewOptionsAreReadStrictly) {
    const std::vector<RefusalCase> cases{
        {{"--distribution", "uniform", "--input", "x", "--count", "5"}, kExitUsage, "--count"},
        {{"--distribution", "uniform", "--input", "x", "--zo", "5"}, kExitUsage, "generator"},
        {{"--distribution", "uniform", "--column", "2"}, kExitUsage, "need --input"},
        {{"--distribution", "uniform", "--input", "x", "--input-format", "f64"},
         kExitUsage,
         "'f64' is not one of text, double, f32, u32, u64"},
        {{"--distribution", "uniform", "--input", "x", "--input-format", "u32", "--column", "2"},
         kExitUsage,
         "text input only"},
        {{"--distribution", "uniform", "--input", "x", "--column", "0"},
         kExitUsage,
         "from 1 to 1000000"},
        {{"--distribution", "uniform", "--alpha", "0"}, kExitUsage, "option '--alpha'"},
        {{"--distribution", "uniform", "--alpha", "1"}, kExitUsage, "option '--alpha'"},
        {{"--distribution", "uniform", "--bootstrap", "-1"}, kExitUsage, "option '--bootstrap'"},
        {{"--distribution", "uniform", "--png", "p.png", "--plot", "qq,box"},
         kExitUsage,
         "'box' is not one of histogram, qq, pp, ecdf"},
        {{"--distribution", "uniform", "--plot", "qq"}, kExitUsage, "need --png"},
        {{"--distribution", "uniform", "--png", "p.png", "--range", "5,1"},
         kExitUsage,
         "option '--range'"},
        {{"--distribution", "uniform", "--png", "p.png", "--plot", "qq", "--log-x"},
         kExitUsage,
         "which --plot leaves out"},
        {{"--distribution", "uniform", "--png", "p.png", "--log-x", "--range", "-1,2"},
         kExitUsage,
         "LO above 0"},
        {{"--distribution", "triangular"}, kExitUsage, "--mode is required"},
        // Draws that can overflow are refused before any is drawn: |z| reaches 31 ln 2.
        {{"--distribution", "normal", "--mean", "1e308", "--sd", "1e308"},
         kExitFailure,
         "draws can overflow: |--mean| + --sd times the largest |z| this generator gives (21.49)"},
        {{"--distribution", "normal", "--sd", "1e307"}, kExitFailure, "draws can overflow"},
        {{"--distribution", "weibull", "--shape", "0.001"}, kExitFailure, "draws can overflow"},
        {{"--distribution", "exponential", "--mean", "1e307"}, kExitFailure, "draws can overflow"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.message);
        const Outcome outcome = fit(c.words);
        EXPECT_EQ(c.code, outcome.code);
        EXPECT_NE(std::string::npos, outcome.err.find(c.message)) << outcome.err;
    }
}

TEST(Fit, EstimatesWhatIsNotGiven) {
    const ScratchFile text("bearings.txt", kBearings);
    const char* file = text.path.c_str();
    // Weibull shape and scale by maximum likelihood (mpmath.findroot at 40 digits), the
    // location kept at its default; the given scale stays.
    const nlohmann::json both =
        fitJson({"--distribution", "weibull", "--input", file, "--estimate", "--bootstrap", "0"});
    EXPECT_NEAR(2.1020588751946214, both["parameters"]["shape"], 1e-9);
    EXPECT_NEAR(81.878334051631545, both["parameters"]["scale"], 1e-8);
    EXPECT_EQ(0.0, both["parameters"]["min"]);
    EXPECT_FALSE(both["estimated"].contains("min"));
    EXPECT_EQ("information", both["estimated"]["shape"]["standardErrorMethod"]);
    const nlohmann::json given = fitJson({"--distribution", "weibull", "--input", file,
                                          "--estimate", "--scale", "80", "--bootstrap", "0"});
    EXPECT_NEAR(2.0763829010923015, given["parameters"]["shape"], 1e-9);
    EXPECT_EQ(80.0, given["parameters"]["scale"]);
    // Bounds only when asked for; their error from the bootstrap, which gives every p-value.
    const nlohmann::json bounds = fitJson(
        {"--distribution", "uniform", "--input", file, "--estimate-bounds", "--bootstrap", "200"});
    EXPECT_NEAR(17.88 - (173.40 - 17.88) / 22, bounds["parameters"]["min"], 1e-12);
    EXPECT_EQ("bootstrap", bounds["estimated"]["max"]["standardErrorMethod"]);
    EXPECT_EQ("bootstrap", bounds["ks"]["method"]);
    EXPECT_EQ(200, bounds["bootstrap"]["done"]);
    // The same seed, the same p-values; without a bootstrap a note says why not to trust them.
    const nlohmann::json again = fitJson(
        {"--distribution", "uniform", "--input", file, "--estimate-bounds", "--bootstrap", "200"});
    EXPECT_EQ(bounds["andersonDarling"]["pValue"], again["andersonDarling"]["pValue"]);
    EXPECT_NE(std::string::npos,
              given["notes"][0].get<std::string>().find("classical p-values above are too high"));
}

TEST(Fit, LevelAndCheckSetTheStatus) {
    // The hundred uniform samples that sit low: Kolmogorov-Smirnov p 0.0075, Kuiper 0.029.
    const std::vector<const char*> low{
        "--distribution", "uniform", "--min", "-1",  "--max", "3",    "--count", "100", "--m",
        "2147483647",     "--a",     "48271", "--c", "0",     "--zo", "2026"};
    const struct {
        std::vector<const char*> extra;
        int code;
        const char* verdict;
    } cases[] = {
        {{"--check"},
         3,
         "at the 1% level: rejected by Kolmogorov-Smirnov (p = 0.0075), chi-square"},
        {{"--check", "--alpha", "0.005"}, 0, "Consistent with the distribution at the 0.5% level"},
        {{"--alpha", "0.05"},
         0,
         "at the 5% level: rejected by Kolmogorov-Smirnov (p = 0.0075), chi-square (p = 0.0059), "
         "Anderson-Darling (p = 0.0083), Kuiper (p = 0.029) and Cramer-von Mises (p = 0.011)"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> words = low;
        words.insert(words.end(), c.extra.begin(), c.extra.end());
        const Outcome outcome = fit(words);
        EXPECT_EQ(c.code, outcome.code) << outcome.err;
        EXPECT_NE(std::string::npos, outcome.out.find(c.verdict)) << outcome.out;
    }
    // A reader that goes away does not change the verdict's status.
    const std::string status = temporaryPath("fit-status.txt");
    const Outcome piped = shell(
        "(CLI fit --distribution uniform --count 1000 --zo 7 --m 160000000 --a 5 --c 3 "
        "--check; echo $? >'" +
        status + "') | head -c 1 >/dev/null");
    EXPECT_EQ("3\n", readFile(status)) << piped.err;
    fs::remove(status);
}

// Infinite values say nothing of the distribution's shape: no test has a value. A unit
// value of 0 (state 0 of M 10, A 1, C 1) gives an infinite exponential draw; `sample`
// counts them in a note.
TEST(Fit, InfiniteSamplesLeaveNoValue) {
    const Outcome sampled =
        shell("CLI sample --distribution exponential --count 3 --m 10 --a 1 --c 1 --zo 9 --quiet");
    EXPECT_EQ(kExitOk, sampled.code);
    EXPECT_TRUE(sampled.out.starts_with("inf\n")) << sampled.out;
    EXPECT_NE(std::string::npos, sampled.err.find("1 of the samples are infinite")) << sampled.err;
    const ScratchFile file("infinite.txt", "1\ninf\n2\n0.5\n");
    // The report says why; a report without a test is no pass.
    const Outcome outcome =
        fit({"--distribution", "normal", "--input", file.path.c_str(), "--check", "--json"});
    EXPECT_EQ(kExitFailure, outcome.code);
    EXPECT_EQ("pellucine-cli: no test has a value: the samples cannot be judged\n", outcome.err);
    const nlohmann::json j = nlohmann::json::parse(outcome.out);
    EXPECT_TRUE(j["ks"]["pValue"].is_null());
    EXPECT_EQ("untested", j["verdict"]["grade"]);
    EXPECT_NE(std::string::npos, j["notes"].dump().find("1 sample is infinite"));
}

// No samples at all is a failure with its own message, not a report that passes.
TEST(Fit, NoSamplesIsAFailure) {
    const ScratchFile empty("empty.txt", "# nothing but a comment\n\n");
    const struct {
        std::string line;
        const char* message;
    } cases[] = {
        {"--count 0", "--count 0 draws no samples: nothing to test"},
        {"--input '" + empty.path + "'", "empty.txt' holds no values: nothing to test"},
        {"--input - <&-", "standard input holds no values: nothing to test"},
        {"--input - --input-format u64 </dev/null", "standard input holds no values"},
    };
    for (const auto& c : cases) {
        for (const char* check : {"", " --check"}) {
            const Outcome outcome =
                shell("CLI fit --distribution uniform --quiet" + std::string(check) + " " + c.line);
            SCOPED_TRACE(c.line + check);
            EXPECT_EQ(kExitFailure, outcome.code);
            EXPECT_NE(std::string::npos, outcome.err.find(c.message)) << outcome.err;
            EXPECT_EQ("", outcome.out);
        }
    }
}

// A value the distribution cannot give rejects at any level: every EDF test has p = 0 (A^2
// is infinite, null in the JSON) by the method "impossible", with --check the status is 3,
// and a note names the farthest such value on each side and where it came.
TEST(Fit, AValueOutsideTheSupportRejects) {
    const std::string inside = "0.12\n0.55\n0.31\n0.87\n0.64\n0.2\n0.45\n0.93\n0.71\n";
    const struct {
        std::string bytes;
        std::vector<const char*> words;
        const char* note;
    } cases[] = {
        {inside + "# a comment\n5.0\n",
         {"--distribution", "uniform"},
         "the value 5 on line 11 lies outside the support [0, 1]"},
        {"-3\n" + inside,
         {"--distribution", "exponential", "--mean", "0.5"},
         "the value -3 on line 1 lies outside the support [0, inf]"},
        {"-1\n" + inside + "2\n-1\n",
         {"--distribution", "uniform"},
         "3 values lie outside the support [0, 1], the farthest -1 on line 1 and 2 on line 11"},
        {inside + "1.5\n",
         {"--distribution", "uniform", "--bootstrap", "20"},
         "the value 1.5 on line 10 lies outside the support [0, 1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        const ScratchFile file("outside.txt", c.bytes);
        std::vector<const char*> words = c.words;
        words.insert(words.end(), {"--input", file.path.c_str(), "--check", "--quiet"});
        const Outcome table = fit(words);
        EXPECT_EQ(3, table.code) << table.err;
        EXPECT_NE(std::string::npos, table.out.find(c.note)) << table.out;
        EXPECT_NE(std::string::npos, table.out.find("A2 = inf")) << table.out;
        EXPECT_NE(std::string::npos, table.out.find("rejected by Kolmogorov-Smirnov (p = 0)"))
            << table.out;
        words.push_back("--json");
        const Outcome json = fit(words);
        EXPECT_EQ(3, json.code);
        const nlohmann::json j = nlohmann::json::parse(json.out);
        EXPECT_EQ("rejected", j["verdict"]["grade"].get<std::string>());
        EXPECT_TRUE(j["andersonDarling"]["statistic"].is_null());
        for (const char* test : {"ks", "andersonDarling", "kuiper", "cramerVonMises", "watson"}) {
            EXPECT_EQ(0.0, j[test]["pValue"].get<double>()) << test;
            EXPECT_EQ("impossible", j[test]["method"].get<std::string>()) << test;
        }
    }
    // Raw values are placed by their position; a sample at the bound itself is possible.
    const ScratchFile raw(
        "outside.bin", std::string("\0\0\0\0\0\0\0\0", 8) + std::string("\0\0\0\0\0\0\x10\xc0", 8));
    const Outcome atBound = fit({"--distribution", "uniform", "--min", "0", "--input",
                                 raw.path.c_str(), "--input-format", "double", "--quiet"});
    EXPECT_NE(std::string::npos, atBound.out.find("the value -4 at position 2 lies outside"))
        << atBound.out;
}

// Ctrl-C during the resamples: the report rests on those done, says how many, and the run
// ends as an interrupted one.
TEST(Fit, InterruptedBootstrapReportsTheResamplesDone) {
    const Outcome outcome = shell(
        "CLI fit --distribution normal --count 20000 --estimate --bootstrap 100000000 --json & "
        "sleep 1; kill -INT $!; wait $!; echo \"status $?\"");
    const std::size_t status = outcome.out.rfind("status ");
    ASSERT_NE(std::string::npos, status) << outcome.out;
    EXPECT_EQ("status 130\n", outcome.out.substr(status));
    const nlohmann::json j = nlohmann::json::parse(outcome.out.substr(0, status));
    const auto done = j["bootstrap"]["done"].get<std::uint64_t>();
    EXPECT_GT(done, 0u);
    EXPECT_LT(done, 100000000u);
    EXPECT_NE(std::string::npos,
              j["notes"].dump().find("bootstrap interrupted: " + std::to_string(done) + " of"));
    EXPECT_NE(std::string::npos, outcome.err.find("bootstrap: 100000000 resamples of 20000"));
}

TEST(Fit, ChiSquareBinsFollowTheExpectedCountRule) {
    const struct {
        const char* count;
        int bins;
        bool note;
    } cases[] = {{"300", 60, false}, {"1000", 100, false}, {"12", 2, false}, {"7", 2, true}};
    for (const auto& c : cases) {
        const nlohmann::json j = fitJson({"--distribution", "normal", "--count", c.count});
        EXPECT_EQ(c.bins, j["chiSquare"]["bins"]) << c.count;
        EXPECT_EQ(c.note, !j["notes"].empty()) << c.count;
    }
    EXPECT_EQ(7, fitJson({"--distribution", "normal", "--count", "7", "--bins",
                          "7"})["chiSquare"]["bins"]);
}

TEST(Fit, EveryPlotInOnePicture) {
    const fs::path folder = fs::path(::testing::TempDir()) / "pellucine-fit-plots";
    fs::create_directories(folder);
    const std::string png = (folder / "all.png").string();
    const Outcome drawn = fit({"--distribution", "weibull", "--shape", "0.5", "--count", "3000",
                               "--png", png.c_str(), "--plot", "histogram,qq,pp,ecdf"});
    ASSERT_EQ(kExitOk, drawn.code) << drawn.err;
    EXPECT_NE(std::string::npos, drawn.out.find("1600 x 1000 pixels")) << drawn.out;
    EXPECT_NE(std::string::npos, drawn.out.find("Q-Q plot")) << drawn.out;
    const PngPicture picture = readPng(png);
    ASSERT_TRUE(picture.ok);
    EXPECT_EQ(1600, picture.width);
    EXPECT_EQ(1000, picture.height);
    // Weibull shape 0.5 over log10 x: the bars spread over the picture instead of one corner.
    const std::string log = (folder / "log.png").string();
    const Outcome heavy = fit({"--distribution", "weibull", "--shape", "0.5", "--count", "3000",
                               "--png", log.c_str(), "--log-x", "--histogram-bins", "30"});
    ASSERT_EQ(kExitOk, heavy.code) << heavy.err;
    EXPECT_NE(std::string::npos, heavy.out.find("30 bins on [")) << heavy.out;
    EXPECT_NE(std::string::npos, heavy.out.find("of log10 x")) << heavy.out;
    fs::remove_all(folder);
}

}  // namespace

// A spreadsheet's export as fit reads it: the header found or named, quoted fields, and
// missing values skipped and said on standard error and in the JSON's notes.
TEST(Fit, ReadsACsvAsItComes) {
    const ScratchFile csv("measurements.csv",
                          "id,weight_kg,height_cm,note\n"
                          "1,72.4,181.0,\n"
                          "2,\"65.0\",170.2,\"likes \"\"quotes\"\", commas\"\n"
                          "3,NA,175.5,scale broken\n"
                          "4,80.1,,height not taken\n"
                          "5,59.8,162.3,\n");
    const struct {
        std::vector<const char*> words;
        int count;
        int column;
        const char* note;
    } cases[] = {
        {{"--column", "weight_kg"}, 4, 2, "skipped 1 missing value (NA)"},
        {{"--column", "3"}, 4, 3, "line 1 read as the column names, not values: id, weight_kg"},
        {{"--column", "3", "--header", "--delimiter", "comma"}, 4, 3, "skipped 1 missing value"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> words{"--distribution", "normal", "--estimate",
                                       "--bootstrap",    "0",      "--input",
                                       csv.path.c_str()};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const Outcome text = fit(words);
        ASSERT_EQ(kExitOk, text.code) << text.err;
        EXPECT_NE(std::string::npos, text.err.find(c.note)) << text.err;
        EXPECT_NE(std::string::npos,
                  text.out.find("measurements.csv, column " + std::to_string(c.column) + " ("))
            << text.out;
        const nlohmann::json j = fitJson(words);
        EXPECT_EQ(c.count, j["count"]);
        EXPECT_EQ(c.column, j["input"]["column"]);
        EXPECT_EQ(j["input"]["header"][c.column - 1], j["input"]["columnName"]);
        EXPECT_EQ("comma", j["input"]["delimiter"]);
        EXPECT_EQ(1, j["input"]["missing"]);
        EXPECT_NE(std::string::npos, j["notes"].dump().find(c.note)) << j["notes"];
    }
    const struct {
        std::vector<const char*> words;
        int code;
        const char* message;
    } refusals[] = {
        {{"--column", "weight"},
         kExitFailure,
         "has no column named 'weight'; its columns (line 1): id, weight_kg, height_cm, note"},
        {{"--column", "note"}, kExitFailure, "line 3, column 4 (note): 'likes \"quotes\", commas'"},
        {{}, kExitFailure, "line 2 has 4 fields where one number was expected; --column picks one"},
        {{"--column", "2", "--no-header"}, kExitFailure, "line 1, column 2: 'weight_kg' is not"},
        {{"--header", "--no-header"}, kExitUsage, "cannot both hold"},
        {{"--column", "id", "--no-header"}, kExitUsage, "a name needs the header line"},
        {{"--delimiter", "pipe"}, kExitUsage, "option '--delimiter': 'pipe' is not comma"},
        {{"--column", ""}, kExitUsage, "option '--column'"},
        {{"--delimiter", "tab", "--input-format", "u32"}, kExitUsage, "apply to text input only"},
    };
    for (const auto& c : refusals) {
        std::vector<const char*> words{"--distribution", "normal", "--input", csv.path.c_str()};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const Outcome outcome = fit(words);
        EXPECT_EQ(c.code, outcome.code) << outcome.err;
        EXPECT_NE(std::string::npos, outcome.err.find(c.message)) << outcome.err;
    }
    const Outcome noInput = fit({"--distribution", "normal", "--header"});
    EXPECT_EQ(kExitUsage, noInput.code);
    EXPECT_NE(std::string::npos, noInput.err.find("need --input")) << noInput.err;
}
