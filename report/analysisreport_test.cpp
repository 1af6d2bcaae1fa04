#include "report/analysisreport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/integerlcg.h"
#include "report/exactjson.h"
#include "theory/threads.h"

using namespace pellucine;

namespace {

AnalysisRequest request(const AnyGenerator& generator, Normalization normalization) {
    AnalysisRequest r;
    r.generator = generator;
    r.normalization = normalization;
    return r;
}

// Both documents of each request, one after another.
std::vector<std::string> documents(const std::vector<AnalysisRequest>& requests) {
    const PictureFile file{"corner.png", 100};
    std::vector<std::string> texts;
    for (const AnalysisRequest& r : requests) {
        const AnalysisReport report = analyzeGenerator(r, RunControl{});
        const std::optional<PictureFile> picture =
            r.picture ? std::optional<PictureFile>(file) : std::nullopt;
        texts.push_back(analysisText(report, picture));
        texts.push_back(dumpExact(analysisJson(report, picture), 2));
    }
    return texts;
}

// The factors a batch hands over are used only for their own M: the factors of 2^31 - 1 must
// not reach a generator at 2^31, whose multiplicative figures and low bits they would change.
TEST(AnalysisReport, FactorsGivenOfAnotherModulusAreIgnored) {
    const auto prime = std::make_shared<const FactoredModulus>(FactoredModulus::of(2147483647));
    const auto power =
        std::make_shared<const FactoredModulus>(FactoredModulus::of(WideInt(1) << 31));
    for (const WideInt& m : {WideInt(2147483647), WideInt(1) << 31}) {
        AnalysisRequest plain =
            request(AnyGenerator(IntegerLcg(m, 65539, 0, 1)), Normalization::Best);
        AnalysisRequest known = plain;
        known.factors = m == 2147483647 ? prime : power;
        AnalysisRequest other = plain;
        other.factors = m == 2147483647 ? power : prime;
        const std::vector<std::string> texts = documents({plain, known, other});
        EXPECT_EQ(texts[2], texts[0]) << m;
        EXPECT_EQ(texts[3], texts[1]) << m;
        EXPECT_EQ(texts[4], texts[0]) << m;
        EXPECT_EQ(texts[5], texts[1]) << m;
    }
}

TEST(AnalysisReport, TwoThreadsAtOnceGiveTheDocumentsOfOneAtATime) {
    std::vector<AnalysisRequest> requests{
        request(AnyGenerator(IntegerLcg(WideInt(1) << 64, WideInt(6364136223846793005u),
                                        WideInt(1442695040888963407u), 1)),
                Normalization::Laminated),
        request(AnyGenerator(1, 9007199254740881.0, 3, 0), Normalization::Rogers),
        request(AnyGenerator(IntegerLcg(4096, 1229, 1, 1)), Normalization::Best),
    };
    requests[0].projections = std::vector<int>{8, 32, 16};
    requests[2].picture = PictureRequest{{1, 2, 3}, 4};
    const std::vector<std::string> alone = documents(requests);

    std::vector<std::string> first;
    std::vector<std::string> second;
    std::thread other([&] {
        first = documents(requests);
        endTheoryThread();
    });
    second = documents(requests);
    other.join();
    EXPECT_EQ(first, alone);
    EXPECT_EQ(second, alone);
}

}  // namespace
