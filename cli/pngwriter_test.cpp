#include "cli/pngwriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/pngread_test.h"

namespace {

std::string scratch(const char* name) {
    return (std::filesystem::path(::testing::TempDir()) / name).string();
}

TEST(WritePng, PixelsComeBackAsRgb) {
    PlotCanvas canvas(5, 3);
    canvas.clear(kBlack);
    canvas.setPixel(0, 0, kGreen);
    canvas.setPixel(-2, 1, kRed);
    canvas.setPixel(1, 0, 0x00336699);
    const std::string path = scratch("pellucine-writepng.png");
    std::string error;
    ASSERT_TRUE(writePng(canvas, path, error)) << error;

    const PngPicture picture = readPng(path);
    ASSERT_TRUE(picture.ok);
    EXPECT_TRUE(picture.storedAsRgb);
    ASSERT_EQ(picture.width, 5);
    ASSERT_EQ(picture.height, 3);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 5; ++column) {
            EXPECT_EQ(picture.at(column, row), canvasToRgb(canvas.pixelAt(column, row)))
                << column << "," << row;
        }
    }
    // Red is red, not blue; the odd colour keeps its channel order.
    int red = 0, odd = 0, green = 0;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 5; ++column) {
            red += picture.at(column, row) == 0xFF0000;
            green += picture.at(column, row) == 0x00FF00;
            odd += picture.at(column, row) == 0x996633;
        }
    }
    EXPECT_EQ(red, 1);
    EXPECT_EQ(green, 1);
    EXPECT_EQ(odd, 1);
    std::filesystem::remove(path);
}

TEST(WritePng, FailuresAreReported) {
    std::string error;
    EXPECT_FALSE(writePng(PlotCanvas(4, 4), scratch("no-such-folder/x.png"), error));
    EXPECT_EQ(error.rfind("Could not write '", 0), 0u) << error;

    error.clear();
    const std::string empty = scratch("pellucine-empty.png");
    EXPECT_FALSE(writePng(PlotCanvas(0, 0), empty, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(empty));
}

}  // namespace
