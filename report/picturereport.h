#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "chart/latticechart.h"
#include "engine/anygenerator.h"
#include "theory/latticepicture.h"

namespace pellucine {

// A lattice picture (theory/latticepicture.h) in the analysis's report: the chart's view of
// its points, and what the report says of it in words and in JSON.

// Where the picture went and its size in pixels, as the report names them.
struct PictureFile {
    std::string path;
    int size = 0;    // the width
    int height = 0;  // 0: size, a square
    int pictureHeight() const { return height > 0 ? height : size; }
};

// The chart's view of the generator's picture: title, axes' names, planes and points.
LatticeView latticeView(const AnyGenerator& generator, const LatticePicture& picture);

// What the picture shows, in words: one line for pairs, two for triples, and a line more
// for a corner chosen without --zoom.
std::string pictureText(const LatticePicture& picture, const PictureFile& file);

// Why the picture holds no point (a corner the stream's points miss), or nullopt.
std::optional<std::string> emptyPictureReason(const LatticePicture& picture);

// {"path", "size", "view", "lags", "points", "all"} and, where they apply, the corner's and
// the planes' figures.
nlohmann::ordered_json pictureJson(const LatticePicture& picture, const PictureFile& file);

}  // namespace pellucine
