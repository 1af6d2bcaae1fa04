#pragma once

#include <array>
#include <cstdint>

// A view of the unit cube along a direction lying in the planes s.x = const, so that each
// plane shows as a line: the triples of a generator whose shortest dual vector in three
// dimensions is s then fall on a few parallel lines of the picture.
class PlaneView {
  public:
    // s non-zero.
    explicit PlaneView(const std::array<std::int64_t, 3>& s);

    // (x, y) in [0, 1]^2 for a point of the unit cube: x across the planes, y along them.
    std::array<double, 2> project(double u, double v, double w) const;

  private:
    std::array<double, 3> across_{};
    std::array<double, 3> along_{};
    std::array<double, 2> low_{};
    std::array<double, 2> extent_{};
};
