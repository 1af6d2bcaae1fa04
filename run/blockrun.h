#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "canvas/plotcanvas.h"
#include "engine/randomvariate.h"
#include "output/blockwriter.h"
#include "run/samplerun.h"

namespace pellucine {

// A sample run's lines through a BlockWriter: on one thread as a SampleRun's sink, or drawn
// and formatted on several threads, block by block, and written in order.

// What a run handed to its writer.
struct BlockRunTally {
    std::int64_t lines = 0;            // lines handed to the writer
    std::int64_t nonFinite = 0;        // of which hold a number that is not finite
    std::int64_t firstNonFinite = -1;  // index of the first such line
    double stateAtFirstNonFinite = 0;  // the generator's Zi right after that line's draw
    double unitAtFirstNonFinite = 0;   // and its unit value Zi/M
    bool interrupted = false;          // ended early because stopRequested said so
    bool gaveUp = false;               // ended early: a normal line had no attempt accepted
};

// Tells a run to end after the line or block it is on; empty for a run that never stops.
using StopRequest = std::function<bool()>;

// The sink of a one-thread run: formats each pair into the writer, keeps the tally, adds the
// lines to progress as they go, and ends the run when stopRequested says so.
class WriterSink : public PairSink {
  public:
    WriterSink(BlockWriter& writer, const RandomVariate& generator,
               std::atomic<std::int64_t>& progress, StopRequest stopRequested);
    ~WriterSink() override;

    bool put(SamplePair pair) override;
    const BlockRunTally& tally() const { return counts; }

  private:
    BlockWriter& writer;
    const RandomVariate& generator;
    std::atomic<std::int64_t>& progress;
    StopRequest stopRequested;
    BlockRunTally counts;
    std::int64_t reported = 0;  // lines already added to progress
};

// Lines in each block of a threaded run.
inline constexpr std::int64_t kLinesPerBlock = std::int64_t{1} << 15;

// Blocks each thread may have in flight, so memory stays bounded whatever the count.
inline constexpr int kBlocksPerThread = 2;

// Threads that keep a run's writes busy when each has a core: drawing and formatting a
// block costs about four times its write (measured in bench/threads_bench).
inline constexpr int kThreadsToKeepWriting = 8;

// The thread count a run of `lines` lines takes by default: the free cores, and at least
// kThreadsToKeepWriting where others take the cores (a loaded machine shares its cores by
// thread, so fewer would leave the writes waiting); at most the cores and most, and no
// more than the run has blocks. At least 1.
int defaultThreadCount(std::int64_t lines, int cores, int freeCores, int most);

// The lines of draws on `threads` threads, the caller's among them (fewer when the system
// gives no more). Each block starts by the exact jump-ahead from start, which must be in
// the exact domain; the blocks are written in order, and their points plotted on canvas
// (unless null), by one thread at a time; the lines are added to progress block by block.
// The normal's blocks are of linesPerBlock attempts, and its lines end as the dialog's do,
// with its report, where one gives up. Checks stopRequested after each block it writes.
// Reports of the draws are muted while the threads run, so a report the first line would
// give is made once, before them. Where memory has room for no block, the lines are drawn
// on the calling thread straight into the writer.
BlockRunTally runOnThreads(const SampleDraws& draws, const RandomVariate& start, int threads,
                           std::int64_t linesPerBlock, BlockWriter& writer, PlotCanvas* canvas,
                           std::atomic<std::int64_t>& progress, const StopRequest& stopRequested);

}  // namespace pellucine
