#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "cli/shell_test.h"

namespace {

namespace fs = std::filesystem;

class OutputPathsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "outputpaths-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    // The text with each {name} replaced by that file of the folder, quoted for the shell.
    std::string filled(std::string text) const {
        struct Name {
            const char* key;
            const char* path;
        };
        static constexpr Name kNames[] = {{"{in}", "in"},       {"{link}", "link"},
                                          {"{hard}", "hard"},   {"{alias}", "sub/../in"},
                                          {"{other}", "other"}, {"{p.png}", "p.png"},
                                          {"{S}", "S"},         {"{victim}", "victim"}};
        for (const auto& [key, path] : kNames) {
            for (std::size_t at; (at = text.find(key)) != std::string::npos;) {
                text.replace(at, std::string_view(key).size(), (folder / path).string());
            }
        }
        return text;
    }

    std::size_t entries() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    fs::path folder;
};

// Every command that reads a file refuses an output that would overwrite it, before it
// writes anything: the picture, or standard output that the shell opened on the input.
TEST_F(OutputPathsTest, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
    std::string values;
    for (int i = 1; i < 64; ++i) {
        values += std::to_string(i / 64.0) + "\n";
    }
    std::ofstream(folder / "in") << values;
    std::ofstream(folder / "other") << "{}\n";
    fs::create_directory(folder / "sub");
    fs::create_symlink("in", folder / "link");
    fs::create_hard_link(folder / "in", folder / "hard");
    const std::size_t before = entries();
    struct Case {
        const char* line;
        std::vector<const char*> named;  // what the refusal names
    };
    const Case cases[] = {
        {"CLI fit --distribution uniform --input {in} --png {in}",
         {"--input '{in}'", "--png '{in}'"}},
        {"CLI fit --distribution uniform --input {in} --png {link}", {"--png '{link}'"}},
        {"CLI fit --distribution uniform --input {link} --png {hard}", {"--png '{hard}'"}},
        {"CLI fit --distribution uniform --input {alias} --png {in} --plot qq,pp",
         {"--input '{alias}'"}},
        {"CLI fit --distribution uniform --input - --png {in} < {in}",
         {"--input '-' (standard input)", "--png '{in}'"}},
        {"CLI fit --distribution uniform --input {in} --json >> {in}",
         {"--input '{in}' and standard output"}},
        {"CLI test --input {in} >> {in}", {"--input '{in}' and standard output", "test --help"}},
        {"CLI test --input - --max-values 1024 < {link} >> {in}",
         {"--input '-' (standard input) and standard output"}},
        {"CLI analyze --batch {link} >> {in}", {"--batch '{link}' and standard output"}},
        {"CLI search --merge {other} {hard} >> {in}", {"--merge '{hard}' and standard output"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ShellOutcome outcome = shell(filled(c.line));
        EXPECT_EQ(outcome.code, 2) << outcome.err;
        for (const char* named : c.named) {
            EXPECT_NE(outcome.err.find(filled(named)), std::string::npos) << outcome.err;
        }
        EXPECT_EQ(readFile((folder / "in").string()), values);
        EXPECT_TRUE(fs::is_symlink(folder / "link"));
        EXPECT_EQ(entries(), before);
    }
    // A picture beside the input is written as ever.
    const ShellOutcome apart =
        shell(filled("CLI fit --distribution uniform --input {link} --png {p.png} --quiet"));
    EXPECT_EQ(apart.code, 0) << apart.err;
    EXPECT_TRUE(fs::exists(folder / "p.png"));
    EXPECT_EQ(readFile((folder / "in").string()), values);
}

// Another user's link to a folder, in a folder that all may write and that has the sticky
// bit, is not followed on the way to an output: nothing is written where it leads.
TEST_F(OutputPathsTest, AnotherUsersLinkToAFolderInAStickyFolderIsNotFollowed) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root may make a link as another user";
    }
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "setpriv is not installed";
    }
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);  // nobody must reach the shared folder
    fs::create_directory(folder / "victim");
    fs::create_directory(folder / "S");
    ASSERT_EQ(chmod((folder / "S").c_str(), 01777), 0);
    const ShellOutcome planted =
        shell(filled("setpriv --reuid=nobody --regid=nogroup --clear-groups ln -s "
                     "{victim} {S}/evdir"));
    ASSERT_EQ(planted.code, 0) << planted.err;
    const char* const lines[] = {
        "CLI sample --distribution uniform --count 3 --output {S}/evdir/out.txt",
        "CLI run --distribution uniform --iterations 3 --quiet --dir {S}/evdir",
        "CLI analyze --png {S}/evdir/p.png --size 16",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        const ShellOutcome outcome = shell(filled(line));
        EXPECT_EQ(outcome.code, 1) << outcome.err;
        EXPECT_NE(outcome.err.find(filled("the link '{S}/evdir'")), std::string::npos)
            << outcome.err;
        EXPECT_TRUE(fs::is_empty(folder / "victim"));
    }
}

}  // namespace
