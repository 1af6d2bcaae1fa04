#pragma once

#include <atomic>
#include <cstdint>

namespace pellucine {

// How a long library call learns that it should end early and tells how far it has come.
// The caller owns both atomics and keeps them alive for the call; a signal handler or another
// thread may set stop. A call that stops returns what it has done so far, marked as stopped.
struct RunControl {
    const std::atomic<bool>* stop = nullptr;    // nullptr: never stops
    std::atomic<std::int64_t>* done = nullptr;  // nullptr: no progress kept

    // Whether the caller asked the call to end.
    bool stopRequested() const { return stop != nullptr && stop->load(std::memory_order_relaxed); }

    // Adds n to the progress, where it is kept.
    void advance(std::int64_t n) const {
        if (done != nullptr) {
            done->fetch_add(n, std::memory_order_relaxed);
        }
    }
};

}  // namespace pellucine
