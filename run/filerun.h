#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "canvas/plotcanvas.h"
#include "output/outputpath.h"
#include "run/blockrun.h"
#include "run/graphcommand.h"
#include "system/control.h"

namespace pellucine {

// A Graph press without a window, into a data file: the dialog's checks of the fields, the
// room and limits the file needs, the lines drawn on threads by jump-ahead (or on one, as the
// dialog does) through a block writer, the plot, and what the run has to say. Start at
// runIntoFile.

// Client size of the dialog's plot area, the picture's size by default.
inline constexpr int kPlotAreaWidth = 284;
inline constexpr int kPlotAreaHeight = 241;

// Most threads a run takes by default.
inline constexpr int kMaxDefaultThreads = 16;

struct FileRunRequest {
    int selection = 0;  // the distribution list's entry, 0 to 4
    GraphFields fields;
    int width = kPlotAreaWidth;  // the plot's canvas
    int height = kPlotAreaHeight;
    int threads = 0;             // 0: the free cores, as defaultThreadCount says
    bool flushEachLine = false;  // each line into the file as it is drawn, on one thread
    bool warnings = true;        // gather the warnings (repeats, the engine's, non-finite)
    std::string dataPath;        // the data file as the user named it; "-" standard output
    std::string picturePath;     // the picture the caller writes afterwards; "" none, "-"
                                 // standard output
    // Opens the data file once every check has passed and its memory is taken: target is
    // the resolved file (empty for standard output). Returns the descriptor, or -1 with the
    // reason. The run closes a descriptor it opened, never standard output's.
    std::function<int(const OutputTarget& target, std::string& reason)> openData;
    // Called with the run's lines once the file is open, before it is emptied: where the
    // caller starts what watches the run (a progress bar, its signal handling). An
    // exception refuses the run and leaves the file as it was.
    std::function<void(std::int64_t lines)> starting;
};

enum class RunNoteKind {
    Message,  // a refusal, a failure or the interruption
    Warning,
};

struct RunNote {
    RunNoteKind kind = RunNoteKind::Message;
    std::string text;
};

enum class FileRunEnd {
    Refused,      // a check failed before the file was touched (or emptied)
    Finished,     // every line drawn, or the drawing ended by a failed write
    Interrupted,  // the caller's stop
    ReaderLeft,   // standard output's reader went away: the run ends quietly
};

struct FileRunReport {
    FileRunEnd end = FileRunEnd::Refused;
    bool failed = false;  // a message says the run failed (Refused, or Finished with a fault)
    std::vector<RunNote> notes;         // in the order they arose
    std::optional<PlotCanvas> picture;  // the plot, for Finished
    std::int64_t lines = 0;             // the run's lines
    int threads = 1;                    // the threads it was given
    BlockRunTally tally;                // what reached the writer
};

// The whole run of the request: never throws for a refusal or a failed write (they are
// notes, with failed set); a memory failure while drawing propagates. Reads control's stop
// after each line or block; adds the lines written to its progress. Engine reports during
// the run become warnings; not safe beside another run, since the engine's canvas and report
// handler are the process's.
FileRunReport runIntoFile(const FileRunRequest& request, const RunControl& control);

// Bytes of a run's lines, from the average length of its first lines on a copy of the
// generator; nothing of the run itself changes.
double estimateBytes(const SampleRun& run, const RunSetup& setup, const RandomVariate& generator,
                     std::int64_t lines);

// Why samples were not finite numbers, from the state after the first such draw.
std::string nonFiniteReason(const BlockRunTally& tally);

// "3.2 GB", "12 kB", "512 bytes".
std::string humanBytes(double bytes);

}  // namespace pellucine
