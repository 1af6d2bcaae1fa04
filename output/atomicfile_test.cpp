#include "output/atomicfile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace pellucine;

namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "outputfile-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    std::size_t entries() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    static std::string slurp(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path folder;
};

TEST_F(OutputFileTest, AppearsOnlyWhenCommitted) {
    const fs::path target = folder / "p.png";
    {
        std::ofstream(target) << "old";
        OutputFile file;
        std::string error;
        ASSERT_TRUE(file.open(target.string(), error)) << error;
        std::fputs("new picture", file.stream());
        std::fflush(file.stream());
        EXPECT_EQ(slurp(target), "old");
        EXPECT_EQ(entries(), 2u);
        ASSERT_TRUE(file.commit(error)) << error;
    }
    EXPECT_EQ(slurp(target), "new picture");
    EXPECT_EQ(entries(), 1u);
    EXPECT_NE(fs::status(target).permissions() & fs::perms::owner_read, fs::perms::none);
}

TEST_F(OutputFileTest, NotCommittedLeavesNothingBehind) {
    const fs::path target = folder / "out.txt";
    {
        OutputFile file;
        std::string error;
        ASSERT_TRUE(file.open(target.string(), error)) << error;
        std::fputs("half", file.stream());
    }
    EXPECT_EQ(entries(), 0u);
}

TEST_F(OutputFileTest, FailuresNameTheFolderOrFileAndTheReason) {
    std::string error;
    OutputFile missing;
    EXPECT_FALSE(missing.open((folder / "no" / "such" / "p.png").string(), error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_NE(error.find("such"), std::string::npos) << error;

    // A folder in the way is refused before anything is written.
    fs::create_directory(folder / "taken");
    OutputFile blocked;
    EXPECT_FALSE(blocked.open((folder / "taken").string(), error));
    EXPECT_NE(error.find("taken"), std::string::npos) << error;
    EXPECT_EQ(entries(), 1u);
}

TEST_F(OutputFileTest, AFullDiskIsReportedAndCleanedUp) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    // /dev/full cannot hold a temporary file, so write through a committed stream instead:
    // the flush fails and commit says so.
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.open((folder / "big.bin").string(), error)) << error;
    ASSERT_NE(std::freopen("/dev/full", "wb", file.stream()), nullptr);
    std::fputs("bytes that cannot be written", file.stream());
    EXPECT_FALSE(file.commit(error));
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(folder / "big.bin"));
    EXPECT_EQ(entries(), 0u);
}

}  // namespace
