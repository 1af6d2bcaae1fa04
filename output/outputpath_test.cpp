#include "output/outputpath.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "output/atomicfile.h"

using namespace pellucine;

namespace {

namespace fs = std::filesystem;

// A uid and gid that no file of the test's own has.
constexpr uid_t kOtherUser = 54321;
constexpr gid_t kOtherGroup = 54322;

class OutputPathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "outputpath-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    static std::string slurp(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Writes text to name through an OutputFile; the error, or "" when committed.
    static std::string write(const fs::path& name, const std::string& text,
                             std::ostream* notes = nullptr) {
        OutputFile file(notes);
        std::string error;
        if (!file.open(name.string(), error)) {
            return error;
        }
        std::fputs(text.c_str(), file.stream());
        return file.commit(error) ? std::string() : error;
    }

    static struct stat lstatOf(const fs::path& path) {
        struct stat status {};
        lstat(path.c_str(), &status);
        return status;
    }

    fs::path folder;
};

TEST_F(OutputPathTest, ALinkStaysALinkAndItsTargetTakesTheContents) {
    struct Case {
        const char* name;
        bool targetThere;
        bool relative;
    };
    const Case cases[] = {
        {"relative link to a file", true, true},
        {"absolute link to a file", true, false},
        {"link to nothing yet", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directory(folder / "data");
        const fs::path target = folder / "data" / "Uniform.txt";
        if (c.targetThere) {
            std::ofstream(target) << "old";
        }
        fs::create_symlink(c.relative ? fs::path("data/Uniform.txt") : target, folder / "link");
        EXPECT_EQ(write(folder / "link", "new"), "");
        EXPECT_TRUE(fs::is_symlink(folder / "link"));
        EXPECT_EQ(slurp(target), "new");
        // The temporary file lay beside the target and is gone.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder / "data"), fs::directory_iterator()),
                  1);
        fs::remove_all(folder / "data");
        fs::remove(folder / "link");
    }
}

TEST_F(OutputPathTest, AReplacedFileKeepsItsPermissionsLessSetId) {
    struct Case {
        mode_t before;
        mode_t after;
    };
    const Case cases[] = {{0600, 0600}, {0640, 0640}, {0755, 0755}, {04755, 0755}, {02750, 0750}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        const fs::path target = folder / "secret";
        std::ofstream(target) << "old";
        ASSERT_EQ(chmod(target.c_str(), c.before), 0);
        EXPECT_EQ(write(target, "new"), "");
        EXPECT_EQ(lstatOf(target).st_mode & 07777, c.after);
        EXPECT_EQ(slurp(target), "new");
        fs::remove(target);
    }
}

TEST_F(OutputPathTest, ANewFileGetsTheUmasksMode) {
    const mode_t previous = umask(027);
    EXPECT_EQ(write(folder / "new.txt", "x"), "");
    umask(previous);
    EXPECT_EQ(lstatOf(folder / "new.txt").st_mode & 07777, 0640u);
}

TEST_F(OutputPathTest, AReplacedFileKeepsItsOwnerWhereTheProcessMaySetIt) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root may give a file to another user";
    }
    const fs::path target = folder / "theirs";
    std::ofstream(target) << "old";
    ASSERT_EQ(chown(target.c_str(), kOtherUser, kOtherGroup), 0);
    EXPECT_EQ(write(target, "new"), "");
    EXPECT_EQ(lstatOf(target).st_uid, kOtherUser);
    EXPECT_EQ(lstatOf(target).st_gid, kOtherGroup);
}

TEST_F(OutputPathTest, ADeviceIsWrittenInPlace) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root may make a device node";
    }
    const fs::path device = folder / "null";
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0644, makedev(1, 3)), 0);
    fs::create_symlink("null", folder / "link");
    for (const char* name : {"null", "link"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(write(folder / name, "lines\n"), "");
        EXPECT_TRUE(S_ISCHR(lstatOf(device).st_mode));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

TEST_F(OutputPathTest, AFifoIsWrittenInPlaceAfterANoteWhileNoReaderIsThere) {
    const fs::path fifo = folder / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string read;
    // The reader comes only after the writer has begun to wait.
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        read = slurp(fifo);
    });
    std::ostringstream notes;
    EXPECT_EQ(write(fifo, "through the fifo\n", &notes), "");
    reader.join();
    EXPECT_EQ(read, "through the fifo\n");
    EXPECT_TRUE(S_ISFIFO(lstatOf(fifo).st_mode));
    EXPECT_NE(notes.str().find("waiting for a reader of the FIFO"), std::string::npos)
        << notes.str();
}

TEST_F(OutputPathTest, ASocketOrAFolderIsRefusedAndLeftAsItWas) {
    const fs::path socketPath = folder / "sock";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.string().size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    fs::create_directory(folder / "sub");
    struct Case {
        const char* name;
        const char* reason;
    };
    const Case cases[] = {{"sock", "socket"}, {"sub", "folder"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = write(folder / c.name, "x");
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    close(listener);
    EXPECT_TRUE(fs::is_socket(socketPath));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

TEST_F(OutputPathTest, AHardLinkedFileIsReplacedAndItsOtherNamesKeepTheEarlierContents) {
    std::ofstream(folder / "data.txt") << "old";
    fs::create_hard_link(folder / "data.txt", folder / "other.txt");
    std::ostringstream notes;
    EXPECT_EQ(write(folder / "data.txt", "new", &notes), "");
    EXPECT_EQ(slurp(folder / "data.txt"), "new");
    EXPECT_EQ(slurp(folder / "other.txt"), "old");
    EXPECT_NE(notes.str().find("1 other hard link"), std::string::npos) << notes.str();
}

TEST_F(OutputPathTest, ALinkInAStickyFolderIsFollowedOnlyForItsOwnerOrTheFolders) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root may make a link of another user";
    }
    struct Case {
        const char* name;
        uid_t folderOwner;
        uid_t linkOwner;
        mode_t folderMode;
        bool followed;
    };
    const Case cases[] = {
        {"another user's link in a shared sticky folder", 0, kOtherUser, 01777, false},
        {"the user's own link", 0, 0, 01777, true},
        {"the folder owner's link", kOtherUser, kOtherUser, 01777, true},
        {"a sticky folder that others may not write", 0, kOtherUser, 01775, true},
        {"a shared folder that is not sticky", 0, kOtherUser, 0777, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path shared = folder / "shared";
        fs::create_directory(shared);
        ASSERT_EQ(chown(shared.c_str(), c.folderOwner, 0), 0);
        ASSERT_EQ(chmod(shared.c_str(), c.folderMode), 0);
        std::ofstream(folder / "mine") << "mine";
        fs::create_symlink(folder / "mine", shared / "Uniform.txt");
        ASSERT_EQ(lchown((shared / "Uniform.txt").c_str(), c.linkOwner, 0), 0);

        OutputTarget target;
        std::string error;
        EXPECT_EQ(resolveOutputTarget((shared / "Uniform.txt").string(), target, error), c.followed)
            << error;
        if (!c.followed) {
            EXPECT_NE(error.find("others may write"), std::string::npos) << error;
            EXPECT_NE(write(shared / "Uniform.txt", "planted"), "");
        }
        EXPECT_EQ(slurp(folder / "mine"), "mine");
        fs::remove_all(shared);
    }
}

TEST_F(OutputPathTest, ALoopOfLinksIsRefused) {
    fs::create_symlink("b", folder / "a");
    fs::create_symlink("a", folder / "b");
    const std::string error = write(folder / "a", "x");
    EXPECT_NE(error.find("symbolic links"), std::string::npos) << error;
}

// Runs a command as the user nobody; why it cannot, or "" when it ran and succeeded.
std::string asNobody(const std::string& command) {
    if (geteuid() != 0) {
        return "only root may act as another user";
    }
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
        return "setpriv is not installed";
    }
    const std::string line =
        "setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c '" + command + "'";
    return std::system(line.c_str()) == 0 ? "" : "could not run as nobody: " + line;
}

TEST_F(OutputPathTest, AnotherUsersLinkInAStickyFolderIsNotFollowedAtAnyPartOfThePath) {
    // Nobody must reach the shared folder to make a link in it.
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    const fs::path shared = folder / "S";
    const fs::path victim = folder / "victim";
    fs::create_directories(victim / "sub");
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    if (const std::string why =
            asNobody("ln -s " + victim.string() + " " + (shared / "evdir").string());
        !why.empty()) {
        GTEST_SKIP() << why;
    }
    ASSERT_NE(lstatOf(shared / "evdir").st_uid, geteuid());
    // The user's own links: one outside that leads into the other user's link, one inside.
    fs::create_symlink(shared / "evdir", folder / "mine");
    fs::create_symlink(victim, shared / "own");
    struct Case {
        const char* name;
        fs::path path;
        bool followed;
    };
    const Case cases[] = {
        {"run --dir's data file", shared / "evdir" / "Uniform.txt", false},
        {"sample --output", shared / "evdir" / "out.txt", false},
        {"analyze --png", shared / "evdir" / "p.png", false},
        {"deeper down", shared / "evdir" / "sub" / "out.txt", false},
        {"passed on the way back up", shared / "evdir" / ".." / "victim" / "out.txt", false},
        {"reached through the user's own link", folder / "mine" / "out.txt", false},
        {"the user's own link in the folder", shared / "own" / "out.txt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputTarget target;
        std::string error;
        EXPECT_EQ(resolveOutputTarget(c.path.string(), target, error), c.followed) << error;
        const std::string written = write(c.path, "planted");
        if (c.followed) {
            EXPECT_EQ(written, "");
            EXPECT_EQ(target.path.find("/S/"), std::string::npos) << target.path;
            fs::remove(victim / "out.txt");
        } else {
            EXPECT_NE(error.find("the link '" + (shared / "evdir").string() + "'"),
                      std::string::npos)
                << error;
            EXPECT_NE(written.find("others may write"), std::string::npos) << written;
        }
        EXPECT_EQ(std::distance(fs::recursive_directory_iterator(victim),
                                fs::recursive_directory_iterator()),
                  1);
    }
}

TEST_F(OutputPathTest, TheResolvedPathHoldsNoLinkAndFollowsDotsAfterTheLinks) {
    fs::create_directories(folder / "a" / "b");
    fs::create_directory(folder / "c");
    fs::create_symlink("a/b", folder / "ab");
    fs::create_symlink(folder / "c", folder / "a" / "b" / "toc");
    struct Case {
        fs::path name;
        fs::path path;
        OutputKind kind;
    };
    std::ofstream(folder / "c" / "x") << "x";
    const Case cases[] = {
        {folder / "ab" / "toc" / "x", folder / "c" / "x", OutputKind::Regular},
        // ".." after a link is the parent of its target, as the kernel takes it.
        {folder / "ab" / ".." / "new", folder / "a" / "new", OutputKind::New},
        {folder / "ab" / "toc" / "." / "x", folder / "c" / "x", OutputKind::Regular},
        {folder / "no" / "such" / "x", folder / "no" / "such" / "x", OutputKind::New},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputTarget target;
        std::string error;
        ASSERT_TRUE(resolveOutputTarget(c.name.string(), target, error)) << error;
        EXPECT_EQ(target.path, c.path.string());
        EXPECT_EQ(target.kind, c.kind);
    }
    struct Refusal {
        fs::path name;
        const char* reason;
    };
    const Refusal refusals[] = {
        {folder / "ab" / "toc" / "x" / "y", "Not a directory"},
        {folder / "ab" / "toc" / "..", "folder"},
        {folder / "ab/", "folder"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        OutputTarget target;
        std::string error;
        EXPECT_FALSE(resolveOutputTarget(r.name.string(), target, error));
        EXPECT_NE(error.find(r.reason), std::string::npos) << error;
    }
}

TEST_F(OutputPathTest, ALinkPutOnThePathSinceItWasResolvedIsRefused) {
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long probe = syscall(SYS_openat2, AT_FDCWD, folder.c_str(), &how, sizeof how);
    if (probe < 0 && errno == ENOSYS) {
        GTEST_SKIP() << "the kernel has no openat2, so only a link as the last part is refused";
    }
    close(static_cast<int>(probe));
    fs::create_directory(folder / "d");
    OutputTarget target;
    std::string error;
    ASSERT_TRUE(resolveOutputTarget((folder / "d" / "out.txt").string(), target, error)) << error;
    fs::rename(folder / "d", folder / "elsewhere");
    fs::create_directory_symlink("elsewhere", folder / "d");
    std::string temporary;
    EXPECT_EQ(createTemporary(target.path, temporary), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(openWithoutLinks(target.path, O_WRONLY | O_CREAT, 0600), -1);
    EXPECT_TRUE(fs::is_empty(folder / "elsewhere"));
}

// A signal between making the file and registering it for removal left it behind.
TEST_F(OutputPathTest, ATemporaryIsClaimedBeforeItExists) {
    OutputTarget target;
    std::string error;
    ASSERT_TRUE(resolveOutputTarget((folder / "out.txt").string(), target, error)) << error;
    std::vector<std::string> claimed;
    bool existedWhenClaimed = false;
    std::string temporary;
    const int descriptor = createTemporary(target.path, temporary, [&](const std::string& name) {
        claimed.push_back(name);
        existedWhenClaimed = existedWhenClaimed || fs::exists(name);
    });
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    ASSERT_EQ(claimed.size(), 1u);
    EXPECT_EQ(claimed.front(), temporary);
    EXPECT_FALSE(existedWhenClaimed);
    EXPECT_TRUE(fs::exists(temporary));
}

TEST_F(OutputPathTest, AnOutputThatIsAnInputIsRefusedHoweverItIsSpelled) {
    const fs::path input = folder / "d.txt";
    std::ofstream(input) << "0.5\n";
    fs::create_directory(folder / "sub");
    fs::create_symlink("d.txt", folder / "link");
    fs::create_hard_link(input, folder / "hard");
    std::ofstream(folder / "other") << "0.5\n";
    struct Case {
        const char* name;
        std::string output;
        bool refused;
    };
    const Case cases[] = {
        {"the same name", input.string(), true},
        {"another spelling", (folder / "sub" / ".." / "d.txt").string(), true},
        {"a link", (folder / "link").string(), true},
        {"a hard link", (folder / "hard").string(), true},
        {"another file of the same contents", (folder / "other").string(), false},
        {"a file not made yet", (folder / "new.png").string(), false},
        {"an option not given", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> clash =
            outputOverInput({{"--input", input.string()}}, {{"--png", c.output}});
        EXPECT_EQ(clash.has_value(), c.refused);
        if (clash) {
            EXPECT_NE(clash->find("--input '" + input.string() + "'"), std::string::npos) << *clash;
            EXPECT_NE(clash->find("--png '" + c.output + "'"), std::string::npos) << *clash;
        }
    }
    // A FIFO keeps nothing that the output could destroy.
    const std::string fifo = (folder / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(outputOverInput({{"--input", fifo}}, {{"--png", fifo}}));
    // Among several inputs, the one that clashes is named.
    const std::optional<std::string> second =
        outputOverInput(namedFiles("--merge", {(folder / "other").string(), input.string()}),
                        {{"standard output", "-"}, {"--png", (folder / "link").string()}});
    ASSERT_TRUE(second);
    EXPECT_NE(second->find("--merge '" + input.string() + "' and --png"), std::string::npos)
        << *second;
}

TEST_F(OutputPathTest, StandardInputIsTheFileItWasOpenedOn) {
    const fs::path input = folder / "d.txt";
    std::ofstream(input) << "0.5\n";
    const int saved = dup(STDIN_FILENO);
    const int file = ::open(input.c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    ASSERT_EQ(dup2(file, STDIN_FILENO), STDIN_FILENO);
    const std::optional<std::string> clash =
        outputOverInput({{"--input", "-"}}, {{"--png", input.string()}});
    const std::optional<std::string> apart =
        outputOverInput({{"--input", "-"}}, {{"--png", (folder / "p.png").string()}});
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(file);
    ASSERT_TRUE(clash);
    EXPECT_NE(clash->find("--input '-' (standard input)"), std::string::npos) << *clash;
    EXPECT_FALSE(apart);
}

}  // namespace
