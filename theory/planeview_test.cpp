#include "theory/planeview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>

namespace {

TEST(PlaneView, EachPlaneShowsAsOneLine) {
    const std::array<std::array<std::int64_t, 3>, 5> normals{
        {{9, -6, 1}, {1, 0, 0}, {0, 0, 3}, {-2, 5, 7}, {1, 1, 1}}};
    std::mt19937_64 random(9);
    std::uniform_real_distribution<double> unit(0, 1);
    for (const auto& s : normals) {
        const PlaneView view(s);
        // Points of one plane s.x = k share their x; x grows with k.
        for (int trial = 0; trial < 200; ++trial) {
            const double u = unit(random);
            const double v = unit(random);
            const double w = unit(random);
            const std::array<double, 2> p = view.project(u, v, w);
            EXPECT_GE(p[0], -1e-12);
            EXPECT_LE(p[0], 1 + 1e-12);
            EXPECT_GE(p[1], -1e-12);
            EXPECT_LE(p[1], 1 + 1e-12);
            // Another point on the same plane: moved along a direction square to s.
            const std::array<double, 3> inPlane{static_cast<double>(s[1] - s[2]),
                                                static_cast<double>(s[2] - s[0]),
                                                static_cast<double>(s[0] - s[1])};
            const double t = 1e-3;
            const std::array<double, 2> q =
                view.project(u + t * inPlane[0], v + t * inPlane[1], w + t * inPlane[2]);
            EXPECT_NEAR(p[0], q[0], 1e-12);
            const double level = s[0] * u + s[1] * v + s[2] * w;
            const std::array<double, 2> r =
                view.project(u + 0.01 * s[0], v + 0.01 * s[1], w + 0.01 * s[2]);
            EXPECT_GT(r[0], p[0]) << level;
        }
        // The cube's shadow fills the square.
        double lowest = 1;
        double highest = 0;
        for (int corner = 0; corner < 8; ++corner) {
            const std::array<double, 2> p =
                view.project(corner & 1, (corner >> 1) & 1, (corner >> 2) & 1);
            lowest = std::min({lowest, p[0], p[1]});
            highest = std::max({highest, p[0], p[1]});
        }
        EXPECT_NEAR(lowest, 0, 1e-12);
        EXPECT_NEAR(highest, 1, 1e-12);
    }
}

}  // namespace
