#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/anygenerator.h"
#include "system/control.h"
#include "theory/analysis.h"

namespace pellucine {

// The points of a lattice picture: a generator's pairs or triples at chosen lags in a corner
// of the unit square or cube, with the planes that hold the triples.

// Points a picture draws at most.
inline constexpr std::uint64_t kPicturePoints = std::uint64_t{1} << 20;
// The stream's points looked at for a corner, and the corner's first coordinates walked.
inline constexpr std::uint64_t kZoomScanMost = std::uint64_t{1} << 26;
inline constexpr std::uint64_t kCornerWalkMost = std::uint64_t{1} << 27;

// The fewest points a chosen corner is expected to hold, so that its lines show.
inline constexpr std::uint64_t kChosenCornerLeast = 200;

struct PictureRequest {
    std::vector<int> lags{1, 2};  // 2 or 3 ascending lags from 1; 3 lags: seen along planes
    std::uint64_t zoom = 1;       // the corner [0, 1/zoom)^d, zoom >= 1; 0: chosen
    // With zoom 0: the lines (for triples, the planes) the chosen corner may cross at most,
    // so that they stand apart; a front end takes its plot's pixels over a few.
    std::uint64_t mostLines = 64;
};

struct LatticePicture {
    std::vector<int> lags;
    std::uint64_t zoom = 1;
    bool zoomChosen = false;  // zoom was chosen so that the lattice shows (see chosenZoom)
    // The lines (planes) of the shortest vector that cross the corner, about; nullopt
    // where there is no lattice to tell them.
    std::optional<std::uint64_t> linesAcross;
    // Chosen, and no corner parts the lines: more of them cross the square than mostLines.
    bool linesHidden = false;
    std::vector<std::array<double, 3>> points;  // unit coordinates, the third 0 for pairs
    std::uint64_t scanned = 0;                  // of the stream, unless walked
    bool all = false;                           // every pair or triple the stream gives
    bool walked = false;                        // the corner of the whole cycle, walked directly
    bool capped = false;                        // a corner with more points than drawn
    std::vector<std::int64_t> planeVector;      // 3 lags: s of the planes s.x = const
    std::optional<std::uint64_t> planes;        // 3 lags: the planes that hold the points drawn
    bool stopped = false;                       // the scan ended early at the caller's stop
};

// The planes of the triples at the lags: a shortest vector of the points' own lattice in
// that projection; nullopt where the analysis has no lattice of at least two states.
std::optional<std::vector<std::int64_t>> planeVector(const Analysis& analysis,
                                                     const std::vector<int>& lags);

// The zoom a picture takes when none is asked: the least of 1, 2, 5, 10, 20, 50, ... whose
// corner the lattice's lines (for triples, the planes) cross at most request.mostLines
// times, where that corner is still expected to hold kChosenCornerLeast points of those the
// picture can reach (the whole cycle where it can be walked, else the stream's first
// kZoomScanMost); 1 where no such corner exists or the lines show already. Cheap: one
// shortest vector in two or three dimensions.
std::uint64_t chosenZoom(const AnyGenerator& generator, const Analysis& analysis,
                         const PictureRequest& request);

// The picture's points for the generator from its seed, given its analysis. With 3 lags the
// analysis must have a lattice of at least two states (planeVector); zoom 0 takes
// chosenZoom. Progress counts the
// stream's points looked at; a stop ends the scan with what it has, marked stopped.
LatticePicture latticePicture(const AnyGenerator& generator, const Analysis& analysis,
                              const PictureRequest& request, const RunControl& control);

}  // namespace pellucine
