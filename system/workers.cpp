#include "system/workers.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <future>
#include <mutex>
#include <system_error>
#include <vector>

namespace pellucine {

namespace {

// Room a new thread must still find once its stack is mapped: under an address-space limit
// a thread that starts in the last few hundred KiB leaves no room for anyone's next
// allocation, and GMP ends the process when one fails.
constexpr std::size_t kWorkingRoom = std::size_t{4} << 20;

bool workingRoomLeft() {
    // A thread's first allocation gives it its own malloc arena, which reserves 64 MiB of
    // address space: settle that first (through a pointer the compiler cannot see through,
    // so the allocation stays), then look at what is left.
    void* (*volatile allocate)(std::size_t) = std::malloc;
    std::free(allocate(64));
    void* probe =
        mmap(nullptr, kWorkingRoom, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (probe == MAP_FAILED) {
        return false;
    }
    munmap(probe, kWorkingRoom);
    return true;
}

}  // namespace

std::thread startThread(std::function<void()> body) {
    // Threads start one at a time, so each probe sees the room the ones before it left.
    std::promise<bool> roomy;
    std::future<bool> answer = roomy.get_future();
    std::thread thread([&roomy, body = std::move(body)] {
        const bool room = workingRoomLeft();
        roomy.set_value(room);
        if (room) {
            body();
        }
    });
    if (!answer.get()) {
        thread.join();
        throw std::system_error(ENOMEM, std::generic_category(), "no room for a thread's work");
    }
    return thread;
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
