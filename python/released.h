#pragma once

// A long library call run without the GIL, on a thread of its own, while the calling thread
// wakes a few times a second to see Ctrl-C and to tell the caller's progress callable.

#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "system/control.h"
#include "theory/threads.h"

namespace pellucine::python {

namespace py = pybind11;

// How often the waiting caller looks at signals: well within the second a user waits.
inline constexpr std::chrono::milliseconds kWakeEvery{100};

// Runs work(control) and returns what it returns. A signal handler's exception
// (KeyboardInterrupt), or one raised by progress(done, total), sets the stop, waits for
// the work to end and is raised; an exception of the work is raised here too.
template <class Work>
auto runReleased(Work work, std::int64_t total, const py::object& progress)
    -> decltype(work(std::declval<const RunControl&>())) {
    using Result = decltype(work(std::declval<const RunControl&>()));
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> done{0};
    std::optional<Result> result;
    std::exception_ptr failure;
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    std::optional<py::error_already_set> raised;
    const auto tell = [&] {
        if (!progress.is_none()) {
            progress(done.load(std::memory_order_relaxed), total);
        }
    };
    {
        py::gil_scoped_release release;
        std::thread worker([&] {
            try {
                result.emplace(work(RunControl{&stop, &done}));
            } catch (...) {
                failure = std::current_exception();
            }
            // The factoring library's caches belong to this thread.
            endTheoryThread();
            const std::lock_guard lock(mutex);
            finished = true;
            ended.notify_all();
        });
        std::unique_lock lock(mutex);
        while (!ended.wait_for(lock, kWakeEvery, [&] { return finished; })) {
            lock.unlock();
            {
                py::gil_scoped_acquire gil;
                if (!raised) {
                    try {
                        if (PyErr_CheckSignals() != 0) {
                            throw py::error_already_set();
                        }
                        tell();
                    } catch (py::error_already_set& error) {
                        raised.emplace(std::move(error));
                        stop.store(true);
                    }
                }
            }
            lock.lock();
        }
        lock.unlock();
        worker.join();
    }
    if (raised) {
        throw std::move(*raised);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    tell();
    return std::move(*result);
}

}  // namespace pellucine::python
