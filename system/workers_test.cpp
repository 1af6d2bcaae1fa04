#include "system/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

using namespace pellucine;

namespace {

// A start that lets `allowed` threads start and then refuses as the system would.
ThreadStart refusingAfter(unsigned allowed, bool memory) {
    auto count = std::make_shared<std::atomic<unsigned>>(0);
    return [=](std::function<void()> body) {
        if (count->fetch_add(1) >= allowed) {
            if (memory) {
                throw std::bad_alloc();
            }
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return std::thread(std::move(body));
    };
}

TEST(Workers, RefusedStartsLeaveTheWorkToTheOthers) {
    const struct {
        unsigned threads;
        unsigned allowed;
        bool memory;
        unsigned ran;
    } cases[] = {
        {8, 0, false, 1},  {8, 3, false, 4},  {8, 3, true, 4},
        {4, 10, false, 4}, {1, 10, false, 1}, {0, 10, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.allowed) +
                     " allowed");
        constexpr int kItems = 10000;
        std::vector<std::atomic<int>> done(kItems);
        std::atomic<int> next{0};
        const unsigned ran = runOnThreads(
            c.threads,
            [&] {
                for (int i; (i = next.fetch_add(1)) < kItems;) {
                    done[static_cast<std::size_t>(i)].fetch_add(1);
                }
            },
            refusingAfter(c.allowed, c.memory));
        EXPECT_EQ(ran, c.ran);
        for (int i = 0; i < kItems; ++i) {
            ASSERT_EQ(done[static_cast<std::size_t>(i)].load(), 1) << i;
        }
    }
}

TEST(Workers, TheCallerLearnsHowManyStartedAndExceptionsComeBackJoined) {
    unsigned told = 99;
    std::atomic<int> helped{0};
    EXPECT_EQ(runWithHelpers(
                  5, [&] { helped.fetch_add(1); }, [&](unsigned started) { told = started; },
                  refusingAfter(2, false)),
              2u);
    EXPECT_EQ(told, 2u);
    EXPECT_EQ(helped.load(), 2);

    // A helper's exception would end the process if it left the thread.
    std::atomic<int> finished{0};
    EXPECT_THROW(runOnThreads(4,
                              [&] {
                                  if (finished.fetch_add(1) == 2) {
                                      throw std::runtime_error("helper");
                                  }
                              }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 4);
    // The caller's own comes first, once the helpers are done.
    std::atomic<int> helpers{0};
    EXPECT_THROW(runWithHelpers(
                     3,
                     [&] {
                         helpers.fetch_add(1);
                         throw std::logic_error("helper");
                     },
                     [](unsigned) { throw std::out_of_range("caller"); }),
                 std::out_of_range);
    EXPECT_EQ(helpers.load(), 3);
}

}  // namespace
