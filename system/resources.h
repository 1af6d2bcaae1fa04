#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pellucine {

// How much more memory this process may take, and which limit says so.

// One bound on the bytes the process may still allocate.
struct MemoryRoom {
    std::string what;     // names the limit, e.g. "the address-space limit (ulimit -v)"
    std::uint64_t bytes;  // what it leaves
};

// Where the bounds are read; a test points them into a folder of its own.
struct ResourcePaths {
    std::string meminfo = "/proc/meminfo";
    std::string status = "/proc/self/status";    // VmSize and VmData
    std::string cgroupOf = "/proc/self/cgroup";  // the process's control groups
    std::string cgroupRoot = "/sys/fs/cgroup";   // where the hierarchies are mounted
    bool processLimits = true;                   // read RLIMIT_AS and RLIMIT_DATA
};

// Every bound that can be told: the system's available memory, the room the address-space
// and data limits leave beside what the process already maps, and the room the cgroup's
// limit (v2 memory.max, or v1 memory.limit_in_bytes) leaves beside its usage, for the
// process's group and each one above it. A source that cannot be read gives nothing.
std::vector<MemoryRoom> memoryRooms(const ResourcePaths& paths = {});

// bytes as whole mebibytes, rounded up: "12 MiB".
std::string mebibytesText(std::uint64_t bytes);

// The bound that binds: the smallest; nothing when no source could be read.
std::optional<MemoryRoom> tightestRoom(const std::vector<MemoryRoom>& rooms);

// The part of a room that a command may plan its large arrays in: a sixteenth and 64 MiB
// less, kept for what else the run takes (threads' stacks, buffers, the allocator's own).
std::uint64_t plannedRoom(std::uint64_t room);

// The capacity (in elements of width bytes) to grow an array of the given capacity to, so
// that it holds needed: twice as much up to a third of room bytes, then two thirds (what
// an array with half as much again for a merge of it takes), less where the old and the
// new array would not fit side by side; none when not even needed fits.
std::optional<std::uint64_t> grownCapacity(std::uint64_t capacity, std::uint64_t needed,
                                           std::uint64_t width, std::uint64_t room);

// The address space a thread beside the caller's takes at most: its stack and the heap the
// C library's allocator reserves for it (64 MB on glibc).
std::uint64_t threadAddressSpace();

// How many such threads the address-space limit (ulimit -v) leaves room for beside what the
// process maps and a reserve for the caller's own work, at most most.
int threadsWithinAddressSpace(int most, std::uint64_t reserve, const ResourcePaths& paths = {});

// For a program's main, before any thread starts: under a finite address-space limit
// (ulimit -v), makes every thread allocate from one malloc arena. Each further arena
// reserves 64 MiB at once, and that passing reservation can take the last room from an
// allocation on another thread, which GMP answers by ending the process.
void oneArenaUnderAddressLimit();

// The cores this process may run on: its affinity mask's count (at least 1).
int allowedCores();

// Cores this process may run on that no other runnable thread of the system takes (at least
// 1): the allowed cores less the other running threads of stat's procs_running (which counts
// the caller too), averaged over a few samples a millisecond apart, as one reading is noise.
int freeCores(const std::string& stat = "/proc/stat");

// The fewest threads, of at most allowed, whose fair share of the cores beside busyOthers
// CPU-bound threads is within 2% of the share allowed threads get: with N others on C cores
// T threads get min(T, C*T/(T + N)) cores, which grows with T, so a loaded machine asks for
// more threads, not fewer.
int threadsWorthStarting(int allowed, int busyOthers);

// The default thread count for CPU-bound work any thread takes a share of, from the allowed
// cores and the load stat shows over a short window.
int defaultWorkerThreads(const std::string& stat = "/proc/stat");

}  // namespace pellucine
