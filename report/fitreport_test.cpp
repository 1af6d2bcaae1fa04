#include "report/fitreport.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace pellucine;

namespace {

// A report of 8 samples against the standard uniform whose Kolmogorov-Smirnov line has the
// given p-value and method, the other tests p = 0.5, after done resamples (0: none).
FitReport reportWith(double p, const char* method, std::uint64_t done) {
    FitReport r;
    r.kind = DistributionKind::Uniform;
    r.parameters = {0, 1, 0};
    r.count = 8;
    r.sorted = {0.1, 0.2, 0.3, 0.4,
                0.5, 0.6, 0.7, std::string_view(method) == "impossible" ? 5 : 0.8};
    r.alpha = 0.01;
    r.serialP = 0.5;
    for (const char* key :
         {"ks", "chiSquare", "andersonDarling", "kuiper", "cramerVonMises", "watson"}) {
        r.tests.push_back({key == std::string_view("ks") ? "Kolmogorov-Smirnov" : "other", key,
                           "D ", 0.25, 0.5, "table"});
    }
    r.tests[0].pValue = p;
    r.tests[0].method = method;
    if (done > 0) {
        r.bootstrap = BootstrapResult{};
        r.bootstrap->done = done;
        r.resamplesAsked = done;
    }
    r.verdict.grade = p < r.alpha ? "rejected" : "consistent";
    return r;
}

// The p-value's words: the bootstrap's floor 1/(B+1) as a bound rounded up, an underflow as
// a bound, p = 0 only outside the support; the JSON keeps the exact value.
TEST(FitReportText, PValuesAreToldAsWhatTheyAre) {
    const struct {
        double p;
        const char* method;
        std::uint64_t done;
        const char* line;     // the test's line, from its p-value on
        const char* verdict;  // how the verdict gives it; "" where it does not reject
        const char* corner;
    } cases[] = {
        {1.0 / 1001, "bootstrap", 1000, "p < 0.001       bootstrap, 1000 resamples",
         "Kolmogorov-Smirnov (p < 0.001)", "KS p < 0.001"},
        {1.0 / 100, "bootstrap", 99, "p < 0.01        bootstrap, 99 resamples", "", "KS p < 0.01"},
        {1.0 / 11, "bootstrap", 10, "p < 0.091       bootstrap, 10 resamples", "", "KS p < 0.091"},
        {1.0 / 201, "bootstrap", 200, "p < 0.005       bootstrap, 200 resamples",
         "Kolmogorov-Smirnov (p < 0.005)", "KS p < 0.005"},
        // Above the floor the estimate is a value like any other.
        {2.0 / 1001, "bootstrap", 1000, "p = 0.001998    bootstrap, 1000 resamples",
         "Kolmogorov-Smirnov (p = 0.002)", "KS p = 0.001998"},
        {0, "Pelz-Good", 0, "p < 1e-300      Pelz-Good", "Kolmogorov-Smirnov (p < 1e-300)",
         "KS p < 1e-300"},
        {1e-320, "exact", 0, "p < 1e-300      exact", "Kolmogorov-Smirnov (p < 1e-300)",
         "KS p < 1e-300"},
        {3e-12, "exact", 0, "p = 3e-12       exact", "Kolmogorov-Smirnov (p = 3e-12)",
         "KS p = 3e-12"},
        {0, "impossible", 0, "p = 0 (a value outside the support: 5 on line 7)\n",
         "Kolmogorov-Smirnov (p = 0)", "KS p = 0"},
    };
    FitOrigin origin;
    origin.input = "x.txt";
    origin.greatest = PlacedValue{5, 7};
    for (const auto& c : cases) {
        const FitReport r = reportWith(c.p, c.method, c.done);
        const std::string text = fitText(r, origin);
        EXPECT_NE(std::string::npos, text.find(c.line)) << text;
        const nlohmann::json json = fitJson(r, origin);
        EXPECT_EQ(c.p, json["ks"]["pValue"].get<double>()) << c.line;
        const std::string verdict = json["verdict"]["text"];
        if (*c.verdict != '\0') {
            EXPECT_NE(std::string::npos, verdict.find(c.verdict)) << verdict;
        } else {
            EXPECT_EQ(std::string::npos, verdict.find("Kolmogorov-Smirnov")) << verdict;
        }
        EXPECT_NE(std::string::npos, text.find("verdict: " + verdict)) << text;
        const std::vector<std::string> corner = fitPictureCorner(r);
        ASSERT_GE(corner.size(), 2u);
        EXPECT_EQ(0u, corner[1].find(c.corner)) << corner[1];
    }
}

// The corner says by what a fit is rejected, the serial correlation too, which no EDF line
// shows.
TEST(FitReportText, TheCornerNamesWhatRejects) {
    FitReport r = reportWith(0.5, "table", 0);
    r.serialP = 1e-5;
    r.verdict.grade = "rejected";
    const std::vector<std::string> corner = fitPictureCorner(r);
    EXPECT_EQ("rejected at 1% by serial correlation", corner.front());
    EXPECT_EQ("serial correlation p = 1e-05", corner.back());
    r.serialP = 0.5;
    for (FitTest& test : r.tests) {
        test.pValue = 0.001;
    }
    EXPECT_EQ("rejected at 1% by 6 of 7 tests", fitPictureCorner(r).front());
}

}  // namespace
