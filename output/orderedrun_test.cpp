#include "output/orderedrun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace pellucine;

namespace {

struct Written {
    std::vector<std::uint64_t> numbers;
    std::int64_t mostHeld = 0;  // items put and not yet written, at a write
};

// Items 0 .. count-1 through a run; the work takes longer for some, so they finish out of
// order.
OrderedRun::Tally runItems(int threads, std::size_t window, std::uint64_t count, Written& written,
                           std::uint64_t failAt = UINT64_MAX) {
    std::atomic<std::uint64_t> put{0};
    OrderedRun run(
        [](OrderedItem& item) {
            if (item.number % 7 == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            item.output = "line " + item.input;
            item.flagged = item.number % 10 == 0;
        },
        [&](const OrderedItem& item, bool) {
            if (item.number == failAt) {
                return false;
            }
            EXPECT_EQ(item.output, "line " + std::to_string(item.number));
            written.numbers.push_back(item.number);
            // put counts the items a put returned for; an item written inside its put is
            // held too.
            const auto held =
                static_cast<std::int64_t>(put) - static_cast<std::int64_t>(written.numbers.size());
            written.mostHeld = std::max(written.mostHeld, std::max<std::int64_t>(held, 1));
            return true;
        },
        nullptr);
    run.start(threads, window);
    for (std::uint64_t i = 0; i < count && run.put({i, std::to_string(i), "", false}); ++i) {
        ++put;
    }
    return run.finish();
}

TEST(OrderedRun, WritesInOrderWithinTheWindow) {
    struct Row {
        int threads;
        std::size_t window;
    };
    for (const Row row : {Row{4, 8}, Row{1, 2}, Row{0, 3}, Row{8, 1}}) {
        Written written;
        const OrderedRun::Tally tally = runItems(row.threads, row.window, 500, written);
        ASSERT_EQ(written.numbers.size(), 500u) << row.threads;
        for (std::uint64_t i = 0; i < 500; ++i) {
            ASSERT_EQ(written.numbers[i], i);
        }
        EXPECT_EQ(tally.put, 500u);
        EXPECT_EQ(tally.written, 500u);
        EXPECT_EQ(tally.flagged, 50u);
        EXPECT_FALSE(tally.writeFailed);
        // The window, or the threads and one more where it is smaller.
        EXPECT_LE(written.mostHeld,
                  static_cast<std::int64_t>(std::max<std::size_t>(row.window, row.threads + 1)))
            << row.threads;
    }
}

TEST(OrderedRun, AFailedWriteStopsTheRun) {
    for (const int threads : {0, 3}) {
        Written written;
        const OrderedRun::Tally tally = runItems(threads, 6, 100000, written, 40);
        EXPECT_TRUE(tally.writeFailed);
        EXPECT_EQ(tally.written, 40u);
        EXPECT_LT(tally.put, 100u) << "the putting stops too";
    }
}

TEST(OrderedRun, AWorkThatThrowsEndsTheRunWithItsException) {
    OrderedRun run(
        [](OrderedItem& item) {
            if (item.number == 5) {
                throw std::runtime_error("no room");
            }
        },
        [](const OrderedItem&, bool) { return true; }, nullptr);
    run.start(2, 4);
    for (std::uint64_t i = 0; i < 1000 && run.put({i, "", "", false}); ++i) {
    }
    EXPECT_THROW(run.finish(), std::runtime_error);
}

TEST(OrderedRun, AStopWritesWhatWasBegunInOrder) {
    std::vector<std::uint64_t> numbers;
    OrderedRun run([](OrderedItem&) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); },
                   [&](const OrderedItem& item, bool) {
                       numbers.push_back(item.number);
                       return true;
                   },
                   nullptr);
    run.start(3, 6);
    for (std::uint64_t i = 0; i < 20; ++i) {
        ASSERT_TRUE(run.put({i, "", "", false}));
    }
    run.stop();
    EXPECT_FALSE(run.put({20, "", "", false}));
    const OrderedRun::Tally tally = run.finish();
    EXPECT_EQ(tally.put, 20u);
    EXPECT_EQ(tally.written, numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_EQ(numbers[i], i);
    }
}

}  // namespace
