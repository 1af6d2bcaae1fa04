#include "system/resources.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

using namespace pellucine;

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// A folder that stands for /proc and /sys/fs/cgroup, its files given by path.
class FakeSystem {
  public:
    explicit FakeSystem(const std::map<std::string, std::string>& files)
        : root(fs::temp_directory_path() /
               ("pellucine_resources_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name())) {
        fs::remove_all(root);
        for (const auto& [path, text] : files) {
            const fs::path file = root / path;
            fs::create_directories(file.parent_path());
            std::ofstream(file) << text;
        }
    }
    ~FakeSystem() { fs::remove_all(root); }

    ResourcePaths paths() const {
        ResourcePaths result;
        result.meminfo = (root / "meminfo").string();
        result.status = (root / "status").string();
        result.cgroupOf = (root / "cgroup").string();
        result.cgroupRoot = (root / "sys").string();
        result.processLimits = false;
        return result;
    }
    std::string file(const char* name) const { return (root / name).string(); }

  private:
    fs::path root;
};

const char kMeminfo[] = "MemTotal:       32000000 kB\nMemAvailable:   20000000 kB\n";
constexpr std::uint64_t kAvailable = 20000000ull * 1024;

TEST(MemoryRooms, EachSourceAndTheOneThatBinds) {
    const struct {
        const char* name;
        std::map<std::string, std::string> files;
        std::optional<std::uint64_t> expected;  // the tightest room
        const char* binding;
    } cases[] = {
        {"only the system's memory",
         {{"meminfo", kMeminfo}, {"cgroup", "0::/\n"}},
         kAvailable,
         "the system's free memory (MemAvailable)"},
        {"nothing readable", {}, std::nullopt, ""},
        {"a v2 limit on the group, less its usage",
         {{"meminfo", kMeminfo},
          {"cgroup", "0::/job/step\n"},
          {"sys/job/step/memory.max", "1000000000\n"},
          {"sys/job/step/memory.current", "300000000\n"}},
         700000000,
         "the cgroup's memory.max"},
        {"a tighter v2 limit on a group above it",
         {{"meminfo", kMeminfo},
          {"cgroup", "0::/job/step\n"},
          {"sys/job/step/memory.max", "max\n"},
          {"sys/job/memory.max", "500000000\n"},
          {"sys/job/memory.current", "100000000\n"}},
         400000000,
         "the cgroup's memory.max"},
        {"v2 without a limit anywhere",
         {{"meminfo", kMeminfo},
          {"cgroup", "0::/job\n"},
          {"sys/job/memory.max", "max\n"},
          {"sys/job/memory.current", "5\n"}},
         kAvailable,
         "the system's free memory (MemAvailable)"},
        {"v2 mounted beside v1 as unified",
         {{"meminfo", kMeminfo},
          {"cgroup", "4:memory:/\n0::/job\n"},
          {"sys/unified/job/memory.max", "2000000\n"},
          {"sys/unified/job/memory.current", "0\n"}},
         2000000,
         "the cgroup's memory.max"},
        {"usage beyond the limit leaves nothing",
         {{"meminfo", kMeminfo},
          {"cgroup", "0::/job\n"},
          {"sys/job/memory.max", "1000\n"},
          {"sys/job/memory.current", "5000\n"}},
         0,
         "the cgroup's memory.max"},
        {"v1 memory limit",
         {{"meminfo", kMeminfo},
          {"cgroup", "5:devices:/\n4:cpu,memory:/box\n"},
          {"sys/memory/box/memory.limit_in_bytes", "1073741824\n"},
          {"sys/memory/box/memory.usage_in_bytes", "73741824\n"}},
         1000000000,
         "the cgroup's memory.limit_in_bytes"},
        {"v1 without a limit writes a huge page-rounded number",
         {{"meminfo", kMeminfo},
          {"cgroup", "4:memory:/box\n"},
          {"sys/memory/box/memory.limit_in_bytes", "9223372036854771712\n"},
          {"sys/memory/box/memory.usage_in_bytes", "1000\n"}},
         kAvailable,
         "the system's free memory (MemAvailable)"},
        {"a limit above the available memory does not bind",
         {{"meminfo", kMeminfo},
          {"cgroup", "0::/job\n"},
          {"sys/job/memory.max", "64000000000\n"},
          {"sys/job/memory.current", "0\n"}},
         kAvailable,
         "the system's free memory (MemAvailable)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FakeSystem system(c.files);
        const std::optional<MemoryRoom> room = tightestRoom(memoryRooms(system.paths()));
        ASSERT_EQ(room.has_value(), c.expected.has_value());
        if (room) {
            EXPECT_EQ(room->bytes, *c.expected);
            EXPECT_EQ(room->what, c.binding);
        }
    }
}

std::uint64_t statusBytes(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string word;
    while (in >> word) {
        if (word == key) {
            std::uint64_t kilobytes = 0;
            in >> kilobytes;
            return kilobytes * 1024;
        }
    }
    return 0;
}

// Exits 0 when a limit set 512 MiB above the use leaves between 256 and 512 MiB, named.
void roomUnderLimit(int resource, const char* usage, const char* what) {
    const rlimit limit{statusBytes(usage) + 512 * kMiB, RLIM_INFINITY};
    if (setrlimit(resource, &limit) != 0) {
        std::_Exit(3);
    }
    ResourcePaths paths;
    paths.cgroupOf = "/nonexistent";
    const std::optional<MemoryRoom> room = tightestRoom(memoryRooms(paths));
    const bool named = room && room->what == what;
    const bool sized = room && room->bytes > 256 * kMiB && room->bytes <= 512 * kMiB;
    std::_Exit(named && sized ? 0 : 1);
}

// A process limit set some room above what the process maps is named with that room; in
// a child, since a lowered limit cannot be raised again without privilege.
TEST(MemoryRooms, ProcessLimitsLeaveWhatTheyAllowBesideTheUse) {
    const struct {
        int resource;
        const char* usage;
        const char* what;
    } cases[] = {
        {RLIMIT_AS, "VmSize:", "the address-space limit (ulimit -v)"},
        {RLIMIT_DATA, "VmData:", "the data-segment limit (ulimit -d)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(roomUnderLimit(c.resource, c.usage, c.what), testing::ExitedWithCode(0), "");
    }
}

// 1200 bytes hold 150 doubles: an array and its copy side by side, or one of 100 and half
// as much again.
TEST(GrownCapacity, DoublesWithinTheRoomAndStopsShortOfIt) {
    const struct {
        std::uint64_t capacity;
        std::uint64_t needed;
        std::optional<std::uint64_t> grown;
    } cases[] = {
        // Doubling to a third, 50, then at once to two thirds, 100.
        {0, 10, 10},
        {10, 11, 20},
        {10, 35, 35},
        {40, 41, 50},
        {50, 51, 100},
        // Past a third the old array leaves less than two thirds.
        {60, 61, 90},
        {0, 100, 100},
        {0, 101, std::nullopt},
        {75, 76, std::nullopt},
        {149, 150, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.grown, grownCapacity(c.capacity, c.needed, 8, 1200))
            << c.capacity << " to " << c.needed;
    }
    EXPECT_EQ(std::nullopt, grownCapacity(0, 1, 8, 7));
    // Near the top of the type nothing wraps.
    constexpr std::uint64_t kTop = ~std::uint64_t{0};
    EXPECT_EQ(kTop - kTop / 2, grownCapacity(kTop / 2, kTop / 2 + 1, 1, kTop));
}

TEST(PlannedRoom, KeepsASixteenthAnd64MiBBack) {
    EXPECT_EQ(0u, plannedRoom(0));
    EXPECT_EQ(0u, plannedRoom(68 * kMiB));
    EXPECT_EQ(1024 * kMiB - 64 * kMiB - 64 * kMiB, plannedRoom(1024 * kMiB));
}

TEST(FreeCores, AllowedCoresLessTheOtherRunningThreads) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    const int allowed = CPU_COUNT(&mask);
    const struct {
        const char* stat;
        int expected;
    } cases[] = {
        {"cpu 1 2 3\nprocs_running 1\nprocs_blocked 0\n", allowed},
        {"procs_running 2\n", std::max(allowed - 1, 1)},
        {"procs_running 100000\n", 1},
        {"no such line\n", allowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stat);
        const FakeSystem system(std::map<std::string, std::string>{{"stat", c.stat}});
        EXPECT_EQ(freeCores(system.file("stat")), c.expected);
    }
}

// Under fair scheduling T threads beside N busy ones on C cores get min(T, C*T/(T + N)).
TEST(ThreadsWorthStarting, TheFewestWithinTwoPercentOfAllCoresShare) {
    const struct {
        int allowed;
        int busy;
        int expected;
    } cases[] = {
        {15, 0, 15},     // an idle machine: every core
        {15, 1, 14},     // 14 free cores give 14; all 15 would get 14.06
        {15, 8, 15},     // 14 threads get 9.55 cores, 15 get 9.78
        {15, 15, 15},    // a loaded machine: more threads, a larger share
        {15, 1000, 15},  // no overflow of the share far beyond the cores
        {4, 2, 4},       // 3 threads get 2.4 cores, 4 get 2.67
        {1, 100, 1},     // one core: one thread
        {0, 0, 1},       // no core told: still one thread
        {8, -3, 8},      // a negative count read as none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.allowed) + " cores, " + std::to_string(c.busy) + " busy");
        EXPECT_EQ(threadsWorthStarting(c.allowed, c.busy), c.expected);
    }
}

TEST(ThreadsWorthStarting, DefaultFromTheLoadInStat) {
    const int allowed = allowedCores();
    const FakeSystem idle(std::map<std::string, std::string>{{"stat", "procs_running 1\n"}});
    EXPECT_EQ(defaultWorkerThreads(idle.file("stat")), allowed);
    const FakeSystem busy(std::map<std::string, std::string>{{"stat", "procs_running 1000\n"}});
    EXPECT_EQ(defaultWorkerThreads(busy.file("stat")), allowed);
}

}  // namespace
