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

// Reserves room in values for count of them and half as much again for the merge of the
// sort, within room where one is given; "" when it is made, else what they need and what
// stands in the way ("needs 12 MiB for the sorted samples, more than the ...").
std::string reserveValues(std::vector<double>& values, std::uint64_t count,
                          const std::optional<MemoryRoom>& room);

}  // namespace pellucine
