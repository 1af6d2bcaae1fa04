#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "chart/chart.h"

namespace pellucine {

// A generator's pairs in a corner of the unit square, or its triples in a corner of the unit
// cube seen along a family of planes, so that each plane shows as a vertical line.
struct LatticeView {
    std::string constants;                 // the title's first line, e.g. "Zo 0, M 10, A 1, C 1"
    std::vector<std::string> names;        // of the 2 or 3 coordinates
    std::array<std::int64_t, 3> planes{};  // s of the planes s.x = const, for 3 coordinates
    std::string planeText;                 // the planes' equation as the report writes it
    double side = 1;                       // the corner [0, side)^d shown
    std::string sideText = "1";            // side as the title writes it, e.g. "1/500"
    std::vector<std::array<double, 3>> points;  // unit coordinates, those of the corner
};

// The chart of the view: the pairs over [0, side]^2, or the triples against s.x (the
// planes one apart) and the distance along the planes. Given the picture's size, the points
// are sized to their count: squares of 3 pixels where they are few, of 2, single pixels, and
// where they outnumber the pixels, pixels that add up to the cloud's density.
Chart latticeChart(const LatticeView& view, int width = 0, int height = 0);

// Draws the view's chart as a width x height PNG to out; false with error on failure.
bool writeLatticeChart(const LatticeView& view, int width, int height, std::FILE* out,
                       std::string& error);

// The same as a side x side square.
bool writeLatticeChart(const LatticeView& view, int side, std::FILE* out, std::string& error);

}  // namespace pellucine
