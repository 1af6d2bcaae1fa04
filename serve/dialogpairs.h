#pragma once

// The dialog's Graph command without a window, for the explorer's picture of it: the
// fields as typed, the same checks and messages, and the pairs the run would plot.

#include <cstdint>
#include <string>
#include <vector>

#include "run/graphcommand.h"
#include "run/samplerun.h"

namespace pellucine {

struct DialogPairsRequest {
    int selection = 0;  // the distribution list's entry, 0 (Uniform) to 4 (Normal)
    GraphFields fields;
};

struct DialogPairs {
    std::vector<SamplePair> pairs;
    double scale = 0;      // the run's scale, √N: a pair (x, y) plots at (x scale, y scale)
    std::string message;   // the dialog's refusal or outcome message; "" when all went well
    bool refused = false;  // the fields were refused and nothing ran
};

// Runs the dialog's checks and, when they pass, its run from a generator that starts as the
// dialog's does (Zo 7, M 160000000, A 5, C 3) with the typed constants stored; a run of more
// than most iterations is refused.
DialogPairs dialogPairs(const DialogPairsRequest& request, std::int64_t most);

}  // namespace pellucine
