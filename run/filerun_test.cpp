#include "run/filerun.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>

#include <gtest/gtest.h>

using namespace pellucine;

namespace {

namespace fs = std::filesystem;

// Fields with the given texts, the others empty.
GraphFields fieldsOf(
    std::initializer_list<std::pair<std::string GraphFields::*, std::string>> given) {
    GraphFields fields;
    for (const auto& [field, text] : given) {
        fields.*field = text;
    }
    return fields;
}

class FileRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("filerun-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // A run of the fields into the folder's data file.
    FileRunRequest request(const GraphFields& fields, int selection, int threads) {
        FileRunRequest r;
        r.selection = selection;
        r.fields = fields;
        r.threads = threads;
        r.dataPath = (folder / "run.txt").string();
        r.openData = [this](const OutputTarget& target, std::string&) {
            ++opened;
            return ::open(target.path.c_str(), O_RDWR | O_CREAT, 0644);
        };
        return r;
    }

    fs::path folder;
    int opened = 0;
};

// The caller's counter may hold earlier work: the run adds its lines to it, and a stop asked
// before the first line still ends on a whole block or line, not the picture.
TEST_F(FileRunTest, ProgressAddsToTheCallersCountAndAStopEndsTheRun) {
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        std::atomic<std::int64_t> done{5};
        const std::atomic<bool> never{false};
        const FileRunReport whole = runIntoFile(
            request(fieldsOf({{&GraphFields::iterations, "99999"}}), 0, threads), {&never, &done});
        EXPECT_EQ(whole.end, FileRunEnd::Finished);
        EXPECT_EQ(done.load(), 5 + whole.lines);
        EXPECT_EQ(whole.tally.lines, 100000);

        const std::atomic<bool> stop{true};
        const FileRunReport stopped = runIntoFile(
            request(fieldsOf({{&GraphFields::iterations, "99999"}}), 0, threads), {&stop, nullptr});
        EXPECT_EQ(stopped.end, FileRunEnd::Interrupted);
        EXPECT_FALSE(stopped.picture);
        EXPECT_LT(stopped.tally.lines, 100000);
        ASSERT_FALSE(stopped.notes.empty());
        EXPECT_EQ(stopped.notes.back().text.rfind("interrupted: ", 0), 0u);
    }
}

// Refused fields never reach the front end's file; the engine's report is a warning of the
// report, not a line on standard error.
TEST_F(FileRunTest, RefusalsOpenNothingAndEngineReportsAreNotes) {
    const FileRunReport report = runIntoFile(
        request(fieldsOf({{&GraphFields::iterations, "10"}, {&GraphFields::minValue, "5"}}), 0, 1),
        {});
    EXPECT_EQ(report.end, FileRunEnd::Refused);
    EXPECT_TRUE(report.failed);
    EXPECT_EQ(opened, 0);

    const FileRunRequest triangular = request(fieldsOf({{&GraphFields::iterations, "10"},
                                                        {&GraphFields::minValue, "0.8"},
                                                        {&GraphFields::maxValue, "2"},
                                                        {&GraphFields::mode, "1"}}),
                                              2, 1);
    testing::internal::CaptureStderr();
    const FileRunReport reported = runIntoFile(triangular, {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(opened, 1);
    ASSERT_EQ(reported.notes.size(), 1u);
    EXPECT_EQ(reported.notes[0].kind, RunNoteKind::Warning);
    EXPECT_EQ(reported.notes[0].text.rfind("randomvariate reports: ", 0), 0u);
}

// A file that cannot be emptied refuses the run and keeps its bytes, on one thread and on
// several, where the emptying waits for the first block, and for a run of no lines.
TEST_F(FileRunTest, AFileThatCannotBeEmptiedIsRefusedAsItWas) {
    const struct {
        int threads;
        int selection;
        GraphFields fields;
    } cases[] = {
        {1, 0, fieldsOf({{&GraphFields::iterations, "99999"}})},
        {4, 0, fieldsOf({{&GraphFields::iterations, "99999"}})},
        {4, 4, fieldsOf({{&GraphFields::iterations, "99999"}})},
        {4, 2, fieldsOf({{&GraphFields::iterations, "0"}, {&GraphFields::mode, "0.5"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, entry " << c.selection);
        const fs::path path = folder / "run.txt";
        { std::ofstream(path) << "kept\n"; }
        FileRunRequest r = request(c.fields, c.selection, c.threads);
        // Read only: ftruncate fails.
        r.openData = [](const OutputTarget& target, std::string&) {
            return ::open(target.path.c_str(), O_RDONLY);
        };
        const FileRunReport report = runIntoFile(r, {});
        EXPECT_EQ(report.end, FileRunEnd::Refused);
        EXPECT_TRUE(report.failed);
        EXPECT_FALSE(report.picture);
        ASSERT_FALSE(report.notes.empty());
        EXPECT_EQ(report.notes.back().text.rfind("could not empty '", 0), 0u)
            << report.notes.back().text;
        std::ifstream in(path);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept\n");
    }
}

}  // namespace
