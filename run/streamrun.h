#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/anygenerator.h"
#include "input/streamformat.h"
#include "run/filerun.h"
#include "system/control.h"

namespace pellucine {

// A generator's values in order from its seed, in a stream format, for test batteries that
// read raw input: the exact top bits of each state, or each unit value by itself. Start at
// streamValues.

struct StreamRequest {
    AnyGenerator generator;
    StreamFormat format = StreamFormat::U32;
    // U32 and U64: the top bits of each exact state, packed (the integer arithmetic); false
    // writes floor(U * 2^32) or floor(U * 2^64) of each unit value instead.
    bool exactBits = true;
    std::optional<int> bits;             // the top bits a state gives, 1 to 64; none: the
                                         // most that are uniform, up to the word's width
    std::optional<std::uint64_t> count;  // none: until the reader goes away or a stop
    bool notes = true;                   // gather the warnings and the repeat note
    // Opens the output once the checks have passed: the descriptor, or -1 with the reason
    // (empty where the caller has told it already).
    std::function<int(std::string& reason)> open;
};

enum class StreamEnd {
    Refused,     // a check failed, or the output did not open
    Finished,    // every value written, or the caller's stop
    Failed,      // a value without a form ended the stream, or a write failed
    ReaderLeft,  // the reader of the output went away
};

struct StreamReport {
    StreamEnd end = StreamEnd::Refused;
    std::vector<RunNote> notes;  // in the order they arose
    std::uint64_t written = 0;   // values written
    int bits = 0;                // the top bits a state gave, for exact bits
};

// The stream of the request, written to the descriptor open gives in blocks of a few hundred
// kilobytes; the caller keeps the descriptor. Reads control's stop between blocks; adds the
// values written to its progress. Exact bits need an integer generator (std::invalid_argument
// otherwise).
StreamReport streamValues(const StreamRequest& request, const RunControl& control);

}  // namespace pellucine
