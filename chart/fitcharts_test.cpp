#include "chart/fitcharts.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace pellucine;

namespace {

// The corner's lines stand once a picture, in the first plot that is not an ECDF (whose
// top its curve fills); the ECDF's y axis is [0, 1].
TEST(FitCharts, TheCornerOnceAndTheEcdfUpToOne) {
    FitReport report;
    report.kind = DistributionKind::Uniform;
    report.parameters = {0, 1, 0};
    report.count = 5;
    report.sorted = {0.1, 0.3, 0.5, 0.7, 0.9};
    const std::vector<std::string> corner{"consistent at 1%", "KS p = 0.9"};
    const struct {
        std::vector<PlotKind> kinds;
        std::size_t cornered;
    } cases[] = {
        {{PlotKind::Histogram, PlotKind::Qq, PlotKind::Pp, PlotKind::Ecdf}, 0},
        {{PlotKind::Ecdf, PlotKind::Pp}, 1},
        {{PlotKind::Ecdf}, 0},
    };
    for (const auto& c : cases) {
        std::string summary;
        const std::vector<Chart> charts =
            fitCharts(report, {c.kinds, HistogramLook{}, "title", corner}, summary);
        ASSERT_EQ(c.kinds.size(), charts.size());
        for (std::size_t i = 0; i < charts.size(); ++i) {
            EXPECT_EQ(i == c.cornered ? corner : std::vector<std::string>{}, charts[i].notes) << i;
            if (c.kinds[i] == PlotKind::Ecdf) {
                EXPECT_EQ((std::pair{0.0, 1.0}), charts[i].yRange);
            }
        }
    }
}

}  // namespace
