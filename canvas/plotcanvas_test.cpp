#include "canvas/plotcanvas.h"

#include <climits>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace pellucine;

namespace {

using Device = std::pair<int, int>;  // column, row

// Every device position of the canvas that does not hold the background colour.
std::set<Device> paintedPixels(const PlotCanvas& canvas, std::uint32_t background) {
    std::set<Device> painted;
    for (int row = 0; row < canvas.height; ++row) {
        for (int column = 0; column < canvas.width; ++column) {
            if (canvas.pixelAt(column, row) != background) {
                painted.insert({column, row});
            }
        }
    }
    return painted;
}

TEST(PlotCanvasTest, SizesAndHalves) {
    struct Case {
        int width, height;
        std::int32_t wantWidth, wantHeight, halfWidth, halfHeight;
    };
    const Case cases[] = {
        {200, 160, 200, 160, 100, 80},
        {201, 151, 201, 151, 100, 75},
        {2, 2, 2, 2, 1, 1},
        {1, 1, 1, 1, 0, 0},
        {0, 7, 0, 7, 0, 3},
        {-5, -1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const PlotCanvas canvas(c.width, c.height);
        EXPECT_EQ(canvas.width, c.wantWidth);
        EXPECT_EQ(canvas.height, c.wantHeight);
        EXPECT_EQ(canvas.halfWidth, c.halfWidth);
        EXPECT_EQ(canvas.halfHeight, c.halfHeight);
        EXPECT_EQ(canvas.clientRect.left, 0);
        EXPECT_EQ(canvas.clientRect.top, 0);
        EXPECT_EQ(canvas.clientRect.right, c.wantWidth);
        EXPECT_EQ(canvas.clientRect.bottom, c.wantHeight);
    }
}

TEST(PlotCanvasTest, SetPixelMapsAndClips) {
    struct Case {
        std::int32_t x, y;
        bool drawn;
        Device device;
    };
    const Case cases[] = {
        {-100, 80, true, {0, 0}},  {99, -79, true, {199, 159}},
        {0, 80, true, {100, 0}},   {0, 0, true, {100, 80}},
        {-1, 1, true, {99, 79}},   {100, 0, false, {}},
        {-101, 0, false, {}},      {0, -80, false, {}},
        {0, 81, false, {}},        {INT32_MIN, 0, false, {}},
        {INT32_MAX, 0, false, {}}, {0, INT32_MIN, false, {}},
        {0, INT32_MAX, false, {}}, {INT32_MIN, INT32_MIN, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        PlotCanvas canvas(200, 160);
        canvas.clear(kBlack);
        canvas.setPixel(c.x, c.y, kGreen);
        std::set<Device> want;
        if (c.drawn) {
            want.insert(c.device);
        }
        EXPECT_EQ(paintedPixels(canvas, kBlack), want);
        if (c.drawn) {
            EXPECT_EQ(canvas.pixelAt(c.device.first, c.device.second), kGreen);
        }
    }
}

// With odd sizes the last column and row lie outside the drawable range.
TEST(PlotCanvasTest, OddSizeLeavesLastColumnAndRowToClear) {
    PlotCanvas canvas(201, 151);
    canvas.clear(kBlack);
    for (std::int32_t y = -80; y <= 80; ++y) {
        for (std::int32_t x = -110; x <= 110; ++x) {
            canvas.setPixel(x, y, kGreen);
        }
    }
    for (int row = 0; row < 151; ++row) {
        for (int column = 0; column < 201; ++column) {
            const bool edge = column == 200 || row == 150;
            ASSERT_EQ(canvas.pixelAt(column, row), edge ? kBlack : kGreen) << column << ", " << row;
        }
    }
    canvas.clear(kRed);
    EXPECT_EQ(paintedPixels(canvas, kRed).size(), 0u);
}

TEST(PlotCanvasTest, ClearCoversEverySizeAndResetsRect) {
    const std::pair<int, int> sizes[] = {{200, 160}, {201, 151}, {2, 2}, {1, 1}, {0, 0}, {3, 0}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        PlotCanvas canvas(width, height);
        canvas.clientRect = CanvasRect{5, 6, 7, 8};
        canvas.clear(0x123456);
        EXPECT_TRUE(paintedPixels(canvas, 0x123456).empty());
        EXPECT_EQ(canvas.clientRect.left, 0);
        EXPECT_EQ(canvas.clientRect.top, 0);
        EXPECT_EQ(canvas.clientRect.right, width);
        EXPECT_EQ(canvas.clientRect.bottom, height);
    }
}

TEST(PlotCanvasTest, PixelAtOutsideIsZero) {
    PlotCanvas canvas(4, 3);
    canvas.clear(kRed);
    const Device outside[] = {{-1, 0},           {0, -1}, {4, 0}, {0, 3}, {INT_MIN, INT_MIN},
                              {INT_MAX, INT_MAX}};
    for (const auto& [column, row] : outside) {
        EXPECT_EQ(canvas.pixelAt(column, row), 0u) << column << ", " << row;
    }
    EXPECT_EQ(canvas.pixelAt(3, 2), kRed);
}

TEST(PlotCanvasTest, DataIsRowMajorTopRowFirst) {
    PlotCanvas canvas(4, 2);
    canvas.clear(kBlack);
    canvas.setPixel(-2, 1, 1);  // device (0, 0)
    canvas.setPixel(1, 0, 2);   // device (3, 1)
    const std::uint32_t* data = canvas.data();
    const std::vector<std::uint32_t> pixels(data, data + 8);
    EXPECT_EQ(pixels, (std::vector<std::uint32_t>{1, 0, 0, 0, 0, 0, 0, 2}));
}

// The axis dots, as device positions: a row of dots from fromColumn to toColumn and a
// column of dots from fromRow to toRow, both every 10 pixels.
struct AxesCase {
    int width, height;
    std::int32_t step;
    bool any;
    int axisRow, fromColumn, toColumn;
    int axisColumn, fromRow, toRow;
    std::size_t distinct;
};

TEST(PlotCanvasTest, AxesDots) {
    const AxesCase cases[] = {
        {200, 160, 10, true, 80, 0, 190, 100, 10, 150, 34},
        {201, 151, 10, true, 75, 0, 190, 100, 5, 145, 34},
        // A negative step leaves the same remainders zero.
        {200, 160, -10, true, 80, 0, 190, 100, 10, 150, 34},
        {2, 2, 10, true, 1, 1, 1, 1, 1, 1, 1},
        {1, 1, 10, false, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 10, false, 0, 0, 0, 0, 0, 0, 0},
        {200, 160, 0, false, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const AxesCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " step " << c.step);
        PlotCanvas canvas(c.width, c.height);
        canvas.clear(kBlack);
        canvas.drawAxes(kRed, c.step);
        std::set<Device> want;
        if (c.any) {
            for (int column = c.fromColumn; column <= c.toColumn; column += 10) {
                want.insert({column, c.axisRow});
            }
            for (int row = c.fromRow; row <= c.toRow; row += 10) {
                want.insert({c.axisColumn, row});
            }
        }
        EXPECT_EQ(want.size(), c.distinct);
        EXPECT_EQ(paintedPixels(canvas, kBlack), want);
        for (const Device& d : want) {
            EXPECT_EQ(canvas.pixelAt(d.first, d.second), kRed);
        }
    }
}

}  // namespace

TEST(PlotCanvasTest, ToXrgbSwapsRedAndBlue) {
    static_assert(toXrgb(kRed) == 0xFF0000u);
    static_assert(toXrgb(kGreen) == 0x00FF00u);
    static_assert(toXrgb(kBlack) == 0u);
    EXPECT_EQ(toXrgb(0x00123456u), 0x00563412u);
}
