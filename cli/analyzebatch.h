#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "theory/normalization.h"

using namespace pellucine;

// analyze --batch: one generator a line, "M A C [Zo]" in the integer forms (Zo 1 when left
// out; blank lines and lines starting with '#' skipped), one JSON line each in input order,
// worked out on every core. A line that cannot be read gets {"line", "error"} and the rest
// goes on.
struct BatchSettings {
    int dimensions = 8;
    Normalization normalization = Normalization::Best;
    std::optional<std::vector<int>> projections;
    bool quiet = false;  // no progress bar
};

// source is a file or "-" for standard input. Returns 0, 1 when a line was bad or the
// source unreadable, 130 when interrupted (the lines done before the first unfinished one
// are written).
int analyzeBatch(const std::string& source, const BatchSettings& settings, std::ostream& out,
                 std::ostream& err);
