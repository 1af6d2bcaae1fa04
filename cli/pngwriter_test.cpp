#include "cli/pngwriter.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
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
    EXPECT_NE(error.find("no-such-folder"), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;

    error.clear();
    const std::string empty = scratch("pellucine-empty.png");
    EXPECT_FALSE(writePng(PlotCanvas(0, 0), empty, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(empty));
}

// A picture that does not fit leaves the earlier file as it was and no other file: the
// size limit stops the write part way, as a full disk does.
TEST(WritePng, APictureThatDoesNotFitLeavesTheOldFile) {
    const std::filesystem::path folder = scratch("pellucine-png-full");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    const std::filesystem::path target = folder / "p.png";
    std::ofstream(target) << "an earlier picture";
    PlotCanvas canvas(300, 300);
    std::mt19937 random(7);
    for (int y = -150; y < 150; ++y) {
        for (int x = -150; x < 150; ++x) {
            canvas.setPixel(x, y, random() & 0xFFFFFF);
        }
    }
    std::string error;
    bool written = true;
    {
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        limit.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &limit);
        written = writePng(canvas, target.string(), error);
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    EXPECT_FALSE(written);
    EXPECT_NE(error.find("p.png"), std::string::npos) << error;
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "an earlier picture");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
    std::filesystem::remove_all(folder);
}

}  // namespace
