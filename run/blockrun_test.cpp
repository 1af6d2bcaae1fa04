/*
 * Checks that a sample run cut into blocks and written through a BlockWriter, on one thread or
 * several, gives the same bytes, picture and reports as the plain run into a stream. The fixture's
 * reference fills one Made from the stream run, throughWriter fills another from a file, and the
 * tests compare the two. Both begin from a copy of the same start generator and share the globals
 * g_canvas and the report list, so runs follow one another and reset that state first. Further
 * tests stop a run early, overflow its arithmetic, let the normal give up, and starve it of memory
 * in a child process. The last test is a plain table for defaultThreadCount.
 */
#include "run/blockrun.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace pellucine;

namespace {

namespace fs = std::filesystem;

struct RunCase {
    const char* name;
    RunKind kind;
    double minValue;
    double maxValue;
    double auxValue;
    bool cdfMode;
};

// Order matters: tests pick entry 0 as a uniform, entry 4 as the half-mode triangular, and the
// last entry as the normal. New cases belong between these without moving them.
const RunCase kKinds[] = {
    {"uniform", Uniform, -1, 3, 0, false},
    {"exponential", Exponential, 0, 0, 2, true},
    {"exponential, sample mode", Exponential, 0.5, 0, 2, false},
    {"triangular", Triangular, 0, 1, 0.5, false},
    {"triangular, half mode below Min", Triangular, 2, 5, 3, false},
    {"weibull", Weibull, 0, 3, 2, true},
    {"weibull, sample mode", Weibull, 0, 3, 2, false},
    {"normal", Normal, 0, 0, 0, false},
};

// Counts that are 0, negative, below the thread counts, a little past a block and not a
// multiple of one; 2 gives Triangular a half-mode block one longer than the count.
const std::int32_t kCounts[] = {0, -3, 1, 2, 5, 7001, 12289};

// Has to run before generate, or before SampleDraws is built from the run, since both work from
// these fields.
void configure(SampleRun& run, const RunCase& c) {
    run.minValue = c.minValue;
    run.maxValue = c.maxValue;
    run.auxValue = c.auxValue;
    run.setCdfMode(c.cdfMode);
}

// One list for the whole process, because the report handler is a plain function and has no
// fixture to write to. Whoever starts a run clears it first.
std::vector<std::string>& reports() {
    static std::vector<std::string> texts;
    return texts;
}

// Keeps only the text; the first argument is dropped, so reports are compared by wording and order
// alone.
void captureReport(const char*, const char* text) {
    reports().push_back(text);
}

// The stop request of the interrupted runs: true from its n-th call on.
int g_callsBeforeStop = 0;
// Counts down on each call: set to 2, the counter goes 1, 0, -1, so two calls return false and the
// third is the first to return true. The counter is used up by a run and must be set again before
// the next.
bool stopAfterCalls() {
    return --g_callsBeforeStop < 0;
}

class BlockRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so the pattern has to be a writable string, and the
        // finished name is read back from it.
        std::string pattern = (fs::path(::testing::TempDir()) / "blockrun-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        previousHandler = setReportHandler(captureReport);
        reports().clear();
    }
    void TearDown() override {
        setReportHandler(previousHandler);
        // The canvases belong to locals of the test body, so a pointer left here would dangle.
        g_canvas = nullptr;
        fs::remove_all(folder);
    }

    // Everything one run leaves behind. Both ways use the same canvas size, which sameCanvas needs
    // for a match; tally stays at its default for the stream run, which has none.
    struct Made {
        std::string text;
        PlotCanvas canvas{120, 90};
        BlockRunTally tally;
        std::vector<std::string> reports;
    };

    // Both ways must start from the same black picture with axes, since the comparison covers
    // every pixel and not just the plotted ones.
    static void freshCanvas(PlotCanvas& canvas) {
        canvas.clear(kBlack);
        canvas.drawAxes(kRed, kAxisStep);
    }

    // The dialog's way: the stream, line by line.
    static void reference(const RunCase& c, std::int32_t count, Made& made) {
        reports().clear();
        freshCanvas(made.canvas);
        // The stream run finds its canvas through this global, so it is set just for the duration
        // of generate.
        g_canvas = &made.canvas;
        std::ostringstream out;
        // A copy, because the run advances its generator and start must stay put for the other
        // way.
        RandomVariate generator = start;
        SampleRun run(out, count);
        run.setGenerator(&generator);
        configure(run, c);
        run.generate(count, c.kind);
        g_canvas = nullptr;
        made.text = out.str();
        made.reports = reports();
    }

    // threads 0: one thread through a SampleRun and its sink; otherwise runOnThreads.
    void throughWriter(const RunCase& c, std::int32_t count, int threads,
                       std::int64_t linesPerBlock, std::size_t blockBytes, bool eachCommit,
                       StopRequest stop, Made& made) {
        reports().clear();
        freshCanvas(made.canvas);
        const fs::path path = folder / "run.txt";
        // The same name serves every run of a test; O_TRUNC keeps a longer earlier file from
        // leaving its tail behind the new lines.
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(descriptor, 0);
        std::atomic<std::int64_t> progress{0};
        {
            // The inner scope destroys the writer before the descriptor it was given is closed.
            BlockWriter writer(descriptor, blockBytes, eachCommit);
            RandomVariate generator = start;
            std::ostringstream unused;
            SampleRun run(unused, count);
            run.setGenerator(&generator);
            configure(run, c);
            if (threads == 0) {
                g_canvas = &made.canvas;
                WriterSink sink(writer, generator, progress, stop);
                run.setSink(&sink);
                run.generate(count, c.kind);
                g_canvas = nullptr;
                made.tally = sink.tally();
                // With a sink set, no line may reach the stream as well.
                EXPECT_TRUE(unused.str().empty());
            } else {
                const SampleDraws draws(run, count, c.kind);
                // The threaded run gets its canvas as an argument, so g_canvas stays null here.
                made.tally = runOnThreads(draws, generator, threads, linesPerBlock, writer,
                                          &made.canvas, progress, stop);
            }
            // Must come before the file is read back, or lines still held by the writer would be
            // missing from the comparison.
            EXPECT_TRUE(writer.flush());
        }
        EXPECT_EQ(progress.load(), made.tally.lines);
        ::close(descriptor);
        std::ifstream in(path, std::ios::binary);
        // Stream buffer iterators take every byte as it is, while formatted input would skip the
        // line ends.
        made.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        made.reports = reports();
    }

    fs::path folder;
    ReportHandler previousHandler = nullptr;
    // Static because reference is static. It outlives each test, so a test that changes it has to
    // put the default back.
    inline static RandomVariate start;  // the generator both ways start from
};

// The sizes are compared first, so memcmp is reached only when both buffers hold the same number
// of 32-bit pixels.
bool sameCanvas(const PlotCanvas& a, const PlotCanvas& b) {
    return a.width == b.width && a.height == b.height &&
           std::memcmp(a.data(), b.data(), sizeof(std::uint32_t) * a.width * a.height) == 0;
}

// Counts line ends, so a torn last line without one is not counted.
std::int64_t lineCount(const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
}

TEST_F(BlockRunTest, EveryThreadCountAndBlockSizeMakesTheDialogsBytesAndPicture) {
    // Zero threads means the sink path, where linesPerBlock is not used. The small byte sizes make
    // the writer's blocks fill up after a few lines, and the odd line counts keep block borders
    // away from the ends of the runs.
    const struct {
        int threads;
        std::int64_t linesPerBlock;
        std::size_t blockBytes;
        bool eachCommit;
    } ways[] = {
        {0, 0, kBlockBytes, false},
        {0, 0, 100, true},
        {0, 0, 33, false},
        {1, kLinesPerBlock, kBlockBytes, false},
        {2, 1, kBlockBytes, false},
        {3, 1000, 4096, false},
        {8, 999, kBlockBytes, false},
        {16, 4096, kBlockBytes, false},
    };
    for (const RunCase& c : kKinds) {
        for (const std::int32_t count : kCounts) {
            Made expected;
            reference(c, count, expected);
            for (const auto& way : ways) {
                SCOPED_TRACE(testing::Message() << c.name << ", count " << count << ", threads "
                                                << way.threads << ", block " << way.linesPerBlock
                                                << " lines / " << way.blockBytes << " bytes");
                Made made;
                throughWriter(c, count, way.threads, way.linesPerBlock, way.blockBytes,
                              way.eachCommit, nullptr, made);
                // Compares inside ASSERT_TRUE so that a mismatch does not print two whole files;
                // it also ends the test, as the later checks would only repeat the failure.
                ASSERT_TRUE(made.text == expected.text);
                EXPECT_TRUE(sameCanvas(made.canvas, expected.canvas));
                EXPECT_EQ(made.tally.lines, lineCount(expected.text));
                EXPECT_FALSE(made.tally.interrupted);
                EXPECT_EQ(made.tally.nonFinite, 0);
                EXPECT_EQ(made.reports, expected.reports);
            }
        }
    }
}

TEST_F(BlockRunTest, AStopEndsOnAWholeLineOrBlockAndPlotsWhatWasWritten) {
    const RunCase& c = kKinds[0];
    constexpr std::int32_t kCount = 50000;
    Made whole;
    reference(c, kCount, whole);
    const struct {
        int threads;
        int callsBeforeStop;
        // The sink asks for a stop after each line, the threads after each block of 1000. So 1233
        // refusals on the sink path leave 1234 lines, and 2 refusals on four threads leave 3
        // blocks, or 3000 lines.
        std::int64_t lines;  // written before the run ended
    } cases[] = {
        {0, 0, 1}, {0, 1233, 1234}, {1, 0, 1000}, {4, 2, 3000}, {16, 10, 11000},
    };
    for (const auto& stop : cases) {
        SCOPED_TRACE(testing::Message() << stop.threads << " threads, " << stop.lines);
        g_callsBeforeStop = stop.callsBeforeStop;
        Made made;
        throughWriter(c, kCount, stop.threads, 1000, kBlockBytes, false, stopAfterCalls, made);
        EXPECT_TRUE(made.tally.interrupted);
        EXPECT_EQ(made.tally.lines, stop.lines);
        std::size_t end = 0;
        for (std::int64_t i = 0; i < stop.lines; ++i) {
            // Each step moves end just past the next line end, so after the loop it is the byte
            // length of the first stop.lines lines.
            end = whole.text.find('\n', end) + 1;
        }
        ASSERT_TRUE(made.text == whole.text.substr(0, end));

        // The picture of exactly the written lines.
        Made prefix;
        freshCanvas(prefix.canvas);
        RandomVariate generator;
        std::ostringstream unused;
        SampleRun run(unused, kCount);
        configure(run, c);
        const SampleDraws draws(run, kCount, c.kind);
        for (std::int64_t p = 0; p < stop.lines; ++p) {
            // The uniform takes one advance per sample, so drawing positions 0, 1, 2 in order from
            // a default generator repeats the run's own draws.
            const SamplePair pair = draws.draw(generator, p);
            prefix.canvas.setPixel(draws.column(pair), draws.row(pair), kGreen);
        }
        EXPECT_TRUE(sameCanvas(made.canvas, prefix.canvas));
    }
}

TEST_F(BlockRunTest, LinesThatAreNotFiniteAreCountedFromTheFirst) {
    // (Max - Min) * (Mode - Min) overflows inside the draw; the states stay sound.
    const RunCase overflow{"overflowing products", Triangular, -1e200, 1e200, 0, false};
    Made expected;
    reference(overflow, 3000, expected);
    // An infinity is written with one letter i and finite numbers have none, so this counts the
    // bad lines as long as a line holds at most one.
    const std::int64_t bad = std::count(expected.text.begin(), expected.text.end(), 'i');
    // Also guards the search below: without an inf, firstBad would be npos and the iterator sum
    // invalid.
    ASSERT_GT(bad, 0);
    const std::size_t firstBad = expected.text.find("inf");
    // The line ends before the first inf give its line number counted from 0. With blocks of 700
    // lines, the tally has to report it for the whole run and not within a block.
    const std::int64_t firstLine =
        std::count(expected.text.begin(), expected.text.begin() + firstBad, '\n');
    for (const int threads : {0, 1, 5}) {
        SCOPED_TRACE(threads);
        Made made;
        throughWriter(overflow, 3000, threads, 700, kBlockBytes, false, nullptr, made);
        ASSERT_TRUE(made.text == expected.text);
        EXPECT_EQ(made.tally.nonFinite, bad);
        EXPECT_EQ(made.tally.firstNonFinite, firstLine);
    }
}

// Normal lines that end where one has no attempt accepted: after 16 lines, as M 2^50,
// A 2 reaches its fixed point 0.9, whose attempts all reject; and at once, from 0.9. The
// rejections in a row run across many blocks of few attempts, and the end falls before,
// on and after the line that gives up.
TEST_F(BlockRunTest, NormalLinesEndAsTheDialogsWhereOneGivesUp) {
    // In the second, 1 * 9 + 0 modulo 10 is 9 again, so the unit value stays 0.9. In the first,
    // the distance to the fixed point doubles with each advance and vanishes modulo 2^50 after at
    // most 50 of them.
    const RandomVariate generators[] = {
        RandomVariate(123456789012345, 1125899906842624, 2, 112589990684262),
        RandomVariate(9, 10, 1, 0),
    };
    const RunCase& normal = kKinds[std::size(kKinds) - 1];
    for (const RandomVariate& generator : generators) {
        start = generator;
        for (const std::int32_t count : {5, 15, 16, 100}) {
            Made expected;
            // The run changes this global. Setting it to -1 before both ways makes the final
            // comparison show that the threaded run itself left the right value.
            g_lastAccepted = -1;
            reference(normal, count, expected);
            const double lastAccepted = g_lastAccepted;
            // A complete run writes count + 1 lines. With the first generator, count 15 gets its
            // 16 lines, while count 16 needs a 17th and gives up.
            const bool gaveUp = lineCount(expected.text) < count + 1;
            // For the normal, the block size counts attempts, not lines, so a block may yield
            // fewer lines than its size or none.
            for (const auto& [threads, attempts] : {std::pair{2, 1}, {3, 7}, {8, 999}, {4, 4096}}) {
                SCOPED_TRACE(testing::Message()
                             << "Zo " << generator.getZo() << ", count " << count << ", threads "
                             << threads << ", " << attempts << " attempts a block");
                Made made;
                g_lastAccepted = -1;
                throughWriter(normal, count, threads, attempts, kBlockBytes, false, nullptr, made);
                ASSERT_TRUE(made.text == expected.text);
                EXPECT_TRUE(sameCanvas(made.canvas, expected.canvas));
                EXPECT_EQ(made.tally.lines, lineCount(expected.text));
                EXPECT_EQ(made.tally.gaveUp, gaveUp);
                EXPECT_FALSE(made.tally.interrupted);
                EXPECT_EQ(made.reports, expected.reports);
                EXPECT_EQ(g_lastAccepted, lastAccepted);
            }
        }
    }
    start = RandomVariate();
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Reads the kilobyte figure after VmSize, the address space in use, which is what RLIMIT_AS
// bounds: 5000 kB gives 5120000. Returns 0 when the entry cannot be found.
std::uint64_t mappedBytes() {
    std::ifstream in("/proc/self/status");
    std::string word;
    while (in >> word) {
        if (word == "VmSize:") {
            std::uint64_t kilobytes = 0;
            in >> kilobytes;
            return kilobytes * 1024;
        }
    }
    return 0;
}

// Runs on four threads with room for less than one block under the address-space limit,
// then lifts the limit again; exits 0 when the file and the picture are the expected ones.
void runWithoutRoomForABlock(const RunCase& c, std::int32_t count, const fs::path& path,
                             const std::string& text, const PlotCanvas& picture) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    PlotCanvas canvas(picture.width, picture.height);
    canvas.clear(kBlack);
    canvas.drawAxes(kRed, kAxisStep);
    std::atomic<std::int64_t> progress{0};
    BlockRunTally tally;
    {
        // The writer is built before the limit drops, so that its own memory is not what runs
        // short.
        BlockWriter writer(descriptor);
        RandomVariate generator;
        std::ostringstream unused;
        SampleRun run(unused, count);
        configure(run, c);
        const SampleDraws draws(run, count, c.kind);
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        const rlim_t previous = limit.rlim_cur;
        // Leaves 1 MiB above what is mapped now. Only the soft limit is changed, so it can be
        // raised again without privileges.
        limit.rlim_cur = mappedBytes() + (std::uint64_t{1} << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            // A code of its own, which tells a limit that could not be set from a wrong result, 1.
            std::_Exit(3);
        }
        tally =
            runOnThreads(draws, generator, 4, kLinesPerBlock, writer, &canvas, progress, nullptr);
        // Lifted before the file is read back, since that needs memory of its own.
        limit.rlim_cur = previous;
        setrlimit(RLIMIT_AS, &limit);
    }
    ::close(descriptor);
    std::ifstream in(path, std::ios::binary);
    const std::string made((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool same = made == text && sameCanvas(canvas, picture) &&
                      tally.lines == lineCount(text) && progress.load() == tally.lines;
    // The parent sees just the exit code, so the checks are folded into it. _Exit skips
    // destructors and exit handlers, which leaves the fixture's clean-up to the parent.
    std::_Exit(same ? 0 : 1);
}

TEST_F(BlockRunTest, NoRoomForABlockStillGivesTheDialogsBytesAndPicture) {
    if (kSanitized) {
        GTEST_SKIP() << "the sanitizers reserve more address space than the limit here";
    }
    for (const RunCase& c : {kKinds[0], kKinds[4], kKinds[std::size(kKinds) - 1]}) {
        SCOPED_TRACE(c.name);
        Made expected;
        reference(c, 70000, expected);
        // The run goes into a child process, so the lowered limit cannot touch the tests that
        // follow.
        EXPECT_EXIT(
            runWithoutRoomForABlock(c, 70000, folder / "run.txt", expected.text, expected.canvas),
            testing::ExitedWithCode(0), "");
    }
}

TEST(DefaultThreadCount, FreeCoresBoundedByTheCoresTheLimitAndTheBlocks) {
    constexpr std::int64_t kMany = 1000 * kLinesPerBlock;
    const struct {
        std::int64_t lines;
        int cores;
        int freeCores;
        int most;
        int expected;
    } cases[] = {
        {kMany, 15, 15, 16, 15},                    // an idle machine: every core
        {kMany, 64, 64, 16, 16},                    // at most the limit
        {kMany, 15, 1, 16, kThreadsToKeepWriting},  // a loaded one: enough to keep writing
        {kMany, 15, 7, 16, kThreadsToKeepWriting},
        {kMany, 15, 12, 16, 12},
        {kMany, 2, 1, 16, 2},                     // never more than the cores
        {kMany, 0, 0, 16, 1},                     // cores unknown
        {1001, 15, 15, 16, 1},                    // one block: one thread
        {3 * kLinesPerBlock + 1, 15, 15, 16, 4},  // one a block
        {0, 15, 15, 16, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.lines << " lines, " << c.cores << " cores, " << c.freeCores << " free");
        EXPECT_EQ(defaultThreadCount(c.lines, c.cores, c.freeCores, c.most), c.expected);
    }
}

}  // namespace
