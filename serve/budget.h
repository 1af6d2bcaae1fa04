#pragma once

// The server's limits on concurrent work: a budget of threads shared by every computing
// request (jobs × threads at most the cores) with a bounded line of those waiting, and the
// bounded pool that serves connections.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

namespace pellucine {

class ThreadBudget {
  public:
    // One piece of work's place: the threads it takes and whether they are its.
    struct Place {
        unsigned threads = 1;
        bool granted = false;
    };

    // threads: what all running work may take together; waiting: how many may wait for it.
    ThreadBudget(unsigned threads, std::size_t waiting);

    unsigned threads() const { return total; }

    // Takes place.threads (clamped to the budget) at once, or puts the place in line; false
    // when the line is full (or, with capped false, never: for short work already bounded
    // by the connection threads). The place must live until left.
    bool enter(Place& place, bool capped = true);
    // Waits for the place's turn; false, out of the line, once stop is set first.
    bool wait(Place& place, const std::atomic<bool>* stop);
    // Gives back a granted place's threads, or takes a waiting one out of the line.
    void leave(Place& place);

  private:
    void grantInOrder();

    const unsigned total;
    const std::size_t waitingMost;
    unsigned free;
    std::list<Place*> line;
    std::mutex mutex;
    std::condition_variable changed;
};

// Holds threads from a budget for a scope, waiting in line however long it is: for short
// work, whose waiting the connection threads bound.
class BudgetHold {
  public:
    BudgetHold(ThreadBudget& budget, unsigned threads) : budget(budget) {
        place.threads = threads;
        entered = budget.enter(place, false) && budget.wait(place, nullptr);
    }
    ~BudgetHold() {
        if (entered) {
            budget.leave(place);
        }
    }
    BudgetHold(const BudgetHold&) = delete;
    BudgetHold& operator=(const BudgetHold&) = delete;
    explicit operator bool() const { return entered; }

  private:
    ThreadBudget& budget;
    ThreadBudget::Place place;
    bool entered = false;
};

// The connections' pool: a fixed number of threads and at most `pending` connections
// waiting for one. A connection beyond that is served at once on the accepting thread with
// overflowing() true, so that it is answered 503 and closed instead of queued without end.
class BoundedTaskQueue : public httplib::TaskQueue {
  public:
    // atEnd runs on each of the pool's threads as it ends (for per-thread caches).
    BoundedTaskQueue(std::size_t threads, std::size_t pending, std::function<void()> atEnd = {});
    ~BoundedTaskQueue() override;

    void enqueue(std::function<void()> task) override;
    void shutdown() override;

    // Whether the calling thread is serving a connection the pool had no room for.
    static bool overflowing();

  private:
    void work();

    const std::size_t pendingMost;
    const std::function<void()> atEnd;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::thread> workers;
};

}  // namespace pellucine
