#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "theory/projections.h"

using namespace pellucine;

// The shortest s with s . (Z_k+i1-1, ..., Z_k+ik-1) the same mod m for every k on the cycle
// the stream from seed falls into, by trying every s in a box: the dual of the projected
// points, found from the points themselves. m small: the box holds (2*sqrt(4m) + 3)^k points.
inline std::uint64_t bruteShortest(std::uint64_t m, std::uint64_t a, std::uint64_t c,
                                   const IndexSet& set, std::uint64_t seed = 0) {
    using u64 = std::uint64_t;
    // The cycle: the states after the tail, one round of it.
    std::vector<u64> seen(m, 0);
    std::vector<u64> path;
    u64 z = seed % m;
    while (seen[z] == 0) {
        path.push_back(z);
        seen[z] = path.size();
        z = (a * z + c) % m;
    }
    std::vector<u64> stream(path.begin() + static_cast<long>(seen[z] - 1), path.end());
    const u64 length = stream.size();
    for (u64 i = 0; i < static_cast<u64>(set.back()); ++i) {
        stream.push_back(stream[i % length]);
    }
    const std::size_t k = set.size();
    const auto bound = static_cast<std::int64_t>(std::ceil(std::sqrt(4.0 * m))) + 1;
    u64 best = std::numeric_limits<u64>::max();
    std::vector<std::int64_t> s(k, -bound);
    for (;;) {
        u64 squared = 0;
        for (std::int64_t x : s) {
            squared += static_cast<u64>(x * x);
        }
        if (squared != 0 && squared < best) {
            bool holds = true;
            std::int64_t first = 0;
            for (u64 i = 0; i < length && holds; ++i) {
                std::int64_t dot = 0;
                for (std::size_t j = 0; j < k; ++j) {
                    dot +=
                        s[j] * static_cast<std::int64_t>(stream[i + static_cast<u64>(set[j] - 1)]);
                }
                const auto mod = static_cast<std::int64_t>(m);
                const std::int64_t residue = ((dot % mod) + mod) % mod;
                first = i == 0 ? residue : first;
                holds = residue == first;
            }
            if (holds) {
                best = squared;
            }
        }
        std::size_t j = 0;
        while (j < k && s[j] == bound) {
            s[j++] = -bound;
        }
        if (j == k) {
            return best;
        }
        ++s[j];
    }
}
