#include "input/linereader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace pellucine;

namespace {

std::string scratch(const std::string& name) {
    return (std::filesystem::path(::testing::TempDir()) / (std::to_string(getpid()) + "-" + name))
        .string();
}

std::vector<std::string> allLines(LineReader& reader, std::vector<bool>* cut = nullptr) {
    std::vector<std::string> lines;
    std::string error;
    for (std::string line; reader.next(line, nullptr, error) == LineReader::Status::Line;) {
        lines.push_back(line);
        if (cut != nullptr) {
            cut->push_back(reader.cut());
        }
    }
    EXPECT_EQ(error, "");
    return lines;
}

TEST(LineReader, LinesOfAFile) {
    const std::string path = scratch("lines.txt");
    const std::string longLine(100000, 'x');
    std::ofstream(path, std::ios::binary) << "one\r\n\ntwo\n" << longLine << "\nthree";
    // Longer than the buffer a read takes, and than a line may be.
    LineReader reader(70000);
    std::string error;
    ASSERT_TRUE(reader.open(path, "'lines.txt'", error)) << error;
    EXPECT_TRUE(reader.size().has_value());
    std::vector<bool> cut;
    const std::vector<std::string> lines = allLines(reader, &cut);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "one\r");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "two");
    EXPECT_EQ(lines[3], longLine.substr(0, 70000));
    EXPECT_EQ(lines[4], "three");
    EXPECT_EQ(cut, (std::vector<bool>{false, false, false, true, false}));

    LineReader absent;
    EXPECT_FALSE(absent.open(scratch("absent.txt"), "'absent.txt'", error));
    EXPECT_EQ(error.rfind("cannot read 'absent.txt': ", 0), 0u) << error;
    LineReader folder;
    EXPECT_FALSE(folder.open(::testing::TempDir(), "'folder'", error));
}

// A line is handed on while the writer still holds the pipe open, and a stop ends a wait.
TEST(LineReader, PipeLinesArriveBeforeItCloses) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::atomic<bool> gotFirst{false};
    std::thread writer([&] {
        EXPECT_EQ(write(ends[1], "first\nsec", 9), 9);
        while (!gotFirst) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(write(ends[1], "ond\n", 4), 4);
        close(ends[1]);
    });
    LineReader reader;
    std::string error;
    ASSERT_TRUE(reader.open("/dev/fd/" + std::to_string(ends[0]), "the pipe", error)) << error;
    close(ends[0]);
    std::string line;
    ASSERT_EQ(reader.next(line, nullptr, error), LineReader::Status::Line);
    EXPECT_EQ(line, "first");
    gotFirst = true;
    ASSERT_EQ(reader.next(line, nullptr, error), LineReader::Status::Line);
    EXPECT_EQ(line, "second");
    EXPECT_EQ(reader.next(line, nullptr, error), LineReader::Status::End);
    writer.join();

    ASSERT_EQ(pipe(ends), 0);
    LineReader waiting;
    ASSERT_TRUE(waiting.open("/dev/fd/" + std::to_string(ends[0]), "the pipe", error));
    int asked = 0;
    EXPECT_EQ(waiting.next(
                  line, [&] { return ++asked == 3; }, error),
              LineReader::Status::Stopped);
    EXPECT_EQ(asked, 3);
    close(ends[0]);
    close(ends[1]);
}

}  // namespace
