#include "theory/latticepicture.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <cmath>
#include <deque>
#include <limits>
#include <set>

#include "engine/integerlcg.h"
#include "engine/randomvariate.h"
#include "theory/planeview.h"
#include "theory/projections.h"

namespace pellucine {

namespace {

using u64 = std::uint64_t;

// How many of the stream's points pass between two looks at the stop flag.
constexpr u64 kStopStride = u64{1} << 14;

bool inUnit(double u) {
    return u >= 0 && u < 1;
}

// A unit value of the stream with its state, where that is a whole state.
struct StreamPoint {
    double unit = 0;
    std::optional<WideInt> state;
};

// The stream from the seed in either arithmetic, as the picture takes it.
class PictureStream {
  public:
    explicit PictureStream(const AnyGenerator& generator) : generator(generator) {
        this->generator.restart();
    }

    StreamPoint seed() const {
        if (const IntegerLcg* lcg = generator.integer()) {
            return {lcg->unitOf(lcg->seed()), toWide(lcg->seed())};
        }
        const std::array<double, 4>& k = generator.dialogValues();
        return {k[0] / k[1], wholeState(k[0])};
    }

    StreamPoint next() {
        const double unit = generator.nextUniform();
        if (const IntegerLcg* lcg = generator.integer()) {
            return {unit, toWide(lcg->state())};
        }
        return {unit, wholeState(generator.dialog()->state())};
    }

  private:
    // Whole states lie below 2^53, so the conversion is exact.
    static std::optional<WideInt> wholeState(double z) {
        if (!std::isfinite(z) || std::trunc(z) != z || z < 0 || z > 0x1p53) {
            return std::nullopt;
        }
        return WideInt(static_cast<u64>(z));
    }

    AnyGenerator generator;
};

// The stream's points at the lags of a view, k = 0, 1, ...: a window over the last states.
class LagWindow {
  public:
    LagWindow(PictureStream stream, const std::vector<int>& lags) : stream(stream), lags(lags) {
        window.push_back(this->stream.seed());
        while (static_cast<int>(window.size()) < lags.back()) {
            window.push_back(this->stream.next());
        }
    }
    const StreamPoint& at(std::size_t j) const {
        return window[static_cast<std::size_t>(lags[j] - 1)];
    }
    void advance() {
        window.pop_front();
        window.push_back(stream.next());
    }

  private:
    PictureStream stream;
    std::vector<int> lags;
    std::deque<StreamPoint> window;
};

// The points a picture draws, with the planes that hold them for triples.
class CornerCollector {
  public:
    CornerCollector(const PictureRequest& request, const std::vector<std::int64_t>& s)
        : zoom(request.zoom), dimension(static_cast<int>(request.lags.size())), s(s) {}

    // True when the point lies in the corner; integer states decide where known.
    bool inCorner(const std::array<StreamPoint, 3>& p, const std::optional<WideInt>& m) const {
        for (int i = 0; i < dimension; ++i) {
            const std::size_t j = static_cast<std::size_t>(i);
            if (!inUnit(p[j].unit)) {
                return false;
            }
            const bool below = m && p[j].state ? *p[j].state * zoom < *m : p[j].unit * zoom < 1;
            if (!below) {
                return false;
            }
        }
        return true;
    }

    void add(const std::array<StreamPoint, 3>& p) {
        points.push_back({p[0].unit, p[1].unit, p[2].unit});
        // A seed between the states lies on none of the planes.
        if (s.empty() || !p[0].state || !p[1].state || !p[2].state) {
            return;
        }
        Level level = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            level += Level(s[i]) * Level(*p[i].state);
        }
        levels.insert(level);
    }

    std::vector<std::array<double, 3>> points;
    u64 planes() const { return levels.size(); }

  private:
    using Level = boost::multiprecision::int512_t;
    u64 zoom;
    int dimension;
    std::vector<std::int64_t> s;
    std::set<Level> levels;
};

// The stream's first count points, those in the corner up to kPicturePoints; returns how many
// it looked at, fewer where the caller stops it.
u64 scanStream(CornerCollector& collector, PictureStream stream, u64 count,
               const std::vector<int>& lags, const std::optional<WideInt>& m,
               const RunControl& control, bool& stopped) {
    LagWindow z(stream, lags);
    u64 k = 0;
    u64 counted = 0;  // of k, told to the caller's progress
    for (; k < count && collector.points.size() < kPicturePoints; ++k, z.advance()) {
        if (k - counted == kStopStride) {
            control.advance(static_cast<std::int64_t>(k - counted));
            counted = k;
            if (control.stopRequested()) {
                stopped = true;
                break;
            }
        }
        const std::array<StreamPoint, 3> p{z.at(0), z.at(1),
                                           lags.size() == 3 ? z.at(2) : StreamPoint{}};
        if (collector.inCorner(p, m)) {
            collector.add(p);
        }
    }
    control.advance(static_cast<std::int64_t>(k - counted));
    return k;
}

// Where the seed's cycle holds every state (every non-zero one without an increment) of a
// modulus up to 2^64 and the corner's first coordinates are few, its points there are walked
// directly: this shows the corner of a long cycle that the stream reaches only late.
bool walkCorner(CornerCollector& collector, const AnyGenerator& generator, const Analysis& analysis,
                const PictureRequest& request) {
    const IntegerLcg* lcg = generator.integer();
    if (request.zoom == 1 || lcg == nullptr || !analysis.integer || !analysis.integer->cycle ||
        lcg->modulus() > WideInt(std::numeric_limits<u64>::max()) + 1) {
        return false;
    }
    const WideInt& m = lcg->modulus();
    const WideInt& length = analysis.integer->cycle->length;
    const bool skipZero = lcg->increment() == 0 && length + 1 == m && lcg->seed() != 0;
    if (length != m && !skipZero) {
        return false;
    }
    const WideInt width = (m + request.zoom - 1) / request.zoom;
    if (width > kCornerWalkMost || m < 2) {
        return false;
    }
    const std::vector<std::array<u64, 3>> states =
        cornerStates(static_cast<UInt128>(m), static_cast<u64>(lcg->multiplier()),
                     static_cast<u64>(lcg->increment()), request.lags, static_cast<u64>(width),
                     skipZero, kPicturePoints);
    for (const std::array<u64, 3>& z : states) {
        std::array<StreamPoint, 3> p;
        for (std::size_t i = 0; i < request.lags.size(); ++i) {
            p[i] = {lcg->unitOf(z[i]), WideInt(z[i])};
        }
        collector.add(p);
    }
    return true;
}

// Whether the corner of side 1/zoom of the seed's cycle is walked directly (walkCorner).
bool walkable(const AnyGenerator& generator, const Analysis& analysis, u64 zoom) {
    const IntegerLcg* lcg = generator.integer();
    if (zoom == 1 || lcg == nullptr || !analysis.integer || !analysis.integer->cycle ||
        lcg->modulus() > WideInt(std::numeric_limits<u64>::max()) + 1 || lcg->modulus() < 2) {
        return false;
    }
    const WideInt& m = lcg->modulus();
    const WideInt& length = analysis.integer->cycle->length;
    const bool skipZero = lcg->increment() == 0 && length + 1 == m && lcg->seed() != 0;
    return (length == m || skipZero) && (m + zoom - 1) / zoom <= kCornerWalkMost;
}

// The pairs the stream gives, when known: its tail and its cycle.
std::optional<WideInt> streamPoints(const Analysis& analysis) {
    if (analysis.integer) {
        return analysis.integer->cycle->tail + analysis.integer->cycle->length;
    }
    const DialogAnalysis& dialog = *analysis.dialog;
    if (dialog.tail && dialog.cycle) {
        return WideInt(*dialog.tail) + *dialog.cycle;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::int64_t>> planeVector(const Analysis& analysis,
                                                     const std::vector<int>& lags) {
    const ExactAnalysis* k = analysis.exact();
    if (k == nullptr || k->lattice.modulus < 2) {
        return std::nullopt;
    }
    std::vector<std::int64_t> s;
    for (Int128 x : projectionVector(k->lattice.modulus, k->lattice.multiplier, lags).vector) {
        // A shortest vector in three dimensions is below M'^(1/3) * 2: far within 64 bits.
        s.push_back(static_cast<std::int64_t>(x));
    }
    return s;
}

std::uint64_t chosenZoom(const AnyGenerator& generator, const Analysis& analysis,
                         const PictureRequest& request) {
    const std::optional<std::vector<std::int64_t>> s = planeVector(analysis, request.lags);
    if (!s || request.mostLines == 0) {
        return 1;
    }
    // The lines s.x = const that meet [0, 1)^d: about |s_1| + ... + |s_d|.
    double across = 0;
    for (const std::int64_t x : *s) {
        across += std::abs(static_cast<double>(x));
    }
    const double most = static_cast<double>(request.mostLines);
    if (across <= most) {
        return 1;
    }
    const std::optional<WideInt> known = streamPoints(analysis);
    const double reached = known ? std::min(static_cast<double>(*known), double(kZoomScanMost))
                                 : double(kZoomScanMost);
    const double dimension = static_cast<double>(request.lags.size());
    constexpr u64 kSteps[] = {1, 2, 5};
    for (u64 scale = 1; scale <= (u64{1} << 40); scale *= 10) {
        for (const u64 step : kSteps) {
            const u64 zoom = scale * step;
            if (zoom > (u64{1} << 40) || across / static_cast<double>(zoom) > most) {
                continue;
            }
            const double points = (walkable(generator, analysis, zoom)
                                       ? static_cast<double>(analysis.integer->cycle->length)
                                       : reached) /
                                  std::pow(static_cast<double>(zoom), dimension);
            return points >= static_cast<double>(kChosenCornerLeast) ? zoom : 1;
        }
    }
    return 1;
}

LatticePicture latticePicture(const AnyGenerator& generator, const Analysis& analysis,
                              const PictureRequest& asked, const RunControl& control) {
    PictureRequest request = asked;
    LatticePicture picture;
    if (request.zoom == 0) {
        request.zoom = chosenZoom(generator, analysis, request);
        picture.zoomChosen = true;
    }
    picture.lags = request.lags;
    picture.zoom = request.zoom;
    if (const std::optional<std::vector<std::int64_t>> s = planeVector(analysis, request.lags)) {
        double across = 0;
        for (const std::int64_t x : *s) {
            across += std::abs(static_cast<double>(x));
        }
        picture.linesAcross =
            static_cast<u64>(std::ceil(across / static_cast<double>(request.zoom)));
        picture.linesHidden = picture.zoomChosen && *picture.linesAcross > request.mostLines;
    }
    const bool triples = request.lags.size() == 3;
    if (triples) {
        picture.planeVector = *planeVector(analysis, request.lags);
    }
    CornerCollector collector(request, picture.planeVector);
    picture.walked = walkCorner(collector, generator, analysis, request);
    if (!picture.walked) {
        const std::optional<WideInt> known = streamPoints(analysis);
        const u64 bound = request.zoom == 1 ? kPicturePoints : kZoomScanMost;
        picture.all = known && *known <= bound;
        const IntegerLcg* lcg = generator.integer();
        const u64 count = picture.all ? static_cast<u64>(*known) : bound;
        picture.scanned = scanStream(collector, PictureStream(generator), count, request.lags,
                                     lcg ? std::optional<WideInt>(lcg->modulus()) : std::nullopt,
                                     control, picture.stopped);
        picture.all = picture.all && picture.scanned == *known;
    }
    picture.capped = picture.zoom != 1 && collector.points.size() == kPicturePoints;
    if (triples) {
        picture.planes = collector.planes();
    }
    picture.points = std::move(collector.points);
    return picture;
}

}  // namespace pellucine
