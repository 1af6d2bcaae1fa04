#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "input/streamformat.h"

namespace pellucine {

// The bytes of a stream of values in each stream format, as input/ reads them back: unit
// values each by itself, or the exact top bits of states packed into words.

// Most bytes one unit value takes: the shortest text of a double and a newline.
inline constexpr std::size_t kMostStreamValueBytes = 25;

struct EncodedUnits {
    std::size_t bytes = 0;   // written at out
    std::size_t values = 0;  // of the units encoded; fewer than given where one has no form
};

// Writes the units at out, kMostStreamValueBytes each at most: Text the shortest form that
// reads back exactly and a newline, Double and F32 their IEEE bytes (F32 rounded), U32 and
// U64 floor(U * 2^32) and floor(U * 2^64). A U32 or U64 value outside [0, 1) has no form: the
// encoding ends before it.
EncodedUnits encodeUnits(StreamFormat format, std::span<const double> units, unsigned char* out);

// The top k bits of each state as one bit stream, most significant first, cut into 32- or
// 64-bit little-endian words; the bits of a word not yet full wait for the next call.
class BitPacker {
  public:
    // k in 1 .. 64, wordBits 32 or 64.
    BitPacker(int k, int wordBits) : k(k), wordBits(wordBits) {}

    // Packs the tops (each below 2^k) at out, at most 8 bytes a top; returns the bytes
    // written.
    std::size_t pack(std::span<const std::uint64_t> tops, unsigned char* out);

  private:
    int k;
    int wordBits;
    unsigned __int128 held = 0;  // fewer than wordBits bits
    int heldBits = 0;
};

}  // namespace pellucine
