#include "output/blockwriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

using namespace pellucine;

namespace {

namespace fs = std::filesystem;

class BlockWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "blockwriter-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        path = folder / "lines.txt";
    }
    void TearDown() override { fs::remove_all(folder); }

    int openFile() const { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); }

    std::string contents() const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path folder;
    fs::path path;
};

// Lines of varied length, the last one longer than the smallest blocks below.
std::string someLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text +=
            std::to_string(i * 7919) + ",\t" + std::string(static_cast<std::size_t>(i % 13), 'x');
        text += '\n';
    }
    return text + std::string(100, 'y') + "\n";
}

TEST_F(BlockWriterTest, FileHoldsTheCommittedBytesInOrder) {
    const std::string text = someLines(5000);
    const struct {
        const char* name;
        std::size_t blockBytes;
        bool eachCommit;
        bool byAppend;
    } cases[] = {
        {"default block", kBlockBytes, false, false},
        {"block smaller than a line", 7, false, false},
        {"odd block", 4099, false, true},
        {"each commit", 64, true, false},
        {"appends longer than a block", 16, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int descriptor = openFile();
        ASSERT_GE(descriptor, 0);
        {
            BlockWriter writer(descriptor, c.blockBytes, c.eachCommit);
            std::size_t start = 0;
            while (start < text.size()) {
                const std::size_t end = text.find('\n', start) + 1;
                const std::string_view line(text.data() + start, end - start);
                if (c.byAppend || line.size() > c.blockBytes) {
                    writer.append(line);
                } else {
                    std::memcpy(writer.reserve(line.size()), line.data(), line.size());
                    writer.commit(line.size());
                }
                start = end;
            }
            EXPECT_TRUE(writer.flush());
            EXPECT_EQ(writer.written(), text.size());
            EXPECT_EQ(writer.wholeLineBytes(), text.size());
            EXPECT_EQ(writer.error(), 0);
        }
        ::close(descriptor);
        EXPECT_TRUE(contents() == text);
    }
}

TEST_F(BlockWriterTest, ACommittedLineReachesTheFileWhileTheProducerPauses) {
    const int descriptor = openFile();
    ASSERT_GE(descriptor, 0);
    {
        BlockWriter writer(descriptor);
        writer.append("0.5,\t0.25\n");
        writer.append("half a li");  // not committed as a line, but committed bytes
        // No flush: only the timer can put the bytes there. Wait far beyond its interval.
        for (int i = 0; i < 200 && fs::file_size(path) < 19; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(contents(), "0.5,\t0.25\nhalf a li");
        EXPECT_EQ(writer.wholeLineBytes(), 10u);
        writer.append("ne\n");
    }
    ::close(descriptor);
    EXPECT_EQ(contents(), "0.5,\t0.25\nhalf a line\n");

    // Each commit is in the file as soon as commit returns.
    const int again = openFile();
    BlockWriter eachLine(again, kBlockBytes, true);
    eachLine.append("1,\t2\n");
    EXPECT_EQ(contents(), "1,\t2\n");
    ::close(again);
}

TEST_F(BlockWriterTest, AFullDeviceKeepsTheReason) {
    const int descriptor = ::open("/dev/full", O_WRONLY);
    if (descriptor < 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    BlockWriter writer(descriptor, 64);
    writer.append(someLines(100));
    EXPECT_FALSE(writer.flush());
    EXPECT_TRUE(writer.failed());
    EXPECT_EQ(writer.error(), ENOSPC);
    EXPECT_EQ(writer.written(), 0u);
    EXPECT_EQ(writer.wholeLineBytes(), 0u);
    ::close(descriptor);
}

// A file size limit makes the write that crosses it stop part way, as a full disk does.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

  private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};

TEST_F(BlockWriterTest, APartialWriteCountsTheBytesAndTheWholeLinesThatReachedTheFile) {
    const std::string text = someLines(2000);
    constexpr std::uint64_t kLimit = 10000;
    ASSERT_GT(text.size(), kLimit);
    ASSERT_NE(text[kLimit - 1], '\n');
    const std::uint64_t lastNewline = text.rfind('\n', kLimit - 1) + 1;
    for (const std::size_t blockBytes : {std::size_t{256}, kBlockBytes}) {
        SCOPED_TRACE(blockBytes);
        const int descriptor = openFile();
        ASSERT_GE(descriptor, 0);
        {
            const FileSizeLimit limit(kLimit);
            BlockWriter writer(descriptor, blockBytes);
            writer.append(text);
            EXPECT_FALSE(writer.flush());
            EXPECT_EQ(writer.error(), EFBIG);
            EXPECT_EQ(writer.written(), kLimit);
            EXPECT_EQ(writer.wholeLineBytes(), lastNewline);
            writer.append("dropped\n");
            EXPECT_FALSE(writer.flush());
            EXPECT_EQ(writer.written(), kLimit);
        }
        ::close(descriptor);
        EXPECT_TRUE(contents() == text.substr(0, kLimit));
    }
}

TEST_F(BlockWriterTest, APipeThatDoesNotBlockIsWaitedForUntilItsReaderTakesEveryByte) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    // Far more than the pipe holds, read slowly: the writes meet EAGAIN many times.
    const std::string text = someLines(200000);
    std::string read;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
            read.append(buffer, static_cast<std::size_t>(got));
            if (read.size() % 8 == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
    });
    bool flushed = false;
    {
        BlockWriter writer(ends[1], 1 << 16);
        writer.append(text);
        flushed = writer.flush();
    }
    close(ends[1]);
    reader.join();
    close(ends[0]);
    EXPECT_TRUE(flushed);
    EXPECT_TRUE(read == text);
}

}  // namespace
