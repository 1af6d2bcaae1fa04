#include "output/blockrun.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

// How often the one-thread sink publishes its progress.
constexpr std::int64_t kProgressEvery = 4096;

bool holdsNonFinite(SamplePair pair) {
    return !std::isfinite(pair.first) || !std::isfinite(pair.second);
}

}  // namespace

WriterSink::WriterSink(BlockWriter& writer, const RandomVariate& generator,
                       std::atomic<std::int64_t>& progress, StopRequest stopRequested)
    : writer(writer), generator(generator), progress(progress), stopRequested(stopRequested) {}

WriterSink::~WriterSink() {
    progress.store(counts.lines, std::memory_order_relaxed);
}

bool WriterSink::put(SamplePair pair) {
    char* line = writer.reserve(kMaxLineChars);
    writer.commit(formatLine(line, pair));
    if (holdsNonFinite(pair) && counts.nonFinite++ == 0) {
        counts.firstNonFinite = counts.lines;
        counts.stateAtFirstNonFinite = generator.state();
        counts.unitAtFirstNonFinite = generator.current();
    }
    if (++counts.lines % kProgressEvery == 0) {
        progress.store(counts.lines, std::memory_order_relaxed);
    }
    if (stopRequested != nullptr && stopRequested()) {
        counts.interrupted = true;
        return false;
    }
    return true;
}

namespace {

// One block of lines, formatted, with its points and its part of the tally.
struct Block {
    std::int64_t index = -1;       // the block these contents belong to; -1 while empty
    std::unique_ptr<char[]> text;  // room for a whole block of the longest lines
    std::size_t length = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> points;
    BlockRunTally tally;
};

class ThreadedRun {
  public:
    ThreadedRun(const SampleDraws& draws, const RandomVariate& start, int threads,
                std::int64_t linesPerBlock, const PlotCanvas* canvas)
        : draws(draws),
          canvas(canvas),
          start(start),
          linesPerBlock(std::max<std::int64_t>(linesPerBlock, 1)),
          blockCount((draws.lines() + this->linesPerBlock - 1) / this->linesPerBlock),
          slots(static_cast<std::size_t>(kBlocksPerThread * threads)) {}

    // Draws and formats blocks until none are left or the run stops.
    void work() {
        for (;;) {
            std::int64_t index = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                roomForWork.wait(lock, [this] {
                    return stopping || next >= blockCount ||
                           next < consumed + static_cast<std::int64_t>(slots.size());
                });
                if (stopping || next >= blockCount) {
                    return;
                }
                index = next++;
            }
            Block& block = slot(index);
            fill(block, index);
            {
                std::lock_guard<std::mutex> lock(mutex);
                block.index = index;
            }
            blockReady.notify_all();
        }
    }

    // Writes the blocks in order on the calling thread; returns the whole run's tally.
    BlockRunTally consume(BlockWriter& writer, PlotCanvas* canvas,
                          std::atomic<std::int64_t>& progress, StopRequest stopRequested) {
        BlockRunTally tally;
        for (std::int64_t index = 0; index < blockCount; ++index) {
            Block& block = slot(index);
            {
                std::unique_lock<std::mutex> lock(mutex);
                blockReady.wait(lock, [&] { return block.index == index; });
            }
            writer.append(std::string_view(block.text.get(), block.length));
            if (canvas != nullptr) {
                for (const auto& [column, row] : block.points) {
                    canvas->setPixel(column, row, kGreen);
                }
            }
            if (block.tally.nonFinite > 0 && tally.nonFinite == 0) {
                tally.firstNonFinite = tally.lines + block.tally.firstNonFinite;
                tally.stateAtFirstNonFinite = block.tally.stateAtFirstNonFinite;
                tally.unitAtFirstNonFinite = block.tally.unitAtFirstNonFinite;
            }
            tally.nonFinite += block.tally.nonFinite;
            tally.lines += block.tally.lines;
            progress.store(tally.lines, std::memory_order_relaxed);
            const bool stop = stopRequested != nullptr && stopRequested();
            {
                std::lock_guard<std::mutex> lock(mutex);
                block.index = -1;
                consumed = index + 1;
                stopping = stop;
            }
            roomForWork.notify_all();
            if (stop) {
                tally.interrupted = index + 1 < blockCount;
                break;
            }
        }
        stopAll();
        return tally;
    }

    void stopAll() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        roomForWork.notify_all();
    }

  private:
    Block& slot(std::int64_t index) {
        return slots[static_cast<std::size_t>(index % static_cast<std::int64_t>(slots.size()))];
    }

    void fill(Block& block, std::int64_t index) const {
        const std::int64_t first = index * linesPerBlock;
        const std::int64_t last = std::min(first + linesPerBlock, draws.lines());
        RandomVariate g = start;
        g.skipAhead(static_cast<std::uint64_t>(first));
        if (!block.text) {
            block.text = std::make_unique_for_overwrite<char[]>(
                static_cast<std::size_t>(linesPerBlock) * kMaxLineChars);
        }
        block.points.clear();
        block.tally = BlockRunTally{};
        char* out = block.text.get();
        for (std::int64_t p = first; p < last; ++p) {
            const SamplePair pair = draws.draw(g, p);
            out += formatLine(out, pair);
            const std::int32_t column = draws.column(pair);
            const std::int32_t row = draws.row(pair);
            // Only points that can land on the surface, each once in a row, are kept for
            // the writing thread to plot; setPixel still decides.
            if (onSurface(column, row) &&
                (block.points.empty() || block.points.back() != std::pair(column, row))) {
                block.points.emplace_back(column, row);
            }
            if (holdsNonFinite(pair) && block.tally.nonFinite++ == 0) {
                block.tally.firstNonFinite = p - first;
                block.tally.stateAtFirstNonFinite = g.state();
                block.tally.unitAtFirstNonFinite = g.current();
            }
        }
        block.length = static_cast<std::size_t>(out - block.text.get());
        block.tally.lines = last - first;
    }

    bool onSurface(std::int32_t column, std::int32_t row) const {
        return canvas != nullptr && canvas->holds(column, row);
    }

    const SampleDraws& draws;
    const PlotCanvas* canvas;
    const RandomVariate& start;
    const std::int64_t linesPerBlock;
    const std::int64_t blockCount;
    std::vector<Block> slots;

    std::mutex mutex;
    std::condition_variable roomForWork;
    std::condition_variable blockReady;
    std::int64_t next = 0;      // guarded by mutex
    std::int64_t consumed = 0;  // guarded by mutex
    bool stopping = false;      // guarded by mutex
};

}  // namespace

BlockRunTally runOnThreads(const SampleDraws& draws, const RandomVariate& start, int threads,
                           std::int64_t linesPerBlock, BlockWriter& writer, PlotCanvas* canvas,
                           std::atomic<std::int64_t>& progress, StopRequest stopRequested) {
    threads = std::max(threads, 1);
    if (draws.lines() > 0 && draws.halfModeLines() > 0 && !draws.halfModeFits()) {
        // The report the first draw gives on one thread, from a copy.
        RandomVariate first = start;
        draws.draw(first, 0);
    }
    const ReportMute mute;
    ThreadedRun run(draws, start, threads, linesPerBlock, canvas);
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&run] { run.work(); });
    }
    const BlockRunTally tally = run.consume(writer, canvas, progress, stopRequested);
    for (std::thread& worker : workers) {
        worker.join();
    }
    return tally;
}
