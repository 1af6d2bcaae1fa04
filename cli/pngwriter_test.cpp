#include "cli/pngwriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "cli/analyze.h"
#include "cli/fit.h"
#include "cli/pngread_test.h"
#include "cli/runcommand.h"
#include "cli/shell_test.h"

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

namespace {

// A pseudo-terminal's far end, as a user's terminal is to the tool; closed when done.
struct Terminal {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    std::string path = master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0
                           ? std::string(ptsname(master))
                           : std::string();
    ~Terminal() {
        if (master >= 0) {
            close(master);
        }
    }
};

TEST(PictureOutput, ANameOfAnotherFormatOrATerminalIsRefused) {
    const struct {
        const char* path;
        bool svg;
        bool refused;
    } cases[] = {
        {"x.jpg", false, true},    {"dir/X.JPEG", false, true},   {"a.gif", true, true},
        {"plot.svg", false, true}, {"plot.svg", true, false},     {"plot.png", false, false},
        {"plot", false, false},    {"x.jpg/p.png", false, false}, {"/dev/null", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(pictureOutputProblem(c.path, c.svg).has_value(), c.refused);
    }
    const Terminal terminal;
    ASSERT_FALSE(terminal.path.empty());
    const std::optional<std::string> named = pictureOutputProblem(terminal.path, false);
    ASSERT_TRUE(named);
    EXPECT_NE(named->find("is a terminal"), std::string::npos) << *named;

    // "-" is refused where standard output is the terminal, and only there.
    EXPECT_FALSE(pictureOutputProblem("-", false));
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int far = open(terminal.path.c_str(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(far, 0);
    dup2(far, STDOUT_FILENO);
    const bool refused = pictureOutputProblem("-", false).has_value();
    dup2(saved, STDOUT_FILENO);
    close(far);
    close(saved);
    EXPECT_TRUE(refused);
}

// Every command that draws names the picture it could not write, whole, and the reason.
TEST(PictureOutput, AFailedWriteNamesThePictureAndWhy) {
    const std::string path = "/nonexistent-" + std::string(120, 'f') + "/picture.png";
    const struct {
        CommandFunction command;
        std::vector<const char*> words;
    } cases[] = {
        {analyzeCommand, {"--png", path.c_str()}},
        {fitCommand, {"--distribution", "uniform", "--count", "100", "--png", path.c_str()}},
        {runCommand, {"--distribution", "uniform", "--output", "-", "--png", path.c_str()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.front());
        const ShellOutcome outcome = callCommand(c.command, c.words);
        EXPECT_EQ(outcome.code, 1);
        EXPECT_NE(outcome.err.find("the picture '" + path + "' was not written: "),
                  std::string::npos)
            << outcome.err;
        EXPECT_NE(outcome.err.find("No such file or directory"), std::string::npos) << outcome.err;
    }
}

// Where the user's font cache cannot be written, fontconfig would complain on standard error
// at every picture; the tool gives it a cache of its own instead.
TEST(PictureOutput, AnUnwritableFontCacheLeavesStandardErrorQuiet) {
    const ShellOutcome font = shell("fc-match -f '%{file}' sans");
    if (font.code != 0 || font.out.empty()) {
        GTEST_SKIP() << "no font to draw with";
    }
    const std::string folder = temporaryPath("pellucine-fontcache");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/fonts");
    std::filesystem::create_directories(folder + "/tmp");
    std::filesystem::copy_file(
        font.out, folder + "/fonts/" + std::filesystem::path(font.out).filename().string());
    // A font folder without a cache, and only the user's cache folder to keep one in.
    std::ofstream(folder + "/fonts.conf")
        << "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" << folder
        << "/fonts</dir>\n  <cachedir prefix=\"xdg\">fontconfig</cachedir>\n</fontconfig>\n";
    const ShellOutcome outcome = shell(
        "FONTCONFIG_FILE='" + folder + "/fonts.conf' HOME=/proc/none XDG_CACHE_HOME= TMPDIR='" +
        folder + "/tmp' CLI analyze --png '" + folder + "/x.png' --json");
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(readPng(folder + "/x.png").ok);
    std::filesystem::remove_all(folder);
}

}  // namespace
