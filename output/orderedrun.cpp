#include "output/orderedrun.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace pellucine {

OrderedRun::OrderedRun(Work work, Write write, std::function<void()> threadEnd)
    : work(std::move(work)), write(std::move(write)), threadEnd(std::move(threadEnd)) {}

OrderedRun::~OrderedRun() {
    // Reached without finish() only while an exception unwinds: the helpers end unwritten.
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        halted = true;
        closing = true;
    }
    wakeEveryone();
    for (std::thread& thread : helpers) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

int OrderedRun::start(int threads, std::size_t window) {
    threads = std::max(threads, 0);
    slots.resize(std::max(window, static_cast<std::size_t>(threads) + 1));
    done.assign(slots.size(), 0);
    try {
        helpers.reserve(static_cast<std::size_t>(threads));
        for (int i = 0; i < threads; ++i) {
            helpers.emplace_back([this] { helper(); });
        }
    } catch (const std::system_error&) {
        // The system gives no more threads: the run goes on with those it has.
    } catch (const std::bad_alloc&) {
    }
    return static_cast<int>(helpers.size());
}

bool OrderedRun::put(OrderedItem item) {
    std::unique_lock<std::mutex> lock(mutex);
    roomFree.wait(lock, [this] { return stopping || putCount - written < slots.size(); });
    if (stopping) {
        return false;
    }
    const std::uint64_t index = putCount++;
    slot(index) = std::move(item);
    done[index % slots.size()] = 0;
    if (helpers.empty()) {
        ++begun;
        workOn(lock, index);
        writeReady(lock);
        return !stopping;
    }
    lock.unlock();
    workReady.notify_one();
    return true;
}

void OrderedRun::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wakeEveryone();
}

void OrderedRun::wakeEveryone() {
    workReady.notify_all();
    roomFree.notify_all();
}

bool OrderedRun::stopped() const {
    std::lock_guard<std::mutex> lock(mutex);
    return stopping;
}

void OrderedRun::helper() {
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            workReady.wait(lock, [this] { return stopping || closing || begun < putCount; });
            if (stopping || begun == putCount) {
                break;  // closing with nothing left, or stopped: those begun are finished
            }
            const std::uint64_t index = begun++;
            workOn(lock, index);
            writeReady(lock);
        }
    }
    if (threadEnd) {
        threadEnd();
    }
}

void OrderedRun::workOn(std::unique_lock<std::mutex>& lock, std::uint64_t index) {
    OrderedItem& item = slot(index);
    lock.unlock();
    std::exception_ptr thrown;
    try {
        work(item);
    } catch (...) {
        thrown = std::current_exception();
    }
    lock.lock();
    done[index % slots.size()] = 1;
    if (thrown) {
        failure = failure ? failure : thrown;
        stopping = true;
        halted = true;
        wakeEveryone();
    }
}

void OrderedRun::writeReady(std::unique_lock<std::mutex>& lock) {
    if (writing) {
        return;  // the thread writing takes this item too
    }
    writing = true;
    while (!halted && written < begun && done[written % slots.size()] != 0) {
        const OrderedItem& item = slot(written);
        const bool flush = written + 1 == begun || done[(written + 1) % slots.size()] == 0;
        lock.unlock();
        bool wrote = false;
        std::exception_ptr thrown;
        try {
            wrote = write(item, flush);
        } catch (...) {
            thrown = std::current_exception();
        }
        lock.lock();
        if (!wrote) {
            failure = failure ? failure : thrown;
            writeFailed = !thrown;
            stopping = true;
            halted = true;
            wakeEveryone();
        } else {
            flagged += item.flagged ? 1 : 0;
            done[written % slots.size()] = 0;
            ++written;
            roomFree.notify_one();
        }
    }
    writing = false;
}

OrderedRun::Tally OrderedRun::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        closing = true;
    }
    wakeEveryone();
    for (std::thread& thread : helpers) {
        thread.join();
    }
    helpers.clear();
    std::unique_lock<std::mutex> lock(mutex);
    writeReady(lock);
    if (failure) {
        std::rethrow_exception(failure);
    }
    return {putCount, written, flagged, writeFailed};
}

}  // namespace pellucine
