#include "theory/latticepicture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/integerlcg.h"

using namespace pellucine;

namespace {

TEST(LatticePicture, AStopEndsTheScanWithWhatItHasAndProgressCountsThePointsLookedAt) {
    struct Case {
        const char* name;
        IntegerLcg lcg;
        PictureRequest request;
        bool stop;
        bool stopped;
        std::uint64_t scanned;
    };
    const Case table[] = {
        // Every pair of a short cycle: the scan ends before the first look at the flag.
        {"short cycle", IntegerLcg(10, 1, 1, 0), {{1, 2}, 1}, true, false, 10},
        // RANDU's corner is searched among the stream's first 2^26 points.
        {"long scan",
         IntegerLcg(WideInt(1) << 31, 65539, 0, 1),
         {{1, 2, 3}, 1000},
         true,
         true,
         std::uint64_t{1} << 14},
        {"unstopped", IntegerLcg(1021, 65, 0, 1), {{1, 3}, 1}, false, false, 1020},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        const AnyGenerator generator(c.lcg);
        const Analysis analysis = analyzeGenerator(generator, 3, std::nullopt);
        std::atomic<bool> stop{c.stop};
        std::atomic<std::int64_t> done{0};
        const LatticePicture picture =
            latticePicture(generator, analysis, c.request, RunControl{&stop, &done});
        EXPECT_EQ(picture.stopped, c.stopped);
        EXPECT_EQ(picture.scanned, c.scanned);
        EXPECT_EQ(static_cast<std::uint64_t>(done.load()), picture.scanned);
        EXPECT_EQ(picture.all, !c.stopped);
        EXPECT_LE(picture.points.size(), picture.scanned);
    }
}

}  // namespace
