// Commands under an address-space limit (ulimit -v in the child shell): memory or threads
// that the system refuses end with a message and exit 1, or a run on fewer threads, and
// leave no temporary file.

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "cli/shell_test.h"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class LimitsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (kSanitized) {
            GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
        }
        std::string pattern = (fs::path(::testing::TempDir()) / "pellucine-limits-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        if (!folder.empty()) {
            fs::remove_all(folder);
        }
    }

    // The command line run in the folder under ulimit -v kilobytes.
    ShellOutcome limited(int kilobytes, const std::string& words) const {
        return shell("cd '" + folder.string() + "' && ulimit -v " + std::to_string(kilobytes) +
                     " && CLI " + words);
    }

    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    fs::path folder;
};

TEST_F(LimitsTest, RefusedMemoryEndsWithAMessageAndNoTemporary) {
    const struct {
        int kilobytes;
        const char* words;
        const char* message;
        std::set<std::string> left;  // what the folder holds afterwards
    } cases[] = {
        {100000, "analyze --png a.png --size 4096", "out of memory\n", {}},
        // Too little for the writer's thread: the data file the run had made goes again.
        // The tool maps its larger libraries only when a command needs them.
        {14000, "run --distribution uniform --iterations 1000", "'Uniform.txt' was not made", {}},
        // Too little to open the number theory's libraries for the cycle's warning: refused
        // before the data file is made. (The default modulus's factors are tabulated, so
        // this one, 2^31 - 19, is not.)
        {20000,
         "run --distribution uniform --iterations 1000 --m 2147483629 --a 48271",
         "out of memory",
         {}},
        {160000,
         "fit --distribution uniform --count 2e7 --quiet",
         "that the address-space limit (ulimit -v) leaves",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        const ShellOutcome outcome = limited(c.kilobytes, c.words);
        EXPECT_EQ(outcome.code, 1);
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        EXPECT_EQ(files(), c.left);
        fs::remove_all(folder);
        fs::create_directory(folder);
    }
}

// Each thread's stack takes 8 MiB of the limit, so only some of the sixteen start.
TEST_F(LimitsTest, ThreadsTheSystemRefusesLeaveTheRunToTheOthers) {
    const std::string words = "run --distribution uniform --iterations 2000000 --quiet";
    const ShellOutcome one = limited(1000000, words + " --threads 1 --output one.txt");
    ASSERT_EQ(one.code, 0) << one.err;
    const ShellOutcome many = limited(150000, words + " --threads 16 --output many.txt");
    EXPECT_EQ(many.code, 0) << many.err;
    EXPECT_EQ(many.err, "");
    EXPECT_TRUE(readFile((folder / "many.txt").string()) ==
                readFile((folder / "one.txt").string()));
    EXPECT_EQ(files(), (std::set<std::string>{"many.txt", "one.txt"}));
}

}  // namespace

// Searches and bootstraps whose threads the limit refuses in part: the same output as
// without the limit, from the threads that started.
TEST_F(LimitsTest, WorkersTheSystemRefusesLeaveTheWorkToTheOthers) {
    const char* commands[] = {
        "search --m 2^64 --random 2000 --threads 64 --json --quiet",
        "fit --distribution uniform --count 1000 --bootstrap 200 --json --quiet",
    };
    for (const char* words : commands) {
        SCOPED_TRACE(words);
        const ShellOutcome free = shell(std::string("CLI ") + words);
        ASSERT_EQ(free.code, 0) << free.err;
        const ShellOutcome many =
            shell(std::string("sh -c \"ulimit -v 100000; exec CLI ") + words + "\"");
        EXPECT_EQ(many.code, 0) << many.err;
        EXPECT_EQ(many.err, "");
        EXPECT_TRUE(many.out == free.out);
    }
}

// Limits across one thread stack's width: wherever the last thread to start leaves the
// room, the run ends in its answer or a refusal, never an abort. One in twelve of these
// limits had a helper's allocation fail while another thread's malloc arena reserved its
// 64 MiB, and GMP ended the process.
TEST_F(LimitsTest, NoLimitNearTheLastThreadEndsTheProcess) {
    const std::string words = "search --m 2^64 --c 1 --random 2000 --json --quiet";
    const ShellOutcome free = shell("CLI " + words);
    ASSERT_EQ(free.code, 0) << free.err;
    for (int kilobytes = 96400; kilobytes <= 105600; kilobytes += 400) {
        SCOPED_TRACE(kilobytes);
        const ShellOutcome run = limited(kilobytes, words);
        if (run.code == 0) {
            EXPECT_TRUE(run.out == free.out);
        } else {
            EXPECT_EQ(run.code, 1) << run.err;
            EXPECT_NE(run.err, "");
        }
    }
}

// Too little room for a thread per core: the batch goes on with the threads it gets (or
// none), and holds only the lines in flight, so 100 MB of input pass under 250 MB.
TEST_F(LimitsTest, AnalyzeBatchGoesOnWithTheThreadsAndMemoryItHas) {
    const ShellOutcome few = limited(100000,
                                     "analyze --batch - < /dev/null; yes '2^31-1 48271 0' "
                                     "| head -n 50 | CLI analyze --batch - | wc -l");
    EXPECT_EQ(few.code, 0) << few.err;
    EXPECT_EQ(few.out, "50\n") << few.err;
    const ShellOutcome many =
        limited(250000,
                "analyze --batch - < /dev/null; yes \"2147483647 48271 0 1$(printf "
                "'%4000s' '')\" | head -n 25000 | CLI analyze --batch - | wc -l");
    EXPECT_EQ(many.code, 0) << many.err;
    EXPECT_EQ(many.out, "25000\n") << many.err;
}
