#include "theory/planeview.h"

#include "theory/projections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace pellucine;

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

namespace {

struct CornerCase {
    unsigned __int128 m;
    std::uint64_t a, c;
    std::vector<int> lags;
    std::uint64_t width;
    bool skipZero;
    std::size_t most;
};

// Every state's tuple at the lags, stepped one advance at a time, kept where all are in
// the corner.
std::vector<std::array<std::uint64_t, 3>> bruteCorner(const CornerCase& c) {
    std::vector<std::array<std::uint64_t, 3>> found;
    // Only a state below width can start a tuple of the corner.
    for (std::uint64_t z = c.skipZero ? 1 : 0; z < c.m && z < c.width && found.size() < c.most;
         ++z) {
        std::array<std::uint64_t, 3> point{};
        std::uint64_t x = z;
        bool inside = true;
        for (int step = c.lags[0], j = 0; j < static_cast<int>(c.lags.size()); ++step) {
            if (step == c.lags[static_cast<std::size_t>(j)]) {
                point[static_cast<std::size_t>(j++)] = x;
                inside = inside && x < c.width;
            }
            x = static_cast<std::uint64_t>((static_cast<unsigned __int128>(c.a) * x + c.c) % c.m);
        }
        if (inside) {
            found.push_back(point);
        }
    }
    return found;
}

TEST(CornerStates, MatchEveryStateSteppedByItself) {
    const CornerCase cases[] = {
        {64, 5, 3, {1, 2}, 20, false, 1000},
        {64, 13, 1, {1, 3, 4}, 40, false, 1000},
        {101, 2, 0, {2, 5}, 30, true, 1000},      // 2 is a primitive root of 101
        {101, 2, 0, {1, 2, 3}, 101, true, 1000},  // the whole cube
        {64, 5, 3, {1, 2}, 64, false, 10},        // only the first ten
        {1, 0, 0, {1, 2}, 1, false, 1000},        // the one state 0
        {4093, 209, 0, {1, 7, 30}, 2000, true, 1000},
        // M = 2^64, beyond a 64-bit modulus, with products that wrap 64 bits.
        {static_cast<unsigned __int128>(1) << 64, 5, 1, {1, 2}, 1u << 16, false, 100000},
        {static_cast<unsigned __int128>(1) << 64,
         6364136223846793005u,
         1442695040888963407u,
         {1, 2, 3},
         1u << 20,
         false,
         100000},
        {0xFFFFFFFFFFFFFFC5u, 0xFFFFFFFFFFFFFFC4u, 0, {1, 3}, 1000, true, 100000},
    };
    for (const CornerCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.c));
        const auto walked = cornerStates(c.m, c.a, c.c, c.lags, c.width, c.skipZero, c.most);
        const auto brute = bruteCorner(c);
        EXPECT_EQ(walked, brute);
    }
}

TEST(PlaneView, TheTriplesOfASmallLatticeFallOnTheLinesOfItsShortestDualVector) {
    struct Case {
        std::uint64_t m, a, c;
        std::vector<int> lags;
    };
    const Case cases[] = {
        {4096, 1229, 1, {1, 2, 3}}, {4096, 65539 % 4096, 1, {1, 2, 3}}, {2039, 7, 0, {1, 3, 6}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        const std::vector<__int128> dual = projectionVector(c.m, c.a, c.lags).vector;
        const std::array<std::int64_t, 3> s{static_cast<std::int64_t>(dual[0]),
                                            static_cast<std::int64_t>(dual[1]),
                                            static_cast<std::int64_t>(dual[2])};
        const PlaneView view(s);
        const double m = static_cast<double>(c.m);
        std::set<long long> lines;
        double first = 0;
        bool any = false;
        for (const auto& z : cornerStates(c.m, c.a, c.c, c.lags, c.m, c.c == 0, 1u << 20)) {
            const double x = view.shadow(z[0] / m, z[1] / m, z[2] / m)[0];
            if (!any) {
                first = x;
                any = true;
            }
            // Lines one apart: every x is the first one's plus a whole number.
            const double k = std::round(x - first);
            EXPECT_NEAR(x - first, k, 1e-9);
            lines.insert(static_cast<long long>(k));
        }
        // The family's planes that meet the cube, and no line between them left empty.
        const long long cover = std::llabs(s[0]) + std::llabs(s[1]) + std::llabs(s[2]);
        EXPECT_LE(static_cast<long long>(lines.size()), cover);
        EXPECT_GE(static_cast<long long>(lines.size()), cover - 2);
        EXPECT_EQ(*lines.rbegin() - *lines.begin() + 1, static_cast<long long>(lines.size()));
    }
}

}  // namespace
