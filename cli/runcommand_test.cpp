#include "cli/runcommand.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "canvas/plotcanvas.h"
#include "cli/pngread_test.h"
#include "engine/randomvariate.h"
#include "run/graphcommand.h"
#include "run/graphfields_test.h"

using namespace pellucine;

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Finished {
    int code = -1;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How the tool is started: its standard output, and a file size limit that makes a write
// stop part way as a full disk does.
struct Start {
    std::string stdoutPath;  // "" for a file of the fixture
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

// Each test works in a fresh folder, which is also the tool's current directory.
class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "pellucine-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        fs::create_directory(folder / "work");
    }
    void TearDown() override {
        if (mounted) {
            umount2((folder / "small").c_str(), MNT_DETACH);
        }
        fs::remove_all(folder);
    }

    // Starts the tool with these words after its name; returns its process id, or -1.
    pid_t start(const std::vector<std::string>& words, const Start& how = {}) {
        std::vector<char*> argv;
        std::string program = PELLUCINE_CLI;
        argv.push_back(program.data());
        std::vector<std::string> copies = words;
        for (std::string& word : copies) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        const std::string out =
            how.stdoutPath.empty() ? (folder / "stdout").string() : how.stdoutPath;
        const fs::path err = folder / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, (folder / "work").c_str());
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // The limit passes on to the child and is undone at once. SIGXFSZ keeps its default,
        // so that a tool that does not answer the limit itself is killed by it.
        rlimit previous{};
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        limit.rlim_cur = how.fileSizeLimit;
        setrlimit(RLIMIT_FSIZE, &limit);
        pid_t pid = 0;
        const int started =
            posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        setrlimit(RLIMIT_FSIZE, &previous);
        posix_spawn_file_actions_destroy(&actions);
        return started == 0 ? pid : -1;
    }

    Finished finish(pid_t pid, const Start& how = {}) {
        Finished finished;
        if (pid > 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            finished.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (how.stdoutPath.empty()) {
            finished.out = slurp(folder / "stdout");
        }
        finished.err = slurp(folder / "stderr");
        return finished;
    }

    // The tool itself, run to its end with these words after its name.
    Finished cli(const std::vector<std::string>& words, const Start& how = {}) {
        return finish(start(words, how), how);
    }

    std::vector<std::string> filesIn(const fs::path& where) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(where)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> filesInWork() const { return filesIn(folder / "work"); }

    // A shell command line run in the tool's folder, in which $CLI is the tool.
    Finished inShell(const std::string& line) {
        const std::string command = "cd '" + (folder / "work").string() + "' && CLI='" +
                                    PELLUCINE_CLI + "' && export CLI && (" + line + ") >'" +
                                    (folder / "stdout").string() + "' 2>'" +
                                    (folder / "stderr").string() + "'";
        const int status = std::system(command.c_str());
        Finished finished;
        finished.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        finished.out = slurp(folder / "stdout");
        finished.err = slurp(folder / "stderr");
        return finished;
    }

    // A file system of 64 KiB at folder/small, when this process may mount one.
    bool mountSmall() {
        fs::create_directory(folder / "small");
        mounted = mount("tmpfs", (folder / "small").c_str(), "tmpfs", 0, "size=64k") == 0;
        return mounted;
    }

    fs::path folder;
    bool mounted = false;
};

using Words = std::vector<std::string>;

struct Expected {
    std::string text;
    std::string message;  // the outcome message, "" when the run went well
    PlotCanvas canvas;
};

// The same fields through the rules the dialog uses, into memory.
Expected graphInMemory(int selection, const GraphFields& typed, int width, int height) {
    GraphFields fields = typed;
    for (std::string* text :
         {&fields.zo, &fields.m, &fields.a, &fields.c, &fields.iterations, &fields.minValue,
          &fields.maxValue, &fields.mean, &fields.mode, &fields.shape}) {
        *text = std::string(fieldText(*text));
    }
    Expected expected{"", "", PlotCanvas(width, height)};
    PlotCanvas* previous = g_canvas;
    g_canvas = &expected.canvas;
    expected.canvas.clear(kBlack);
    expected.canvas.drawAxes(kRed, kAxisStep);
    RandomVariate generator(7, 160000000, 5, 3);
    storeConstants(generator, fields);
    const FieldCheck check = checkRunFields(selection, fields, generator);
    EXPECT_EQ(check.message, "");
    std::ostringstream out;
    const ReportHandler handler = setReportHandler([](const char*, const char*) {});
    g_lastAccepted = 0;
    expected.message =
        outcomeMessage(performRun(check.setup, generator, out), outputFileName(selection));
    setReportHandler(handler);
    g_canvas = previous;
    expected.text = out.str();
    return expected;
}

// Pixels of the picture that differ from the canvas; -1 when the sizes differ.
int mismatches(const PngPicture& picture, const PlotCanvas& canvas) {
    if (picture.width != canvas.width || picture.height != canvas.height) {
        return -1;
    }
    int count = 0;
    for (int row = 0; row < picture.height; ++row) {
        for (int column = 0; column < picture.width; ++column) {
            count += picture.at(column, row) != canvasToRgb(canvas.pixelAt(column, row));
        }
    }
    return count;
}

struct RunCase {
    const char* name;
    Words words;  // after "run"
    int selection;
    GraphFields fields;
};

const std::string kFortyChars = "0000000000000000000000000000000000000001000";

TEST_F(CliTest, FilesEqualTheDialogRulesByteForByte) {
    const RunCase cases[] = {
        {"everything empty", {"--distribution", "Uniform"}, 0, {}},
        {"lower case and bounds",
         {"--distribution", "uniform", "--iterations", "250", "--min", "-1", "--max=1"},
         0,
         with({{kIterations, "250"}, {kMin, "-1"}, {kMax, "1"}})},
        {"exponential ignores Max, seed restarts",
         {"--distribution", "EXPONENTIAL", "--mean", "2", "--max", "1e999", "--zo", "12345"},
         1,
         with({{kMean, "2"}, {kMax, "1e999"}, {kZo, "12345"}})},
        {"triangular",
         {"--distribution", "Triangular", "--mode", "0.5"},
         2,
         with({{kMode, "0.5"}})},
        {"triangular half mode below Min",
         {"--distribution", "triangular", "--min", "2", "--mode", "3", "--max", "5", "--iterations",
          "20"},
         2,
         with({{kMin, "2"}, {kMode, "3"}, {kMax, "5"}, {kIterations, "20"}})},
        {"weibull, either spelling",
         {"--distribution", "weibull", "--shape", "2.7", "--max", "3", "--iterations", "12.9"},
         3,
         with({{kShape, "2.7"}, {kMax, "3"}, {kIterations, "12.9"}})},
        {"the list's own spelling",
         {"--distribution", "Weilbull", "--shape", "1"},
         3,
         with({{kShape, "1"}})},
        {"normal with other constants",
         {"--distribution", "normal", "--a", "16807", "--m", "2147483647", "--c", "0", "--zo", "1",
          "--iterations", "5000", "--min", "abc"},
         4,
         with({{kA, "16807"}, {kM, "2147483647"}, {kC, "0"}, {kZo, "1"}, {kIterations, "5000"}})},
        {"a field cut to 31 characters",
         {"--distribution", "Uniform", "--iterations", kFortyChars},
         0,
         with({{kIterations, kFortyChars.c_str()}})},
        {"negative count",
         {"--distribution", "Exponential", "--iterations", "-5", "--mean", "1"},
         1,
         with({{kIterations, "-5"}, {kMean, "1"}})},
        {"many samples",
         {"--distribution", "Uniform", "--iterations", "100000"},
         0,
         with({{kIterations, "100000"}})},
        {"many exponential samples",
         {"--distribution", "Exponential", "--iterations", "70001", "--mean", "0.5", "--min",
          "-0.25"},
         1,
         with({{kIterations, "70001"}, {kMean, "0.5"}, {kMin, "-0.25"}})},
        {"many triangular samples",
         {"--distribution", "Triangular", "--iterations", "40003", "--mode", "0.75"},
         2,
         with({{kIterations, "40003"}, {kMode, "0.75"}})},
        {"many weibull samples",
         {"--distribution", "Weibull", "--iterations", "65536", "--shape", "3", "--max", "0.5"},
         3,
         with({{kIterations, "65536"}, {kShape, "3"}, {kMax, "0.5"}})},
        {"constants outside the exact advance",
         {"--distribution", "Uniform", "--iterations", "3000", "--zo", "7.5", "--m", "1000.5"},
         0,
         with({{kIterations, "3000"}, {kZo, "7.5"}, {kM, "1000.5"}})},
        {"fewer samples than threads",
         {"--distribution", "Weibull", "--iterations", "2", "--shape", "2"},
         3,
         with({{kIterations, "2"}, {kShape, "2"}})},
    };
    // Threads, block writes and line-by-line writing all give the same file and picture.
    const Words ways[] = {
        {}, {"--threads", "1"}, {"--threads", "3"}, {"--threads=16"}, {"--flush-each-line"}};
    for (const RunCase& c : cases) {
        const Expected expected =
            graphInMemory(c.selection, c.fields, kPlotAreaWidth, kPlotAreaHeight);
        ASSERT_FALSE(expected.text.empty());
        for (const Words& way : ways) {
            SCOPED_TRACE(testing::Message() << c.name << (way.empty() ? "" : ", " + way[0]));
            fs::remove_all(folder / "work");
            fs::create_directory(folder / "work");
            Words words = {"run", "--png", "plot.png"};
            words.insert(words.end(), c.words.begin(), c.words.end());
            words.insert(words.end(), way.begin(), way.end());
            const Finished finished = cli(words);
            EXPECT_EQ(finished.code, 0) << finished.err;
            const std::string file = outputFileName(c.selection);
            EXPECT_EQ(filesInWork(), (Words{file, "plot.png"}));
            EXPECT_TRUE(slurp(folder / "work" / file) == expected.text);
            const PngPicture picture = readPng((folder / "work" / "plot.png").string());
            ASSERT_TRUE(picture.ok);
            EXPECT_EQ(mismatches(picture, expected.canvas), 0);
        }
    }
}

// A refused run checks everything first: no file is made, emptied or replaced.
TEST_F(CliTest, RefusalsTouchNoFile) {
    const struct {
        Words words;
        const char* file;
        const char* message;
    } cases[] = {
        {{"--distribution", "Exponential"}, "Exponential.txt", "You must enter a 'Mean' Value."},
        {{"--distribution", "Triangular", "--mode", "0"},
         "Triangular.txt",
         "'Mode' must be larger than 'Min' Value."},
        {{"--distribution", "Weibull", "--shape", "0.5"},
         "Weibull.txt",
         "'Shape' must be at least 1."},
        {{"--distribution", "Uniform", "--max", "1e999"},
         "Uniform.txt",
         "'Max' must be a finite number."},
        {{"--distribution", "Uniform", "--min", "-1e308", "--max", "1e308"},
         "Uniform.txt",
         "'Max' - 'Min' must be a finite number."},
        {{"--distribution", "Triangular", "--min", "-1e308", "--mode", "0", "--max", "1e308"},
         "Triangular.txt",
         "'Max' - 'Min' must be a finite number."},
        {{"--distribution", "Uniform", "--m", "0.5"},
         "Uniform.txt",
         "The whole part of 'M' must not be 0."},
        {{"--distribution", "Normal", "--a", "1e15", "--png", "plot.png"},
         "Normal.txt",
         "'A', 'C', 'M' and 'Zo' give numbers too large for the generator."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        fs::remove_all(folder / "work");
        fs::create_directory(folder / "work");
        std::ofstream(folder / "work" / c.file) << "an earlier run\n";
        Words words = {"run"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const Finished finished = cli(words);
        EXPECT_EQ(finished.code, 1);
        // The refusal is the last line, after any warning about how a field was read.
        const std::size_t last = finished.err.rfind("pellucine-cli: ");
        ASSERT_NE(last, std::string::npos);
        EXPECT_EQ(finished.err.substr(last), "pellucine-cli: " + std::string(c.message) + "\n");
        EXPECT_EQ(filesInWork(), Words{c.file});
        EXPECT_EQ(slurp(folder / "work" / c.file), "an earlier run\n");
    }
}

TEST_F(CliTest, FailedRunsTellWhy) {
    // No folder to write into: said before the first sample, and nothing is made.
    Finished finished = cli({"run", "--distribution", "Uniform", "--dir", "missing", "--png",
                             "plot.png", "--iterations", "10000000"});
    EXPECT_EQ(finished.code, 1);
    EXPECT_EQ(finished.err,
              "pellucine-cli: could not open 'missing/Uniform.txt' for writing: No such file or "
              "directory\n");
    EXPECT_TRUE(filesInWork().empty());

    // A state that stays 9: no attempt accepts, and the lines so far stay in the file.
    const GraphFields stuck = with({{kZo, "9"}, {kM, "10"}, {kA, "1"}, {kC, "0"}});
    finished = cli({"run", "--distribution", "Normal", "--zo", "9", "--m", "10", "--a", "1", "--c",
                    "0", "--dir", "."});
    EXPECT_EQ(finished.code, 1);
    EXPECT_NE(finished.err.find("These constants give no normal sample.\n"), std::string::npos)
        << finished.err;
    const Expected normal = graphInMemory(4, stuck, kPlotAreaWidth, kPlotAreaHeight);
    EXPECT_EQ(normal.message, "These constants give no normal sample.");
    EXPECT_EQ(slurp(folder / "work" / "Normal.txt"), normal.text);
}

TEST_F(CliTest, PngShowsThePictureTheDialogPresents) {
    const struct {
        Words size;
        int width;
        int height;
    } cases[] = {
        {{}, kPlotAreaWidth, kPlotAreaHeight},
        {{"--size", "64x48"}, 64, 48},
        {{"--size=1X1"}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        Words words = {"run", "--distribution", "Triangular", "--mode", "0.25", "--min",
                       "-1",  "--png",          "plot.png"};
        words.insert(words.end(), c.size.begin(), c.size.end());
        const Finished finished = cli(words);
        ASSERT_EQ(finished.code, 0) << finished.err;
        const PngPicture picture = readPng((folder / "work" / "plot.png").string());
        ASSERT_TRUE(picture.ok);
        EXPECT_TRUE(picture.storedAsRgb);
        ASSERT_EQ(picture.width, c.width);
        ASSERT_EQ(picture.height, c.height);
        const Expected expected =
            graphInMemory(2, with({{kMode, "0.25"}, {kMin, "-1"}}), c.width, c.height);
        EXPECT_EQ(mismatches(picture, expected.canvas), 0);
        int red = 0;
        int green = 0;
        for (int row = 0; row < c.height; ++row) {
            for (int column = 0; column < c.width; ++column) {
                red += picture.at(column, row) == 0xFF0000;
                green += picture.at(column, row) == 0x00FF00;
            }
        }
        if (c.width > 1) {
            EXPECT_GT(red, 0);
            EXPECT_GT(green, 0);
            EXPECT_EQ(picture.at(0, 0), 0x000000u);
        }
    }
}

TEST_F(CliTest, UsageErrorsExitWithTwo) {
    const Words cases[] = {
        {},
        {"plot"},
        {"run"},
        {"run", "--iterations", "5"},
        {"run", "--distribution", "Gamma"},
        {"run", "--distribution", "Uniform", "--frobnicate", "1"},
        {"run", "--distribution", "Uniform", "--min"},
        {"run", "--distribution", "Uniform", "Uniform.txt"},
        {"run", "--distribution", "Uniform", "--min", "1", "--min", "2"},
        {"run", "--distribution", "Uniform", "--size", "0x10"},
        {"run", "--distribution", "Uniform", "--size", "10"},
        {"run", "--distribution", "Uniform", "--size", "9000x10"},
        {"run", "--distribution", "Uniform", "--size", "10x-10"},
        {"run", "--distribution", "Uniform", "--size", "10x10"},
        {"run", "--distribution", "Uniform", "--min", "--max", "3"},
        {"run", "--distribution", "Uniform", "--threads", "0"},
        {"run", "--distribution", "Uniform", "--threads", "2.5"},
        {"run", "--distribution", "Uniform", "--threads", "100000"},
        {"run", "--distribution", "Uniform", "--dir", "a", "--output", "b"},
        {"run", "--distribution", "Uniform", "--quiet=yes"},
        {"run", "--distribution", "Uniform", "--", "--min", "1"},
    };
    for (const Words& words : cases) {
        std::string joined;
        for (const std::string& word : words) {
            joined += word + " ";
        }
        SCOPED_TRACE(joined);
        const Finished finished = cli(words);
        EXPECT_EQ(finished.code, 2);
        EXPECT_EQ(finished.err.rfind("pellucine-cli: ", 0), 0u) << finished.err;
        EXPECT_NE(finished.err.find("Try 'pellucine-cli"), std::string::npos) << finished.err;
        EXPECT_TRUE(filesInWork().empty());
    }
    const Finished help = cli({"run", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out, runUsage());
}

TEST_F(CliTest, HelpListsEveryOptionAndWinsAnywhere) {
    const Finished help = cli({"run", "--distribution", "uniform", "--min", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out, runUsage());
    for (const char* option : {"--distribution",
                               "--iterations",
                               "--min",
                               "--max",
                               "--mean",
                               "--mode",
                               "--shape",
                               "--zo",
                               "--m X",
                               "--a X",
                               "--c X",
                               "--dir",
                               "--output",
                               "--png",
                               "--size",
                               "--threads",
                               "--flush-each-line",
                               "--quiet",
                               "Exit codes",
                               "N + 1 lines",
                               "distribution function"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    // "--" ends the options, and echoed bytes are shown escaped.
    EXPECT_EQ(cli({"run", "--distribution", "Uniform", "--"}).code, 0);
    const Finished escaped = cli({"run", "--distribution", "\x1b[31mX"});
    EXPECT_EQ(escaped.code, 2);
    EXPECT_NE(escaped.err.find("'\\x1b[31mX'"), std::string::npos) << escaped.err;
    EXPECT_EQ(escaped.err.find('\x1b'), std::string::npos);
}

TEST_F(CliTest, APictureThatNamesTheDataFileIsRefused) {
    fs::create_directory(folder / "work" / "sub");
    const Words cases[] = {
        {"--png", "Uniform.txt"},
        {"--png", "./Uniform.txt"},
        {"--dir", "sub", "--png", "sub/../sub/Uniform.txt"},
        {"--output", "data.txt", "--png", "data.txt"},
        {"--output", "-", "--png", "-"},
    };
    for (const Words& c : cases) {
        SCOPED_TRACE(c[1]);
        std::ofstream(folder / "work" / "Uniform.txt") << "an earlier run\n";
        Words words = {"run", "--distribution", "Uniform"};
        words.insert(words.end(), c.begin(), c.end());
        const Finished finished = cli(words);
        EXPECT_EQ(finished.code, 2);
        EXPECT_NE(finished.err.find("names the run's data file"), std::string::npos)
            << finished.err;
        EXPECT_EQ(slurp(folder / "work" / "Uniform.txt"), "an earlier run\n");
        EXPECT_EQ(filesInWork(), (Words{"Uniform.txt", "sub"}));
        EXPECT_TRUE(finished.out.empty());
    }
}

TEST_F(CliTest, APictureThatLinksToTheDataFileIsRefused) {
    // The files themselves are compared, also through a link to a file not yet made.
    const struct {
        const char* name;
        bool dataThere;
        bool hardLink;
    } cases[] = {
        {"a link to the data file", true, false},
        {"a link to the data file not yet made", false, false},
        {"a hard link", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path data = folder / "work" / "Uniform.txt";
        const fs::path picture = folder / "work" / "p.png";
        fs::remove(data);
        fs::remove(picture);
        if (c.dataThere) {
            std::ofstream(data) << "an earlier run\n";
        }
        if (c.hardLink) {
            fs::create_hard_link(data, picture);
        } else {
            fs::create_symlink("Uniform.txt", picture);
        }
        const Finished finished = cli({"run", "--distribution", "Uniform", "--png", "p.png"});
        EXPECT_EQ(finished.code, 2);
        EXPECT_NE(finished.err.find("names the run's data file"), std::string::npos)
            << finished.err;
        EXPECT_EQ(fs::exists(data), c.dataThere);
        if (c.dataThere) {
            EXPECT_EQ(slurp(data), "an earlier run\n");
        }
    }
}

TEST_F(CliTest, OutputAndPictureGoWhereTheyAreNamed) {
    const Expected expected = graphInMemory(0, with({{kIterations, "3000"}}), 64, 48);
    Finished finished =
        cli({"run", "--distribution", "Uniform", "--iterations", "3000", "--output", "-"});
    EXPECT_EQ(finished.code, 0) << finished.err;
    EXPECT_TRUE(finished.out == expected.text);
    EXPECT_TRUE(filesInWork().empty());

    finished = cli({"run", "--distribution", "Uniform", "--iterations", "3000", "--output",
                    "data.txt", "--png", "-", "--size", "64x48"});
    EXPECT_EQ(finished.code, 0) << finished.err;
    EXPECT_EQ(filesInWork(), Words{"data.txt"});
    EXPECT_TRUE(slurp(folder / "work" / "data.txt") == expected.text);
    const PngPicture picture = readPng((folder / "stdout").string());
    ASSERT_TRUE(picture.ok);
    EXPECT_EQ(mismatches(picture, expected.canvas), 0);
}

TEST_F(CliTest, ReportsThatCannotBeWrittenFail) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    const Start full{"/dev/full"};
    for (const Words& words :
         {Words{"run", "--help"}, Words{"run", "--distribution", "Uniform", "--output", "-"}}) {
        SCOPED_TRACE(words.back());
        const Finished finished = cli(words, full);
        EXPECT_EQ(finished.code, 1);
        EXPECT_EQ(finished.err.rfind("pellucine-cli: ", 0), 0u) << finished.err;
    }
}

// The run's lines as the dialog's rules make them, up to the last whole line of a file.
void expectWholeLinesOfTheRun(const std::string& text, std::int64_t& lines) {
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\n');
    lines = std::count(text.begin(), text.end(), '\n');
    const Expected expected =
        graphInMemory(0, with({{kIterations, std::to_string(lines - 1).c_str()}}), kPlotAreaWidth,
                      kPlotAreaHeight);
    EXPECT_TRUE(text == expected.text);
}

TEST_F(CliTest, AFullDiskKeepsWholeLinesAndSaysWhy) {
    // A data file the file-size limit could not hold is refused before it is touched.
    std::ofstream(folder / "work" / "Uniform.txt") << "an earlier run\n";
    const Words tooLarge = {"run",    "--distribution", "Uniform", "--iterations",
                            "100000", "--png",          "plot.png"};
    Finished finished = cli(tooLarge, Start{"", 10000});
    EXPECT_EQ(finished.code, 1);
    EXPECT_NE(finished.err.find("more than the file-size limit of 10 kB (ulimit -f)"),
              std::string::npos)
        << finished.err;
    EXPECT_EQ(slurp(folder / "work" / "Uniform.txt"), "an earlier run\n");
    EXPECT_EQ(filesInWork(), Words{"Uniform.txt"});

    // Standard output into a file: the limit stops the write part way through a line, as a
    // full disk does, and the torn line is cut back.
    const fs::path out = folder / "out.txt";
    Words toOutput = tooLarge;
    toOutput.insert(toOutput.end(), {"--output", "-"});
    finished = cli(toOutput, Start{out.string(), 10000});
    EXPECT_EQ(finished.code, 1);
    const std::string text = slurp(out);
    EXPECT_LT(text.size(), 10000u);
    std::int64_t lines = 0;
    expectWholeLinesOfTheRun(text, lines);
    EXPECT_NE(finished.err.find("could not write all of 'standard output': File too large (the "
                                "file-size limit, ulimit -f); it ends with a whole line"),
              std::string::npos)
        << finished.err;
    // The picture is still made, of every sample.
    EXPECT_TRUE(readPng((folder / "work" / "plot.png").string()).ok);

    if (fs::exists("/dev/full")) {
        const Finished device = cli({"run", "--distribution", "Uniform", "--output", "/dev/full"});
        EXPECT_EQ(device.code, 1);
        EXPECT_NE(device.err.find("into the folder '/dev': No space left on device"),
                  std::string::npos)
            << device.err;
    }
}

TEST_F(CliTest, ASmallFileSystemRefusesRunsAndPicturesThatDoNotFit) {
    if (!mountSmall()) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    const std::string small = (folder / "small").string();
    // About 1.8 MB into 64 KiB: refused before anything is written.
    Finished finished =
        cli({"run", "--distribution", "Uniform", "--iterations", "100000", "--dir", small});
    EXPECT_EQ(finished.code, 1);
    EXPECT_NE(finished.err.find("would write about 1.8"), std::string::npos) << finished.err;
    EXPECT_NE(finished.err.find("100001 lines"), std::string::npos) << finished.err;
    EXPECT_NE(finished.err.find("kB free"), std::string::npos) << finished.err;
    EXPECT_TRUE(filesIn(small).empty());

    // The data fits, the picture does not: the picture leaves nothing behind.
    finished = cli({"run", "--distribution", "Uniform", "--dir", small, "--png", small + "/p.png",
                    "--size", "8192x8192"});
    EXPECT_EQ(finished.code, 1);
    EXPECT_NE(finished.err.find("No space left on device"), std::string::npos) << finished.err;
    EXPECT_EQ(filesIn(small), Words{"Uniform.txt"});
    EXPECT_TRUE(slurp(folder / "small" / "Uniform.txt") ==
                graphInMemory(0, {}, kPlotAreaWidth, kPlotAreaHeight).text);
}

// Waits until the path exists and holds at least the bytes, or about 30 s have passed.
bool waitForFile(const std::function<bool()>& ready) {
    for (int i = 0; i < 30000; ++i) {
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST_F(CliTest, AnInterruptedPictureLeavesNoFile) {
    const pid_t pid = start(
        {"run", "--distribution", "Uniform", "--png", "p.png", "--size", "8192x8192", "--quiet"});
    ASSERT_GT(pid, 0);
    const bool writing = waitForFile([this] {
        for (const std::string& name : filesInWork()) {
            if (name.rfind(".p.png.", 0) == 0) {
                return true;
            }
        }
        return false;
    });
    kill(pid, SIGINT);
    const Finished finished = finish(pid);
    ASSERT_TRUE(writing);
    EXPECT_EQ(finished.code, 130);
    EXPECT_EQ(filesInWork(), Words{"Uniform.txt"});
}

TEST_F(CliTest, HangupAndQuitEndTheToolAsTerminationDoes) {
    for (const int signal : {SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        fs::remove_all(folder / "work");
        fs::create_directory(folder / "work");
        const pid_t pid = start({"run", "--distribution", "Uniform", "--png", "p.png", "--size",
                                 "8192x8192", "--quiet"});
        ASSERT_GT(pid, 0);
        const bool writing = waitForFile([this] {
            for (const std::string& name : filesInWork()) {
                if (name.rfind(".p.png.", 0) == 0) {
                    return true;
                }
            }
            return false;
        });
        kill(pid, signal);
        const Finished finished = finish(pid);
        ASSERT_TRUE(writing);
        EXPECT_EQ(finished.code, 130);
        EXPECT_EQ(filesInWork(), Words{"Uniform.txt"});
    }
}

TEST_F(CliTest, AnInterruptedRunEndsOnWholeLinesAndSaysHowMany) {
    const struct {
        const char* threads;
        int signal;
    } cases[] = {{"1", SIGINT}, {"4", SIGTERM}, {"16", SIGINT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threads);
        const fs::path file = folder / "work" / "Uniform.txt";
        fs::remove(file);
        const pid_t pid = start({"run", "--distribution", "Uniform", "--iterations", "20000000",
                                 "--threads", c.threads, "--quiet"});
        ASSERT_GT(pid, 0);
        const bool running = waitForFile([&] {
            std::error_code error;
            return fs::file_size(file, error) > 2000000 && !error;
        });
        kill(pid, c.signal);
        const Finished finished = finish(pid);
        ASSERT_TRUE(running);
        EXPECT_EQ(finished.code, 130);
        std::int64_t lines = 0;
        expectWholeLinesOfTheRun(slurp(file), lines);
        EXPECT_LT(lines, 20000001);
        EXPECT_NE(finished.err.find("interrupted: " + std::to_string(lines) +
                                    " samples of "
                                    "20000001 written to 'Uniform.txt'"),
                  std::string::npos)
            << finished.err;
    }
}

TEST_F(CliTest, FieldsReadInPartWarnAndTheRunIsUnchanged) {
    const struct {
        Words words;
        GraphFields fields;
        std::vector<std::string> warnings;
    } cases[] = {
        {{"--iterations", "1e6", "--max", "5abc"},
         with({{kIterations, "1e6"}, {kMax, "5abc"}}),
         {"--iterations '1e6' reads as 1 (only '1' is a number",
          "--max '5abc' reads as 5 (only '5' is a number"}},
        {{"--iterations", kFortyChars, "--min", "abc"},
         with({{kIterations, kFortyChars.c_str()}, {kMin, "abc"}}),
         {"reads as 0 (the field keeps its first 31 characters, and of those the number "
          "'0000000000000000000000000000000'",
          "--min 'abc' reads as 0 (it holds no number"}},
        {{"--mean", "2", "--mode", "0.5", "--m", "1000x"},
         with({{kM, "1000x"}}),
         {"Uniform does not read --mean; it is ignored",
          "Uniform does not read --mode; it is ignored", "--m '1000x' reads as 1000"}},
        {{"--iterations", "-3000000000"},
         with({{kIterations, "-3000000000"}}),
         {"--iterations '-3000000000' reads as -2147483648 (the field holds whole numbers from "
          "-2147483648 to 2147483647"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warnings[0]);
        const Expected expected = graphInMemory(0, c.fields, kPlotAreaWidth, kPlotAreaHeight);
        for (const bool quiet : {false, true}) {
            Words words = {"run", "--distribution", "Uniform"};
            words.insert(words.end(), c.words.begin(), c.words.end());
            if (quiet) {
                words.push_back("--quiet");
            }
            const Finished finished = cli(words);
            EXPECT_EQ(finished.code, 0);
            EXPECT_TRUE(slurp(folder / "work" / "Uniform.txt") == expected.text);
            if (quiet) {
                EXPECT_EQ(finished.err, "");
                continue;
            }
            for (const std::string& warning : c.warnings) {
                EXPECT_NE(finished.err.find("pellucine-cli: warning: "), std::string::npos);
                EXPECT_NE(finished.err.find(warning), std::string::npos) << finished.err;
            }
        }
    }
}

TEST_F(CliTest, SamplesThatAreNotFiniteAreCountedWithTheReason) {
    const struct {
        Words words;
        const char* file;
        const char* warning;
    } cases[] = {
        {{"--distribution", "triangular", "--mode", "0.5", "--m", "-160000000"},
         "Triangular.txt",
         "2000 of 2000 samples are not a finite number (inf or nan), the first on line 1: M is "
         "negative"},
        {{"--distribution", "normal", "--zo", "0", "--c", "0"},
         "Normal.txt",
         "1001 of 1001 samples are not a finite number (inf or nan), the first on line 1: the "
         "generator's state Zi is 0"},
        {{"--distribution", "triangular", "--mode", "0.5", "--zo", "-7", "--threads", "4"},
         "Triangular.txt",
         "the first on line 1: the generator's state Zi went negative"},
        {{"--distribution", "triangular", "--min", "-1e200", "--max", "1e200", "--mode", "0",
          "--threads", "3"},
         "Triangular.txt",
         "overflows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        for (const bool quiet : {false, true}) {
            Words words = {"run"};
            words.insert(words.end(), c.words.begin(), c.words.end());
            if (quiet) {
                words.push_back("--quiet");
            }
            const Finished finished = cli(words);
            EXPECT_EQ(finished.code, 0);
            EXPECT_GT(fs::file_size(folder / "work" / c.file), 0u);
            if (quiet) {
                EXPECT_EQ(finished.err, "");
            } else {
                EXPECT_NE(finished.err.find(std::string("pellucine-cli: warning: ")),
                          std::string::npos);
                EXPECT_NE(finished.err.find(c.warning), std::string::npos) << finished.err;
            }
        }
    }
    // Finite samples give no warning.
    EXPECT_EQ(cli({"run", "--distribution", "uniform"}).err, "");
}

// The half mode below Min breaks the draw's precondition: said once, whatever the threads.
TEST_F(CliTest, TheEnginesReportIsOneWarning) {
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        Words words = {"run",  "--distribution", "triangular", "--min",        "2",     "--mode",
                       "3",    "--max",          "5",          "--iterations", "20000", "--threads",
                       threads};
        Finished finished = cli(words);
        EXPECT_EQ(finished.code, 0);
        // The start-up constants repeat after 2048 values, which is said first.
        EXPECT_EQ(finished.err,
                  "pellucine-cli: warning: the generator repeats after 2048 values; 20000 asked\n"
                  "pellucine-cli: warning: randomvariate reports: xMin < xMax && xMin <= C && C "
                  "<= xMax\n");
        words.push_back("--quiet");
        finished = cli(words);
        EXPECT_EQ(finished.err, "");
    }
}

TEST_F(CliTest, TheDataFileStaysWhatItIs) {
    const fs::path work = folder / "work";
    const Expected expected = graphInMemory(0, {}, kPlotAreaWidth, kPlotAreaHeight);

    // A link stays a link; its target takes the lines.
    fs::create_directory(work / "data");
    std::ofstream(work / "data" / "target.txt") << "an earlier run\n";
    fs::create_symlink("data/target.txt", work / "Uniform.txt");
    Finished finished = cli({"run", "--distribution", "Uniform"});
    EXPECT_EQ(finished.code, 0) << finished.err;
    EXPECT_TRUE(fs::is_symlink(work / "Uniform.txt"));
    EXPECT_TRUE(slurp(work / "data" / "target.txt") == expected.text);
    fs::remove_all(work);
    fs::create_directory(work);

    // A FIFO is written in place, for writing only.
    ASSERT_EQ(mkfifo((work / "Uniform.txt").c_str(), 0600), 0);
    std::string read;
    std::thread reader([&] { read = slurp(work / "Uniform.txt"); });
    finished = cli({"run", "--distribution", "Uniform"});
    reader.join();
    EXPECT_EQ(finished.code, 0) << finished.err;
    EXPECT_TRUE(read == expected.text);
    EXPECT_TRUE(fs::is_fifo(work / "Uniform.txt"));
    fs::remove(work / "Uniform.txt");

    // A socket is refused and stays.
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (work / "Uniform.txt").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    finished = cli({"run", "--distribution", "Uniform"});
    close(listener);
    EXPECT_EQ(finished.code, 1);
    EXPECT_NE(finished.err.find("is a socket"), std::string::npos) << finished.err;
    EXPECT_TRUE(fs::is_socket(work / "Uniform.txt"));
    fs::remove(work / "Uniform.txt");

    // A device stays a device, for the data file and for the picture.
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root may make a device node";
    }
    ASSERT_EQ(mknod((work / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    finished = cli({"run", "--distribution", "Uniform", "--output", "null", "--png", "null"});
    EXPECT_EQ(finished.code, 2);  // the picture names the data file
    finished = cli({"run", "--distribution", "Uniform", "--output", "null"});
    EXPECT_EQ(finished.code, 0) << finished.err;
    finished = cli({"run", "--distribution", "Uniform", "--dir", "..", "--png", "null"});
    EXPECT_EQ(finished.code, 0) << finished.err;
    EXPECT_TRUE(fs::is_character_file(work / "null"));
    EXPECT_EQ(filesInWork(), Words{"null"});
}

TEST_F(CliTest, ARunThatCannotHaveItsMemoryLeavesTheDataFileAsItWas) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit gives";
#endif
    std::ofstream(folder / "work" / "Uniform.txt") << "an earlier run\n";
    const Finished finished = inShell(
        "ulimit -v 150000 && \"$CLI\" run --distribution uniform --iterations 1000 --png p.png "
        "--size 8192x8192 --quiet");
    EXPECT_EQ(finished.code, 1);
    EXPECT_NE(finished.err.find("not enough memory for a picture of 8192x8192"), std::string::npos)
        << finished.err;
    EXPECT_EQ(slurp(folder / "work" / "Uniform.txt"), "an earlier run\n");
    EXPECT_EQ(filesInWork(), Words{"Uniform.txt"});
}

TEST_F(CliTest, ALinkPlantedInASharedStickyFolderIsNotFollowed) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root may make a link of another user";
    }
    const fs::path shared = folder / "work" / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    std::ofstream(folder / "mine") << "mine\n";
    fs::create_symlink(folder / "mine", shared / "Uniform.txt");
    ASSERT_EQ(lchown((shared / "Uniform.txt").c_str(), 54321, 54321), 0);
    const Finished finished = cli({"run", "--distribution", "Uniform", "--dir", "shared"});
    EXPECT_EQ(finished.code, 1);
    EXPECT_NE(finished.err.find("belongs to another user, so it is not followed"),
              std::string::npos)
        << finished.err;
    EXPECT_EQ(slurp(folder / "mine"), "mine\n");
    EXPECT_TRUE(fs::is_symlink(shared / "Uniform.txt"));
}

TEST_F(CliTest, ASecondRunIntoTheSameFileIsRefused) {
    const fs::path file = folder / "work" / "Uniform.txt";
    const pid_t first = start({"run", "--distribution", "Uniform", "--iterations", "20000000",
                               "--flush-each-line", "--quiet"});
    ASSERT_GT(first, 0);
    const bool running = waitForFile([&] {
        std::error_code error;
        return fs::file_size(file, error) > 100000 && !error;
    });
    // Its own error file: the first run still writes the fixture's.
    const Finished second = inShell("\"$CLI\" run --distribution Uniform --iterations 10");
    kill(first, SIGINT);
    const Finished finished = finish(first);
    ASSERT_TRUE(running);
    EXPECT_EQ(second.code, 1);
    EXPECT_NE(second.err.find("another run is writing 'Uniform.txt'"), std::string::npos)
        << second.err;
    EXPECT_EQ(finished.code, 130);
    std::int64_t lines = 0;
    expectWholeLinesOfTheRun(slurp(file), lines);
}

TEST_F(CliTest, ClosedStandardStreamsTakeNoFile) {
    const struct {
        const char* line;
        int code;
        const char* file;  // that must hold the run's lines only
    } cases[] = {
        {"\"$CLI\" run --distribution normal --min 5 2>&-", 0, "Normal.txt"},
        {"\"$CLI\" run --distribution normal --min 5 <&- >&- 2>&-", 0, "Normal.txt"},
        {"\"$CLI\" run --distribution uniform --output - >&-", 1, nullptr},
        {"\"$CLI\" analyze >&-", 1, nullptr},
        {"\"$CLI\" stream >&-", 1, nullptr},
        {"\"$CLI\" sample --distribution uniform --output s.txt >&-", 0, nullptr},
    };
    const Expected normal = graphInMemory(4, {}, kPlotAreaWidth, kPlotAreaHeight);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        fs::remove_all(folder / "work");
        fs::create_directory(folder / "work");
        const Finished finished = inShell(std::string("timeout 20 ") + c.line);
        EXPECT_EQ(finished.code, c.code) << finished.err;
        if (c.file != nullptr) {
            EXPECT_TRUE(slurp(folder / "work" / c.file) == normal.text);
        }
    }
}

TEST_F(CliTest, AFifoWhoseReaderLeavesOrStallsEndsTheRun) {
    const fs::path fifo = folder / "work" / "Uniform.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader takes a little and goes: the run ends quietly, as on a closed pipe.
    Finished finished = inShell(
        "head -c 100 Uniform.txt >/dev/null & timeout 20 \"$CLI\" run --distribution uniform "
        "--iterations 10000000 --quiet; echo $?");
    EXPECT_EQ(finished.out, "0\n") << finished.err;
    EXPECT_EQ(finished.err, "");

    // The reader stays and reads nothing: one SIGTERM ends the write that waits.
    finished = inShell(
        "sleep 30 <Uniform.txt & s=$!; \"$CLI\" run --distribution uniform --iterations "
        "10000000 --quiet & p=$!; sleep 0.5; kill -TERM $p; wait $p; echo $?; kill $s");
    EXPECT_EQ(finished.out, "130\n") << finished.err;
    EXPECT_NE(finished.err.find("interrupted"), std::string::npos) << finished.err;
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(CliTest, AReaderThatGoesAwayEndsEveryCommandQuietly) {
    const char* const commands[] = {
        "run --distribution uniform --iterations 1000000 --output - --quiet",
        "sample --distribution uniform --count 1000000",
        "stream --count 10000000",
        // A picture far larger than a pipe holds.
        "analyze --m 2147483647 --a 48271 --c 0 --zo 1 --png - --size 2000",
    };
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        const Finished finished = inShell(std::string("(\"$CLI\" ") + command +
                                          " 2>&1; echo $? >status) | head -c 10 >/dev/null"
                                          "; cat status");
        EXPECT_EQ(finished.out, "0\n") << finished.err;
    }
}

}  // namespace
