#pragma once

#include <optional>
#include <vector>

#include "engine/wideint.h"

namespace pellucine {

// The low-order bits of a generator whose modulus M has the factor 2^e: Z mod 2^(j+1) is
// itself the generator mod 2^(j+1), so bit j of Z (bit 0 the lowest, j < e) repeats with
// a period of at most 2^(j+1), whatever the bits above it do. Every such period is a power
// of two.

struct BitPeriod {
    int periodLog2 = 0;  // the bit repeats with period 2^periodLog2 once settled
    int tail = 0;        // advances before it settles: 0 unless A is even
};

struct LowBits {
    int twoPower = 0;             // e: 2^e divides M, 2^(e+1) does not
    bool wholeModulus = false;    // M = 2^e: the bits are all of Z
    std::vector<BitPeriod> bits;  // bits 0 .. e-1 of Z
};

// The true periods of bits 0 .. e-1 of Z from the state start, for m in [1, 2^128] and a, c,
// start below m; nullopt where M is odd.
std::optional<LowBits> lowBitPeriods(const WideInt& m, const WideInt& a, const WideInt& c,
                                     const WideInt& start);

// Bits first .. last of Z whose periods follow one rule: 2^(j + offset) for bit j where
// rising, the same 2^offset for each where not.
struct BitRun {
    int first = 0;
    int last = 0;
    bool rising = false;
    int offset = 0;
    int tail = 0;  // the largest tail in the run
};

// The bits in runs from bit 0 up, each run as long as its rule holds.
std::vector<BitRun> bitRuns(const LowBits& bits);

// Of the top wordBits bits of Z (M = 2^e, wordBits <= e), the number counted down from the
// top bit before the first whose period is below values.
int topBitsWithPeriod(const LowBits& bits, int wordBits, const WideInt& values);

}  // namespace pellucine
