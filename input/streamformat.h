#pragma once

namespace pellucine {

// The formats of a stream of values, one list for what the tool writes and what it reads
// back: Text one number a line; the others raw little-endian values, Double and F32 the IEEE
// binary64 and binary32 bytes, U32 and U64 words that read as x / 2^32 and x / 2^64.
enum class StreamFormat { Text, Double, F32, U32, U64 };

}  // namespace pellucine
