#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pellucine {

// Items worked on several threads and handed on in the order they were put, each as soon as
// it and those before it are done, with at most `window` items held at once: the putting
// thread waits for room, so memory stays bounded however many items come.
struct OrderedItem {
    std::uint64_t number = 0;  // the caller's, handed back unchanged
    std::string input;
    std::string output;    // set by the work
    bool flagged = false;  // set by the work, for the caller's tally
};

class OrderedRun {
  public:
    // work fills an item's output; write hands it on (flush: no later item is ready yet),
    // false to stop the run (a failed write). Both may run on any of the threads, write on
    // one at a time; threadEnd runs on each helper thread before it ends.
    using Work = std::function<void(OrderedItem&)>;
    using Write = std::function<bool(const OrderedItem&, bool flush)>;
    OrderedRun(Work work, Write write, std::function<void()> threadEnd);
    ~OrderedRun();
    OrderedRun(const OrderedRun&) = delete;
    OrderedRun& operator=(const OrderedRun&) = delete;

    // Starts up to `threads` helper threads with room for window items (at least one more
    // than the threads); where the system gives fewer threads the run goes on with those,
    // and with none the items are worked on the putting thread. Returns the helpers started.
    int start(int threads, std::size_t window);

    // Hands an item to the run, waiting for room; false once the run has stopped.
    bool put(OrderedItem item);

    // Stops taking items; those begun are finished and written in order.
    void stop();
    bool stopped() const;

    struct Tally {
        std::uint64_t put = 0;
        std::uint64_t written = 0;
        std::uint64_t flagged = 0;  // of those written
        bool writeFailed = false;
    };
    // Waits for the items put (or, once stopped, begun), writes them and joins the threads;
    // rethrows what a work or write threw.
    Tally finish();

  private:
    void helper();
    void workOn(std::unique_lock<std::mutex>& lock, std::uint64_t index);
    void writeReady(std::unique_lock<std::mutex>& lock);
    void wakeEveryone();
    OrderedItem& slot(std::uint64_t index) { return slots[index % slots.size()]; }

    Work work;
    Write write;
    std::function<void()> threadEnd;
    std::vector<OrderedItem> slots;
    std::vector<char> done;  // per slot
    std::vector<std::thread> helpers;

    mutable std::mutex mutex;
    std::condition_variable workReady;  // helpers wait here for an item
    std::condition_variable roomFree;   // the putting thread waits here for a slot
    std::uint64_t putCount = 0;         // items put
    std::uint64_t begun = 0;            // items a thread has taken
    std::uint64_t written = 0;          // items written, or dropped after a stop
    std::uint64_t flagged = 0;
    bool writing = false;  // a thread is writing
    bool stopping = false;
    bool closing = false;  // finish() called: helpers end once nothing is left
    bool halted = false;   // a write or a work failed: nothing more is written
    bool writeFailed = false;
    std::exception_ptr failure;
};

}  // namespace pellucine
