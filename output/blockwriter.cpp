#include "output/blockwriter.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "output/interrupt.h"

namespace pellucine {

namespace {

// How often a write that waits looks for a signal.
constexpr int kPollMilliseconds = 50;

}  // namespace

BlockWriter::BlockWriter(int descriptor, std::size_t blockBytes, bool eachCommit)
    : descriptor(descriptor), eachCommit(eachCommit), block(blockBytes > 0 ? blockBytes : 1) {
    // Each commit is written at once: no timer, and the producer is the only thread.
    if (!eachCommit) {
        timer = std::thread([this] { tick(); });
    }
}

BlockWriter::~BlockWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    if (timer.joinable()) {
        timer.join();
    }
    flush();
}

void BlockWriter::append(std::string_view bytes) {
    // Half a block or more goes to the file as it is, without a copy.
    if (bytes.size() < block.size() / 2) {
        std::memcpy(reserve(bytes.size()), bytes.data(), bytes.size());
        commit(bytes.size());
        return;
    }
    writePending();
    std::lock_guard<std::mutex> lock(mutex);
    writeLocked(bytes.data(), bytes.size());
}

bool BlockWriter::flush() {
    writePending();
    return !failed();
}

bool BlockWriter::failed() const {
    std::lock_guard<std::mutex> lock(mutex);
    return broken;
}

int BlockWriter::error() const {
    std::lock_guard<std::mutex> lock(mutex);
    return cause;
}

std::uint64_t BlockWriter::written() const {
    std::lock_guard<std::mutex> lock(mutex);
    return total;
}

std::uint64_t BlockWriter::wholeLineBytes() const {
    std::lock_guard<std::mutex> lock(mutex);
    return wholeLines;
}

void BlockWriter::writePending() {
    // Without a timer nothing else writes: a line each commit spares the lock its cost.
    std::unique_lock<std::mutex> lock(mutex, std::defer_lock);
    if (!eachCommit) {
        lock.lock();
    }
    const std::size_t end = committed.load(std::memory_order_acquire);
    writeLocked(block.data() + flushed, end - flushed);
    // Only the producer moves committed, so the block starts again empty.
    flushed = 0;
    committed.store(0, std::memory_order_relaxed);
}

void BlockWriter::writeLocked(const char* data, std::size_t size) {
    std::size_t done = 0;
    while (!broken && done < size) {
        const ssize_t result = ::write(descriptor, data + done, size - done);
        if (result < 0) {
            // A descriptor that does not block waits here, where a signal can end the wait.
            if ((errno == EINTR || errno == EAGAIN) && !interruptRequested()) {
                if (errno == EAGAIN) {
                    pollfd entry{descriptor, POLLOUT, 0};
                    poll(&entry, 1, kPollMilliseconds);
                }
                continue;
            }
            if (errno == EAGAIN) {
                errno = EINTR;
            }
            broken = true;
            cause = errno;
            break;
        }
        if (result == 0) {
            broken = true;
            cause = EIO;
            break;
        }
        done += static_cast<std::size_t>(result);
    }
    if (done == 0) {
        return;
    }
    // Commits are whole lines, so the last byte is mostly the newline itself.
    const void* newline = data[done - 1] == '\n' ? data + done - 1 : ::memrchr(data, '\n', done);
    if (newline != nullptr) {
        wholeLines =
            total + static_cast<std::uint64_t>(static_cast<const char*>(newline) - data) + 1;
    }
    total += done;
}

void BlockWriter::tick() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!wake.wait_for(lock, kLiveInterval, [this] { return stopping; })) {
        const std::size_t end = committed.load(std::memory_order_acquire);
        writeLocked(block.data() + flushed, end - flushed);
        flushed = end;
    }
}

}  // namespace pellucine
