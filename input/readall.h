#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input/valuereader.h"
#include "system/control.h"
#include "system/resources.h"

namespace pellucine {

// Every value of an input in one array, within the memory the process may still take: what
// a front end reads before a fit, where another brings its own array.

struct ValuesRead {
    std::vector<double> values;  // in the order read, NaN ones too
    PlacedValue least;           // the least and the greatest value (NaN aside), where first
    PlacedValue greatest;
    std::string failure;  // why the reading ended before the end ("" when it did not)
};

// Reads the rest of an opened reader. The array grows only within the planned part of room
// (system/resources.h) where a room is given; a reader's error, values that would not fit
// and an allocation refused end it with the reason. Progress grows by the bytes consumed.
ValuesRead readAllValues(ValueReader& reader, const std::optional<MemoryRoom>& room,
                         const RunControl& control);

}  // namespace pellucine
