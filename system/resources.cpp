#include "system/resources.h"

#include <malloc.h>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>
#include <fstream>
#include <sstream>
#include <string_view>

namespace pellucine {

namespace {

// The number after "key" in a "key value [kB]" file, in bytes when a unit says kB.
std::optional<std::uint64_t> keyedBytes(const std::string& path, std::string_view key) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0) {
            continue;
        }
        std::istringstream fields(line.substr(key.size()));
        std::uint64_t value = 0;
        std::string unit;
        if (!(fields >> value)) {
            return std::nullopt;
        }
        fields >> unit;
        return unit == "kB" ? value * 1024 : value;
    }
    return std::nullopt;
}

// A cgroup file holding one number, or "max"; nothing for "max", for v1's page-rounded
// "no limit" or for a file that is not there.
std::optional<std::uint64_t> limitFile(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    if (!(in >> word) || word == "max") {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    std::istringstream number(word);
    if (!(number >> value) || value >= (std::uint64_t{1} << 62)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint64_t> numberFile(const std::string& path) {
    std::ifstream in(path);
    std::uint64_t value = 0;
    if (!(in >> value)) {
        return std::nullopt;
    }
    return value;
}

std::uint64_t roomLeft(std::uint64_t limit, std::uint64_t used) {
    return limit > used ? limit - used : 0;
}

// The tightest room that a hierarchy's limits leave, from the group up to its root.
std::optional<std::uint64_t> groupRoom(const std::string& mount, std::string group,
                                       const char* limitName, const char* usageName) {
    std::optional<std::uint64_t> tightest;
    for (;;) {
        const std::string folder = mount + (group == "/" ? "" : group);
        const std::optional<std::uint64_t> limit = limitFile(folder + "/" + limitName);
        if (limit) {
            const std::uint64_t room =
                roomLeft(*limit, numberFile(folder + "/" + usageName).value_or(0));
            tightest = std::min(tightest.value_or(room), room);
        }
        if (group.empty() || group == "/") {
            return tightest;
        }
        const std::size_t slash = group.rfind('/');
        group = slash == 0 || slash == std::string::npos ? "/" : group.substr(0, slash);
    }
}

// The room of the memory cgroups the process belongs to, v2 or v1.
std::optional<MemoryRoom> cgroupRoom(const ResourcePaths& paths) {
    std::ifstream in(paths.cgroupOf);
    std::string line;
    std::optional<MemoryRoom> tightest;
    const auto keep = [&](std::optional<std::uint64_t> bytes, const char* what) {
        if (bytes && (!tightest || *bytes < tightest->bytes)) {
            tightest = MemoryRoom{what, *bytes};
        }
    };
    while (std::getline(in, line)) {
        // hierarchy-ID:controllers:path
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            // v2 is mounted at the root, or beside v1 as "unified".
            for (const char* mount : {"", "/unified"}) {
                keep(groupRoom(paths.cgroupRoot + mount, group, "memory.max", "memory.current"),
                     "the cgroup's memory.max");
            }
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            keep(groupRoom(paths.cgroupRoot + "/memory", group, "memory.limit_in_bytes",
                           "memory.usage_in_bytes"),
                 "the cgroup's memory.limit_in_bytes");
        }
    }
    return tightest;
}

// The room a resource limit leaves beside what the process already uses; nothing when
// it is unlimited.
std::optional<std::uint64_t> limitRoom(int resource, std::optional<std::uint64_t> used) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::nullopt;
    }
    return roomLeft(static_cast<std::uint64_t>(limit.rlim_cur), used.value_or(0));
}

}  // namespace

std::vector<MemoryRoom> memoryRooms(const ResourcePaths& paths) {
    std::vector<MemoryRoom> rooms;
    if (const auto available = keyedBytes(paths.meminfo, "MemAvailable:")) {
        rooms.push_back({"the system's free memory (MemAvailable)", *available});
    }
    if (paths.processLimits) {
        if (const auto room = limitRoom(RLIMIT_AS, keyedBytes(paths.status, "VmSize:"))) {
            rooms.push_back({"the address-space limit (ulimit -v)", *room});
        }
        if (const auto room = limitRoom(RLIMIT_DATA, keyedBytes(paths.status, "VmData:"))) {
            rooms.push_back({"the data-segment limit (ulimit -d)", *room});
        }
    }
    if (const auto room = cgroupRoom(paths)) {
        rooms.push_back(*room);
    }
    return rooms;
}

std::string mebibytesText(std::uint64_t bytes) {
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

std::optional<MemoryRoom> tightestRoom(const std::vector<MemoryRoom>& rooms) {
    const auto least = std::min_element(
        rooms.begin(), rooms.end(),
        [](const MemoryRoom& a, const MemoryRoom& b) { return a.bytes < b.bytes; });
    if (least == rooms.end()) {
        return std::nullopt;
    }
    return *least;
}

std::uint64_t plannedRoom(std::uint64_t room) {
    const std::uint64_t kept = room / 16 + (std::uint64_t{64} << 20);
    return room > kept ? room - kept : 0;
}

std::optional<std::uint64_t> grownCapacity(std::uint64_t capacity, std::uint64_t needed,
                                           std::uint64_t width, std::uint64_t room) {
    const std::uint64_t elements = room / std::max<std::uint64_t>(width, 1);
    const std::uint64_t most = std::min(elements > capacity ? elements - capacity : 0,
                                        elements / 3 * 2 + elements % 3 * 2 / 3);
    if (needed > most) {
        return std::nullopt;
    }
    // Doubling up to a third of the room, then to the most at once: from a third, the old
    // and the new array still fit side by side, where a doubling past it would leave the
    // array stuck above a half.
    const std::uint64_t third = elements / 3;
    return std::clamp(capacity < third ? std::min(2 * capacity, third) : most, needed, most);
}

std::uint64_t threadAddressSpace() {
    constexpr std::uint64_t kArena = std::uint64_t{64} << 20;
    constexpr std::uint64_t kDefaultStack = std::uint64_t{8} << 20;
    rlimit stack{};
    const bool known = getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY;
    return kArena + (known ? static_cast<std::uint64_t>(stack.rlim_cur) : kDefaultStack);
}

int threadsWithinAddressSpace(int most, std::uint64_t reserve, const ResourcePaths& paths) {
    if (!paths.processLimits) {
        return most;
    }
    const std::optional<std::uint64_t> room =
        limitRoom(RLIMIT_AS, keyedBytes(paths.status, "VmSize:"));
    if (!room) {
        return most;
    }
    const std::uint64_t threads = roomLeft(*room, reserve) / threadAddressSpace();
    return static_cast<int>(std::min<std::uint64_t>(threads, static_cast<std::uint64_t>(most)));
}

namespace {

constexpr int kLoadSamples = 8;
constexpr auto kLoadGap = std::chrono::milliseconds(1);

// The other threads of the system running, the mean over kLoadSamples readings of stat.
int busyOthers(const std::string& stat) {
    std::uint64_t sum = 0;
    for (int i = 0; i < kLoadSamples; ++i) {
        if (i > 0) {
            std::this_thread::sleep_for(kLoadGap);
        }
        const std::uint64_t running = keyedBytes(stat, "procs_running").value_or(1);
        sum += running > 0 ? running - 1 : 0;
    }
    return static_cast<int>(
        std::min<std::uint64_t>((sum + kLoadSamples / 2) / kLoadSamples,
                                static_cast<std::uint64_t>(std::numeric_limits<int>::max())));
}

// Cores T threads get beside others busy threads on cores cores under fair scheduling.
double fairShare(int threads, int others, int cores) {
    if (threads + others <= cores) {
        return threads;
    }
    return static_cast<double>(cores) * threads / (static_cast<double>(threads) + others);
}

}  // namespace

void oneArenaUnderAddressLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        mallopt(M_ARENA_MAX, 1);
    }
}

int allowedCores() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    return sched_getaffinity(0, sizeof mask, &mask) == 0 ? std::max(CPU_COUNT(&mask), 1) : 1;
}

int freeCores(const std::string& stat) {
    const int allowed = allowedCores();
    return std::max(allowed - std::min(busyOthers(stat), allowed), 1);
}

int threadsWorthStarting(int allowed, int busyOthers) {
    allowed = std::max(allowed, 1);
    busyOthers = std::max(busyOthers, 0);
    const double most = fairShare(allowed, busyOthers, allowed);
    for (int threads = 1; threads < allowed; ++threads) {
        if (fairShare(threads, busyOthers, allowed) * 1.02 >= most) {
            return threads;
        }
    }
    return allowed;
}

int defaultWorkerThreads(const std::string& stat) {
    return threadsWorthStarting(allowedCores(), busyOthers(stat));
}

}  // namespace pellucine
