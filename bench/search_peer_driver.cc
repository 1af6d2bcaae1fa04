// The peer's side of bench/search_peer.sh: the K best multipliers of a range by the peer's
// figure over the successive projections {1..t}, t = 2 .. T, of the dual lattice, each
// candidate stopped once it falls below the K-th best (the peer's own low bound).
#include <NTL/ZZ.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <utility>
#include <vector>

#include "latticetester/FigureOfMeritDualM.h"
#include "latticetester/FlexTypes.h"
#include "latticetester/NormaBestLat.h"
#include "latticetester/Rank1Lattice.h"
#include "latticetester/ReducerBB.h"
#include "latticetester/WeightsUniform.h"

using namespace LatticeTester;
using Int = NTL::ZZ;
using Real = double;

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: m from to step T K\n");
        return 2;
    }
    const Int m = NTL::conv<Int>(argv[1]);
    const Int from = NTL::conv<Int>(argv[2]);
    const Int to = NTL::conv<Int>(argv[3]);
    const Int step = NTL::conv<Int>(argv[4]);
    const long t = std::atol(argv[5]);
    const std::size_t k = std::strtoul(argv[6], nullptr, 10);
    NTL::Vec<int64_t> bounds;
    bounds.SetLength(1);
    bounds[0] = t;
    WeightsUniform weights(1.0);
    NormaBestLat norma(-std::log(NTL::conv<double>(m)), 1, t);
    Rank1Lattice<Int, Real> lattice(m, from, t, t);
    IntLattice<Int, Real> projection(m, t);
    ReducerBB<Int, Real> reducer(lattice);
    FigureOfMeritDualM<Int, Real> merit(bounds, weights, norma, &reducer, true);
    std::vector<std::pair<double, Int>> best;
    for (Int a = from; a <= to; a += step) {
        lattice.seta(a, t);
        merit.setLowBound(best.size() < k ? 0.0 : best.back().first);
        const double figure = merit.computeMerit(lattice, projection);
        if (figure == 0) {
            continue;
        }
        best.emplace_back(figure, a);
        std::stable_sort(best.begin(), best.end(),
                         [](const auto& x, const auto& y) { return x.first > y.first; });
        if (best.size() > k) {
            best.pop_back();
        }
    }
    for (const auto& [figure, a] : best) {
        std::cout << a << ' ' << std::setprecision(17) << figure << '\n';
    }
}
