#include "theory/lowbits.h"

#include <algorithm>

namespace pellucine {

namespace {

// The number of trailing zero bits of x below 2^e; e for x = 0.
int twoValuation(const WideInt& x, int e) {
    int v = 0;
    while (v < e && !boost::multiprecision::bit_test(x, static_cast<unsigned>(v))) {
        ++v;
    }
    return v;
}

bool bit(const WideInt& x, int j) {
    return boost::multiprecision::bit_test(x, static_cast<unsigned>(j));
}

// A even: A^n = 0 mod 2^e from n = e on, so every state from Z_e on is the fixed point;
// bit j settles after the last advance where it differs from that.
void evenMultiplier(const WideInt& mask, const WideInt& a, const WideInt& c, WideInt z,
                    LowBits& low) {
    const int e = low.twoPower;
    std::vector<WideInt> states;
    for (int n = 0; n <= e; ++n) {
        states.push_back(z);
        z = (a * z + c) & mask;
    }
    for (int j = 0; j < e; ++j) {
        BitPeriod& period = low.bits[static_cast<std::size_t>(j)];
        for (int n = e - 1; n >= 0; --n) {
            if (bit(states[static_cast<std::size_t>(n)], j) != bit(states.back(), j)) {
                period.tail = n + 1;
                break;
            }
        }
    }
}

// A odd. With Z_n = Z_0 + y*(1 + A + ... + A^(n-1)) and y = (A - 1)*Z_0 + C = 2^v*y' (y'
// odd), bits below v never change and bit v + i of Z is bit i of W_n = W_0 + y'*(1 + ... +
// A^(n-1)), W_0 = Z_0 >> v: a generator with an odd step. For A = 1 mod 4 it has full period
// mod every 2^(i+1), so bit i has period 2^(i+1). For A = 3 mod 4, 2^t exactly dividing
// A + 1, two advances make a generator with multiplier A^2 = 1 mod 8 and a step of 2-adic
// value t: there bits below t are constant, so bit i alternates between bits i of W_0 and
// W_1 (period 1 or 2), and bit i >= t has period 2^(i-t+1) on the even and the odd
// advances alike, so 2^(i-t+2) on all.
void oddMultiplier(const WideInt& mask, const WideInt& a, const WideInt& c, const WideInt& z,
                   LowBits& low) {
    const int e = low.twoPower;
    const WideInt step = ((a - 1) * z + c) & mask;
    const int v = twoValuation(step, e);
    const WideInt w0 = z >> v;
    const WideInt w1 = w0 + (step >> v);
    const bool oneModFour = (a & 3) == 1;
    const int t = twoValuation((a + 1) & mask, e);
    for (int i = 0; v + i < e; ++i) {
        BitPeriod& period = low.bits[static_cast<std::size_t>(v + i)];
        if (oneModFour) {
            period.periodLog2 = i + 1;
        } else if (i < t) {
            period.periodLog2 = bit(w0, i) != bit(w1, i) ? 1 : 0;
        } else {
            period.periodLog2 = i - t + 2;
        }
    }
}

}  // namespace

std::optional<LowBits> lowBitPeriods(const WideInt& m, const WideInt& a, const WideInt& c,
                                     const WideInt& start) {
    LowBits low;
    low.twoPower = twoValuation(m, 129);
    if (low.twoPower == 0) {
        return std::nullopt;
    }
    low.wholeModulus = m == WideInt(1) << low.twoPower;
    low.bits.resize(static_cast<std::size_t>(low.twoPower));
    const WideInt mask = (WideInt(1) << low.twoPower) - 1;
    if (bit(a, 0)) {
        oddMultiplier(mask, a & mask, c & mask, start & mask, low);
    } else {
        evenMultiplier(mask, a & mask, c & mask, start & mask, low);
    }
    return low;
}

std::vector<BitRun> bitRuns(const LowBits& low) {
    std::vector<BitRun> runs;
    const int e = static_cast<int>(low.bits.size());
    for (int j = 0; j < e;) {
        const auto at = [&](int i) { return low.bits[static_cast<std::size_t>(i)]; };
        BitRun run{j, j, false, at(j).periodLog2, at(j).tail};
        // A run of two or more rises where its second bit's period doubles the first's.
        run.rising = j + 1 < e && at(j + 1).periodLog2 == at(j).periodLog2 + 1;
        if (run.rising) {
            run.offset = at(j).periodLog2 - j;
        }
        while (run.last + 1 < e) {
            const int next = at(run.last + 1).periodLog2;
            if (next != (run.rising ? run.last + 1 + run.offset : run.offset)) {
                break;
            }
            ++run.last;
            run.tail = std::max(run.tail, at(run.last).tail);
        }
        runs.push_back(run);
        j = run.last + 1;
    }
    return runs;
}

int topBitsWithPeriod(const LowBits& low, int wordBits, const WideInt& values) {
    int count = 0;
    for (int j = low.twoPower - 1; count < wordBits && j >= 0; --j, ++count) {
        if ((WideInt(1) << low.bits[static_cast<std::size_t>(j)].periodLog2) < values) {
            break;
        }
    }
    return count;
}

}  // namespace pellucine
