#include "chart/latticechart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "chart/chartstyle.h"
#include "cli/pngread_test.h"

using namespace pellucine;

namespace {

// Draws the view at side x side into a temporary file and reads it back.
PngPicture drawn(const LatticeView& view, int side) {
    std::string path = testing::TempDir() + "latticeXXXXXX";
    const int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    close(fd);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::string error;
    EXPECT_TRUE(writeLatticeChart(view, side, out, error)) << error;
    std::fclose(out);
    PngPicture picture = readPng(path);
    unlink(path.c_str());
    return picture;
}

// The columns of the pixels of the points' colour, one per pixel, left to right.
std::vector<int> pointColumns(const PngPicture& picture) {
    std::vector<int> columns;
    for (int column = 0; column < picture.width; ++column) {
        for (int row = 0; row < picture.height; ++row) {
            if (picture.at(column, row) == kChartBarEdge) {
                columns.push_back(column);
            }
        }
    }
    return columns;
}

LatticeView pairsView() {
    LatticeView view;
    view.constants = "Zo 1, M 2147483647, A 48271, C 0";
    view.names = {"U_k", "U_k+1"};
    view.side = 1.0 / 500;
    view.sideText = "1/500";
    return view;
}

TEST(LatticeChart, EachPointOfTheCornerIsASquareInItsPlace) {
    LatticeView view = pairsView();
    // Far apart in the corner, in ascending U_k; the last two lie outside it.
    for (int i = 0; i < 10; ++i) {
        view.points.push_back({view.side * (0.05 + 0.1 * i), view.side * (0.93 - 0.09 * i), 0});
    }
    view.points.push_back({view.side * 1.5, view.side / 2, 0});
    view.points.push_back({view.side / 2, -view.side / 4, 0});
    const PngPicture picture = drawn(view, 400);
    ASSERT_TRUE(picture.ok);
    // Few points: each a square of 3 x 3 pixels.
    const std::vector<int> columns = pointColumns(picture);
    ASSERT_EQ(columns.size(), 90u);
    for (std::size_t i = 9; i < columns.size(); i += 9) {
        EXPECT_GT(columns[i], columns[i - 1] + 20) << i;
        EXPECT_EQ(columns[i + 8], columns[i] + 2) << i;
    }
}

// A cloud is drawn so that its structure shows: few points large, many small, and more than
// the pixels can hold faint, adding up, never a solid square.
TEST(LatticeChart, PointsAreSizedToTheirCount) {
    const struct {
        std::size_t points;
        int size;
        bool faint;
    } cases[] = {
        {100, 3, false}, {1000, 3, false}, {5000, 2, false}, {40000, 1, false}, {1 << 20, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.points);
        LatticeView view = pairsView();
        view.points.assign(c.points, {view.side / 2, view.side / 2, 0});
        const Chart chart = latticeChart(view, 400, 400);
        EXPECT_EQ(chart.pixels.points.size(), c.points);
        EXPECT_EQ(chart.pixels.size, c.size);
        EXPECT_EQ(chart.pixels.opacity < 1, c.faint);
    }
    // Without a size the chart keeps single opaque pixels, as before.
    LatticeView view = pairsView();
    view.points.assign(10, {0, 0, 0});
    EXPECT_EQ(latticeChart(view).pixels.size, 1);

    // A million points in one pixel's place leave the rest of the plot white and that pixel
    // in the points' colour; spread, they give a light tint, not the colour itself.
    LatticeView cloud = pairsView();
    for (std::uint64_t i = 0; i < (std::uint64_t{1} << 20); ++i) {
        cloud.points.push_back({cloud.side * static_cast<double>(i * 7919 % 1000) / 1000,
                                cloud.side * static_cast<double>(i * 104729 % 997) / 997, 0});
    }
    const PngPicture picture = drawn(cloud, 400);
    ASSERT_TRUE(picture.ok);
    EXPECT_LT(pointColumns(picture).size(), 4000u);
}

// A title wider than the picture is wrapped at its commas into lines of the usual size,
// rather than shrunk to one line that cannot be read.
TEST(LatticeChart, ALongTitleIsWrapped) {
    LatticeView view = pairsView();
    view.constants = "Zo 1, M 18446744073709551616, A 6364136223846793005, C 1442695040888963407";
    const PngPicture picture = drawn(view, 400);
    ASSERT_TRUE(picture.ok);
    // The runs of rows with ink in the middle half of the picture, above the plot's top line
    // (the first row inked across all of that half): the title's lines; the tick values lie
    // to the left.
    int lines = 0;
    bool inRun = false;
    const int from = picture.width / 4, to = picture.width * 3 / 4;
    for (int row = 0; row < picture.height; ++row) {
        int inked = 0;
        for (int column = from; column < to; ++column) {
            inked += picture.at(column, row) != kChartBackground ? 1 : 0;
        }
        if (inked == to - from) {
            break;
        }
        lines += inked > 0 && !inRun ? 1 : 0;
        inRun = inked > 0;
    }
    EXPECT_EQ(lines, 3);
}

TEST(LatticeChart, HasTheSizeAndItsTextStaysInside) {
    LatticeView triples;
    triples.constants =
        "Zo 1, M 340282366920938463463374607431768211297, A 25096281518912105342428314940, C 0";
    triples.names = {"U_k", "U_k+4", "U_k+17"};
    triples.planes = {-1234567, 7654321, 2345678};
    triples.planeText = "-1234567*U_k + 7654321*U_k+4 + 2345678*U_k+17";
    triples.side = 1.0 / 20;
    triples.sideText = "1/20";
    for (int i = 0; i < 1000; ++i) {
        triples.points.push_back({(i % 10) / 200.0, (i % 7) / 140.0, (i % 13) / 260.0});
    }
    struct Case {
        LatticeView view;
        int side;
    };
    const Case cases[] = {
        {pairsView(), 400}, {triples, 200}, {triples, 400}, {triples, 1000}, {pairsView(), 8}};
    for (const Case& c : cases) {
        const PngPicture picture = drawn(c.view, c.side);
        SCOPED_TRACE(c.side);
        ASSERT_TRUE(picture.ok);
        ASSERT_EQ(picture.width, c.side);
        ASSERT_EQ(picture.height, c.side);
        if (c.side < 100) {
            continue;  // too small for text: only the points
        }
        // Text too long is made smaller, never cut at an edge.
        for (int i = 0; i < c.side; ++i) {
            EXPECT_EQ(picture.at(i, 0), kChartBackground) << i;
            EXPECT_EQ(picture.at(0, i), kChartBackground) << i;
            EXPECT_EQ(picture.at(c.side - 1, i), kChartBackground) << i;
            EXPECT_EQ(picture.at(i, c.side - 1), kChartBackground) << i;
        }
        // The title is drawn above the plot.
        int inked = 0;
        for (int row = 0; row < c.side / 10; ++row) {
            for (int column = 0; column < c.side; ++column) {
                inked += picture.at(column, row) != kChartBackground ? 1 : 0;
            }
        }
        EXPECT_GT(inked, c.side / 4);
    }
}

}  // namespace
