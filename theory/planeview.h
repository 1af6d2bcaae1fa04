#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace pellucine {

// A view of the unit cube along a direction lying in the planes s.x = const, so that each
// plane shows as a line: the triples of a generator whose shortest dual vector in three
// dimensions is s then fall on a few parallel lines of the picture.
class PlaneView {
  public:
    // s non-zero.
    explicit PlaneView(const std::array<std::int64_t, 3>& s);

    // (x, y) in [0, 1]^2 for a point of the unit cube: x across the planes, y along them.
    std::array<double, 2> project(double u, double v, double w) const;

    // (s.x, the distance along the planes): the plane s.x = k is the line x = k.
    std::array<double, 2> shadow(double u, double v, double w) const;

    // The bounds {x low, x high, y low, y high} of the shadow of the cube [0, side]^3.
    std::array<double, 4> bounds(double side) const;

  private:
    std::array<double, 3> normal_{};
    std::array<double, 3> across_{};
    std::array<double, 3> along_{};
    std::array<double, 2> low_{};
    std::array<double, 2> extent_{};
};

// The states at the lags l_1 < l_2 (< l_3) of a cycle that holds every state (every state but
// 0 with skipZero), when all of them lie below width: for each state z < width,
// (z, f^(l_2 - l_1)(z)[, f^(l_3 - l_1)(z)]) with f(z) = (a*z + c) mod m; in the order of z,
// at most most of them. m in [1, 2^64], a and c below m.
std::vector<std::array<std::uint64_t, 3>> cornerStates(unsigned __int128 m, std::uint64_t a,
                                                       std::uint64_t c,
                                                       const std::vector<int>& lags,
                                                       std::uint64_t width, bool skipZero,
                                                       std::size_t most);

}  // namespace pellucine
