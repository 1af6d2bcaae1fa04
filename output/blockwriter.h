#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace pellucine {

// Size of the blocks a BlockWriter hands to write(2).
inline constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

// How often the writer's timer hands pending bytes to the file, so that a line is in the
// file shortly after it was committed even when the producer pauses.
inline constexpr std::chrono::milliseconds kLiveInterval{50};

// Lines into a file descriptor in large blocks, one write(2) each, with a live file at a
// coarser grain: a timer thread writes what is pending every kLiveInterval, so a committed
// line reaches the file within about 100 ms. The producer is one thread; it fills the
// block after the committed bytes while the timer writes only committed bytes, so a
// commit costs one store. The first failed write is kept with its errno and the count of
// bytes that reached the file; later bytes are dropped. A descriptor that does not block
// (a FIFO) is waited for in steps, so that a signal an InterruptScope caught ends the wait
// as a write failed with EINTR, whichever thread the signal reached.
class BlockWriter {
  public:
    // eachCommit: write every commit at once, as a line-by-line writer would (no timer);
    // the producer is then the only thread that may use the writer, the accessors too.
    explicit BlockWriter(int descriptor, std::size_t blockBytes = kBlockBytes,
                         bool eachCommit = false);
    // Writes what is pending.
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // Room for n more bytes (n <= blockBytes) after the committed ones; writes the block
    // first when it has less room.
    char* reserve(std::size_t n) {
        if (block.size() - committed.load(std::memory_order_relaxed) < n) {
            writePending();
        }
        return block.data() + committed.load(std::memory_order_relaxed);
    }

    // Makes n bytes written at reserve() part of the file's contents. Commit whole lines:
    // the count of whole lines that reached the file relies on it.
    void commit(std::size_t n) {
        committed.store(committed.load(std::memory_order_relaxed) + n, std::memory_order_release);
        if (eachCommit) {
            writePending();
        }
    }

    // Copies bytes in and commits them; half a block or more is written directly, after
    // what is pending.
    void append(std::string_view bytes);

    // Writes every committed byte now. Returns false once a write has failed.
    bool flush();

    bool failed() const;
    // errno of the failed write; 0 while none failed.
    int error() const;
    // Bytes that reached the file.
    std::uint64_t written() const;
    // Bytes of the file up to and including its last newline.
    std::uint64_t wholeLineBytes() const;

  private:
    void writePending();
    // Writes bytes while the mutex is held; records a failure.
    void writeLocked(const char* data, std::size_t size);
    void tick();

    const int descriptor;
    const bool eachCommit;
    std::vector<char> block;
    // Committed bytes of the block; the timer writes [flushed, committed).
    std::atomic<std::size_t> committed{0};
    std::size_t flushed = 0;  // guarded by mutex

    mutable std::mutex mutex;
    std::uint64_t total = 0;       // guarded by mutex
    std::uint64_t wholeLines = 0;  // guarded by mutex
    int cause = 0;                 // guarded by mutex
    bool broken = false;           // guarded by mutex

    std::condition_variable wake;
    bool stopping = false;  // guarded by mutex
    std::thread timer;      // last: starts once the rest is set; none for eachCommit
};

}  // namespace pellucine
