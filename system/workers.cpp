#include "system/workers.h"

#include <exception>
#include <mutex>
#include <vector>

namespace pellucine {

std::thread startThread(std::function<void()> body) {
    return std::thread(std::move(body));
}

unsigned runWithHelpers(unsigned helpers, const std::function<void()>& helper,
                        const std::function<void(unsigned started)>& caller,
                        const ThreadStart& start) {
    std::mutex mutex;
    std::exception_ptr helperFailure;
    const std::function<void()> guarded = [&] {
        try {
            helper();
        } catch (...) {
            // An exception leaving a thread's body would end the process.
            std::lock_guard lock(mutex);
            if (!helperFailure) {
                helperFailure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    try {
        threads.reserve(helpers);
        for (unsigned i = 0; i < helpers; ++i) {
            std::thread thread = start(guarded);
            if (!thread.joinable()) {
                break;
            }
            threads.push_back(std::move(thread));
        }
    } catch (...) {
        // Refused: those started carry the work; nothing is lost but speed.
    }
    const auto started = static_cast<unsigned>(threads.size());
    std::exception_ptr callerFailure;
    try {
        caller(started);
    } catch (...) {
        callerFailure = std::current_exception();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (callerFailure) {
        std::rethrow_exception(callerFailure);
    }
    if (helperFailure) {
        std::rethrow_exception(helperFailure);
    }
    return started;
}

unsigned runOnThreads(unsigned threads, const std::function<void()>& work,
                      const ThreadStart& start) {
    const unsigned helpers = threads > 1 ? threads - 1 : 0;
    return 1 + runWithHelpers(
                   helpers, work, [&](unsigned) { work(); }, start);
}

}  // namespace pellucine
