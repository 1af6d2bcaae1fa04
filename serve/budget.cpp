#include "serve/budget.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace pellucine {

ThreadBudget::ThreadBudget(unsigned threads, std::size_t waiting)
    : total(std::max(1u, threads)), waitingMost(waiting), free(total) {}

bool ThreadBudget::enter(Place& place, bool capped) {
    place.threads = std::clamp(place.threads, 1u, total);
    place.granted = false;
    const std::lock_guard lock(mutex);
    if (line.empty() && free >= place.threads) {
        free -= place.threads;
        place.granted = true;
        return true;
    }
    if (capped && line.size() >= waitingMost) {
        return false;
    }
    line.push_back(&place);
    return true;
}

bool ThreadBudget::wait(Place& place, const std::atomic<bool>* stop) {
    std::unique_lock lock(mutex);
    while (!place.granted) {
        if (stop != nullptr && stop->load()) {
            line.remove(&place);
            grantInOrder();
            changed.notify_all();
            return false;
        }
        // A stop is set by another thread without notice here, so look again now and then.
        changed.wait_for(lock, std::chrono::milliseconds(50));
    }
    return true;
}

void ThreadBudget::leave(Place& place) {
    {
        const std::lock_guard lock(mutex);
        if (place.granted) {
            free += place.threads;
            place.granted = false;
        } else {
            line.remove(&place);
        }
        grantInOrder();
    }
    changed.notify_all();
}

// First in line is served first, so a large job is not passed over for ever.
void ThreadBudget::grantInOrder() {
    while (!line.empty() && free >= line.front()->threads) {
        free -= line.front()->threads;
        line.front()->granted = true;
        line.pop_front();
    }
}

namespace {
thread_local bool tOverflowing = false;
}

BoundedTaskQueue::BoundedTaskQueue(std::size_t threads, std::size_t pending,
                                   std::function<void()> atEnd)
    : pendingMost(pending), atEnd(std::move(atEnd)) {
    for (std::size_t i = 0; i < std::max<std::size_t>(1, threads); ++i) {
        workers.emplace_back([this] { work(); });
    }
}

BoundedTaskQueue::~BoundedTaskQueue() {
    shutdown();
}

void BoundedTaskQueue::enqueue(std::function<void()> task) {
    {
        const std::lock_guard lock(mutex);
        if (!stopping && tasks.size() < pendingMost) {
            tasks.push_back(std::move(task));
            wake.notify_one();
            return;
        }
    }
    // The task owns the connection's socket and closes it when it ends, so it must run.
    tOverflowing = true;
    task();
    tOverflowing = false;
}

void BoundedTaskQueue::shutdown() {
    {
        const std::lock_guard lock(mutex);
        if (stopping && workers.empty()) {
            return;
        }
        stopping = true;
    }
    wake.notify_all();
    for (std::thread& worker : workers) {
        if (worker.joinable()) {
            worker.join();
        }
    }
    workers.clear();
}

bool BoundedTaskQueue::overflowing() {
    return tOverflowing;
}

void BoundedTaskQueue::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return stopping || !tasks.empty(); });
            if (tasks.empty()) {
                break;
            }
            task = std::move(tasks.front());
            tasks.pop_front();
        }
        task();
    }
    if (atEnd) {
        atEnd();
    }
}

}  // namespace pellucine
