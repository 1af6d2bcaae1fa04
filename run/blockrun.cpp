#include "run/blockrun.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace pellucine {

namespace {

// How often the one-thread sink publishes its progress.
constexpr std::int64_t kProgressEvery = 4096;

bool holdsNonFinite(SamplePair pair) {
    return !std::isfinite(pair.first) || !std::isfinite(pair.second);
}

}  // namespace

WriterSink::WriterSink(BlockWriter& writer, const RandomVariate& generator,
                       std::atomic<std::int64_t>& progress, StopRequest stopRequested)
    : writer(writer),
      generator(generator),
      progress(progress),
      stopRequested(std::move(stopRequested)) {}

WriterSink::~WriterSink() {
    progress.fetch_add(counts.lines - reported, std::memory_order_relaxed);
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
        progress.fetch_add(counts.lines - reported, std::memory_order_relaxed);
        reported = counts.lines;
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
    // The normal's: attempts before its first line (all it made where none), attempts
    // rejected in a row at its end counted on from those it was filled after, and its last
    // line's pair.
    std::int64_t leadingRejects = 0;
    std::int64_t trailingRejects = 0;
    SamplePair last{0, 0};
};

// Lines, or the normal's attempts, of each block: for the normal no more than about what
// the whole run takes (an attempt accepts three times in four), so that a short run on
// many threads does not draw whole blocks past its end.
std::int64_t blockSize(const SampleDraws& draws, std::int64_t linesPerBlock) {
    const std::int64_t most = std::max<std::int64_t>(linesPerBlock, 1);
    if (!draws.byAttempts()) {
        return most;
    }
    const std::int64_t lines = draws.lines();
    return std::min(most, lines + lines / 2 + kNormalMaxAttempts);
}

// Blocks of `per` attempts that hold every attempt `lines` normal lines can take.
std::int64_t attemptBlocks(std::int64_t lines, std::int64_t per) {
    return (lines * kNormalMaxAttempts + per - 1) / per;
}

// Every thread, the caller's too, draws blocks; the one that finishes the next block in
// order writes it and any ready ones after it, so no thread waits to write while a block
// is ready, and a thread waits only when every slot is full.
class ThreadedRun {
  public:
    ThreadedRun(const SampleDraws& draws, const RandomVariate& start, std::int64_t linesPerBlock,
                BlockWriter& writer, PlotCanvas* canvas, std::atomic<std::int64_t>& progress,
                const StopRequest& stopRequested)
        : draws(draws),
          canvas(canvas),
          start(start),
          linesPerBlock(blockSize(draws, linesPerBlock)),
          blockCount(draws.byAttempts()
                         ? attemptBlocks(draws.lines(), this->linesPerBlock)
                         : (draws.lines() + this->linesPerBlock - 1) / this->linesPerBlock),
          writer(writer),
          progress(progress),
          stopRequested(stopRequested) {}

    // Draws, and in turn writes, blocks until none are left or the run stops. A failure
    // (memory) stops the run and is kept for raise().
    void work() {
        try {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                roomForWork.wait(lock,
                                 [this] { return stopping || next >= blockCount || hasRoom(); });
                if (stopping || next >= blockCount) {
                    return;
                }
                const std::int64_t index = next++;
                if (next == blockCount) {
                    // Nothing is left to claim: the threads waiting for room end.
                    roomForWork.notify_all();
                }
                Block& block = slot(index);
                lock.unlock();
                fill(block, index);
                lock.lock();
                block.index = index;
                if (!writing && index == consumed) {
                    writeReady(lock);
                }
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!failure) {
                failure = std::current_exception();
            }
            stopEveryone();
        }
    }

    // Gives the run its slots for up to `threads` threads, every byte they need allocated
    // here, before any thread starts; where memory is short, for fewer threads. Returns
    // the threads it has room for, 0 where not even one fits.
    int prepare(int threads) {
        for (;;) {
            try {
                std::vector<Block> made(static_cast<std::size_t>(kBlocksPerThread * threads));
                for (Block& block : made) {
                    block.text = std::make_unique_for_overwrite<char[]>(
                        static_cast<std::size_t>(linesPerBlock) * kMaxLineChars);
                    if (canvas != nullptr) {
                        block.points.reserve(static_cast<std::size_t>(linesPerBlock));
                    }
                }
                slots = std::move(made);
                return threads;
            } catch (const std::bad_alloc&) {
                if (threads == 1) {
                    return 0;
                }
                threads /= 2;
            }
        }
    }

    // Raises the failure a thread met, once every thread has ended.
    void raise() const {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }

    const BlockRunTally& tally() const { return counts; }
    // The pair of the last line written; only where some line was.
    SamplePair lastPair() const { return last; }

  private:
    // Writes the blocks that are ready in order, the mutex held on entry and exit and
    // released for each write; one thread at a time does this.
    void writeReady(std::unique_lock<std::mutex>& lock) {
        writing = true;
        while (!stopping && consumed < blockCount && slot(consumed).index == consumed) {
            Block& block = slot(consumed);
            lock.unlock();
            const bool last = draws.byAttempts() && settleAttempts(block, consumed);
            const bool stop = writeBlock(block);
            lock.lock();
            block.index = -1;
            ++consumed;
            if (last) {
                // The normal's lines are all written, or one gave up: the blocks after are
                // not the run's.
                counts.gaveUp = block.tally.gaveUp;
                stopEveryone();
                break;
            }
            if (stop) {
                counts.interrupted = consumed < blockCount;
                stopEveryone();
                break;
            }
            // The freed slot lets one more block start, if a thread waits for it.
            if (next < blockCount &&
                next == consumed - 1 + static_cast<std::int64_t>(slots.size())) {
                roomForWork.notify_one();
            }
        }
        writing = false;
    }

    // Writes one block, plots its points and adds its tally; returns whether to stop.
    bool writeBlock(const Block& block) {
        writer.append(std::string_view(block.text.get(), block.length));
        if (canvas != nullptr) {
            for (const auto& [column, row] : block.points) {
                canvas->setPixel(column, row, kGreen);
            }
        }
        if (block.tally.nonFinite > 0 && counts.nonFinite == 0) {
            counts.firstNonFinite = counts.lines + block.tally.firstNonFinite;
            counts.stateAtFirstNonFinite = block.tally.stateAtFirstNonFinite;
            counts.unitAtFirstNonFinite = block.tally.unitAtFirstNonFinite;
        }
        counts.nonFinite += block.tally.nonFinite;
        counts.lines += block.tally.lines;
        if (block.tally.lines > 0) {
            last = block.last;
        }
        progress.fetch_add(block.tally.lines, std::memory_order_relaxed);
        return stopRequested != nullptr && stopRequested();
    }

    // With the mutex held.
    void stopEveryone() {
        stopping = true;
        roomForWork.notify_all();
    }

    // Whether the next block has a free slot; with the mutex held.
    bool hasRoom() const { return next < consumed + static_cast<std::int64_t>(slots.size()); }

    Block& slot(std::int64_t index) {
        return slots[static_cast<std::size_t>(index % static_cast<std::int64_t>(slots.size()))];
    }

    // The normal's block in order, as the lines before it leave it: filled again where the
    // rejections it was filled after or the lines still wanted end the run inside it.
    // Returns whether the run ends with it. Called by the writing thread.
    bool settleAttempts(Block& block, std::int64_t index) {
        const std::int64_t wanted = draws.lines() - counts.lines;
        const bool endsInside = block.tally.lines >= wanted ||
                                (carry > 0 && carry + block.leadingRejects >= kNormalMaxAttempts);
        if (endsInside) {
            fillAttempts(block, index, carry, wanted);
        }
        carry = block.tally.lines > 0 ? block.trailingRejects : carry + block.trailingRejects;
        return endsInside || block.tally.gaveUp;
    }

    // The normal's block `index`: its attempts after `carry` rejected in a row, the lines
    // they give up to `most`, ending where kNormalMaxAttempts reject in a row.
    void fillAttempts(Block& block, std::int64_t index, std::int64_t carry,
                      std::int64_t most) const {
        const std::int64_t first = index * linesPerBlock;
        RandomVariate g = start;
        g.skipAhead(3 * static_cast<std::uint64_t>(first));
        block.points.clear();
        block.tally = BlockRunTally{};
        char* out = block.text.get();
        std::int64_t lines = 0;
        std::int64_t rejects = carry;
        std::int64_t leading = -1;
        std::int64_t made = 0;
        while (made < linesPerBlock && lines < most) {
            SamplePair pair;
            const bool accepted = draws.attempt(g, pair);
            ++made;
            if (!accepted) {
                if (++rejects == kNormalMaxAttempts) {
                    block.tally.gaveUp = true;
                    break;
                }
                continue;
            }
            rejects = 0;
            leading = leading < 0 ? made - 1 : leading;
            out += formatLine(out, pair);
            keep(block, pair, lines, g);
            block.last = pair;
            ++lines;
        }
        block.length = static_cast<std::size_t>(out - block.text.get());
        block.tally.lines = lines;
        block.leadingRejects = leading < 0 ? made : leading;
        block.trailingRejects = lines > 0 ? rejects : rejects - carry;
    }

    // The point and the tally of line `line` of a block, drawn by g.
    void keep(Block& block, SamplePair pair, std::int64_t line, const RandomVariate& g) const {
        const std::int32_t column = draws.column(pair);
        const std::int32_t row = draws.row(pair);
        // Only points that can land on the surface, each once in a row, are kept for the
        // writing thread to plot; setPixel still decides.
        if (onSurface(column, row) &&
            (block.points.empty() || block.points.back() != std::pair(column, row))) {
            block.points.emplace_back(column, row);
        }
        if (holdsNonFinite(pair) && block.tally.nonFinite++ == 0) {
            block.tally.firstNonFinite = line;
            block.tally.stateAtFirstNonFinite = g.state();
            block.tally.unitAtFirstNonFinite = g.current();
        }
    }

    void fill(Block& block, std::int64_t index) const {
        if (draws.byAttempts()) {
            fillAttempts(block, index, 0, linesPerBlock);
            return;
        }
        const std::int64_t first = index * linesPerBlock;
        const std::int64_t last = std::min(first + linesPerBlock, draws.lines());
        RandomVariate g = start;
        g.skipAhead(static_cast<std::uint64_t>(first));
        block.points.clear();
        block.tally = BlockRunTally{};
        char* out = block.text.get();
        for (std::int64_t p = first; p < last; ++p) {
            const SamplePair pair = draws.draw(g, p);
            out += formatLine(out, pair);
            keep(block, pair, p - first, g);
        }
        block.length = static_cast<std::size_t>(out - block.text.get());
        block.tally.lines = last - first;
    }

    bool onSurface(std::int32_t column, std::int32_t row) const {
        return canvas != nullptr && canvas->holds(column, row);
    }

    const SampleDraws& draws;
    PlotCanvas* const canvas;
    const RandomVariate& start;
    const std::int64_t linesPerBlock;
    const std::int64_t blockCount;
    std::vector<Block> slots;
    BlockWriter& writer;
    std::atomic<std::int64_t>& progress;
    const StopRequest& stopRequested;

    std::mutex mutex;
    std::condition_variable roomForWork;
    BlockRunTally counts;        // guarded by writing
    SamplePair last{0, 0};       // guarded by writing
    std::int64_t carry = 0;      // guarded by writing: the normal's rejections in a row
    bool writing = false;        // guarded by mutex: a thread is writing blocks
    std::int64_t next = 0;       // guarded by mutex
    std::int64_t consumed = 0;   // guarded by mutex
    bool stopping = false;       // guarded by mutex
    std::exception_ptr failure;  // guarded by mutex
};

// The lines on the calling thread straight into the writer, without blocks of their own:
// the same file, picture and tally where memory has no room for a block.
BlockRunTally drawInPlace(const SampleDraws& draws, const RandomVariate& start,
                          std::int64_t linesPerBlock, BlockWriter& writer, PlotCanvas* canvas,
                          std::atomic<std::int64_t>& progress, const StopRequest& stopRequested,
                          SamplePair& last) {
    BlockRunTally tally;
    std::int64_t reported = 0;
    RandomVariate g = start;
    const std::int64_t lines = draws.lines();
    const std::int64_t block = std::max<std::int64_t>(linesPerBlock, 1);
    for (std::int64_t p = 0; p < lines; ++p) {
        SamplePair pair{0, 0};
        if (!draws.byAttempts()) {
            pair = draws.draw(g, p);
        } else if (pair.first = drawNormal(g, kNormalMaxAttempts, pair.second);
                   std::isnan(pair.first)) {
            tally.gaveUp = true;
            progress.fetch_add(tally.lines - reported, std::memory_order_relaxed);
            break;
        }
        last = pair;
        writer.commit(formatLine(writer.reserve(kMaxLineChars), pair));
        if (canvas != nullptr) {
            canvas->setPixel(draws.column(pair), draws.row(pair), kGreen);
        }
        if (holdsNonFinite(pair) && tally.nonFinite++ == 0) {
            tally.firstNonFinite = p;
            tally.stateAtFirstNonFinite = g.state();
            tally.unitAtFirstNonFinite = g.current();
        }
        ++tally.lines;
        // Progress and stops at the ends of blocks, as on threads.
        if (tally.lines % block == 0 || tally.lines == lines) {
            progress.fetch_add(tally.lines - reported, std::memory_order_relaxed);
            reported = tally.lines;
            if (stopRequested != nullptr && stopRequested()) {
                tally.interrupted = tally.lines < lines;
                break;
            }
        }
    }
    return tally;
}

}  // namespace

BlockRunTally runOnThreads(const SampleDraws& draws, const RandomVariate& start, int threads,
                           std::int64_t linesPerBlock, BlockWriter& writer, PlotCanvas* canvas,
                           std::atomic<std::int64_t>& progress, const StopRequest& stopRequested) {
    threads = std::max(threads, 1);
    if (draws.lines() > 0 && draws.halfModeLines() > 0 && !draws.halfModeFits()) {
        // The report the first draw gives on one thread, from a copy.
        RandomVariate first = start;
        draws.draw(first, 0);
    }
    SamplePair last{0, 0};
    const BlockRunTally tally = [&] {
        const ReportMute mute;
        ThreadedRun run(draws, start, linesPerBlock, writer, canvas, progress, stopRequested);
        std::vector<std::thread> helpers;
        {
            // Joins the helpers however the caller's part ends.
            struct Joiner {
                std::vector<std::thread>& helpers;
                ~Joiner() {
                    for (std::thread& helper : helpers) {
                        helper.join();
                    }
                }
            } joiner{helpers};
            const int room = run.prepare(threads);
            if (room == 0) {
                return drawInPlace(draws, start, linesPerBlock, writer, canvas, progress,
                                   stopRequested, last);
            }
            helpers.reserve(static_cast<std::size_t>(room - 1));
            for (int i = 1; i < room; ++i) {
                try {
                    helpers.emplace_back([&run] { run.work(); });
                } catch (const std::exception&) {
                    // The system gives no more threads (or no memory for one): the run goes
                    // on with those it has.
                    break;
                }
            }
            run.work();
        }
        run.raise();
        last = run.lastPair();
        return run.tally();
    }();
    if (draws.byAttempts()) {
        // As the dialog's draws leave them: the value that accepted the last line, and the
        // report of a line that gave up.
        if (tally.lines > 0) {
            g_lastAccepted = last.second;
        }
        if (tally.gaveUp) {
            report(kReportNoAcceptance);
        }
    }
    return tally;
}

int defaultThreadCount(std::int64_t lines, int cores, int freeCores, int most) {
    const std::int64_t blocks =
        std::max<std::int64_t>((lines + kLinesPerBlock - 1) / kLinesPerBlock, 1);
    const int wanted = std::max(freeCores, kThreadsToKeepWriting);
    const int bound =
        std::min({cores, most, static_cast<int>(std::min<std::int64_t>(blocks, most))});
    return std::clamp(wanted, 1, std::max(bound, 1));
}

}  // namespace pellucine
