#include "cli/analyze.h"

#include <nlohmann/json.hpp>

#include <boost/multiprecision/cpp_int.hpp>
#include <boost/multiprecision/integer.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <limits>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "chart/latticechart.h"
#include "cli/analyzebatch.h"
#include "cli/analyzereport.h"
#include "report/exactjson.h"
#include "cli/generatoroptions.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/projectionsreport.h"
#include "cli/strictnumber.h"
#include "engine/numeric.h"
#include "engine/randomvariate.h"
#include "output/atomicfile.h"
#include "run/graphcommand.h"
#include "run/samplerun.h"
#include "theory/analysis.h"
#include "theory/cycles.h"
#include "theory/multiplicative.h"
#include "theory/planeview.h"
#include "theory/projections.h"
#include "theory/spectral.h"

namespace {

using u64 = std::uint64_t;
using Json = nlohmann::ordered_json;

constexpr const char* kUsage =
    "usage: pellucine-cli analyze [--zo T] [--m T] [--a T] [--c T] [--arithmetic integer|dialog]\n"
    "                             [--dimensions T] [--normalize best|laminated|rogers]\n"
    "                             [--projections T1,...,Td] [--json]\n"
    "                             [--png FILE [--size N] [--view 2|3|I,J|I,J,K] [--zoom F]]\n"
    "       pellucine-cli analyze --batch FILE|- [--dimensions T] [--normalize N]\n"
    "                             [--projections T1,...,Td]\n"
    "\n"
    "What the generator Z <- (A*Z + C) mod M does, worked out without running it where its\n"
    "arithmetic is exact: tail, cycle, the full-period conditions, the multiplicative case\n"
    "(C = 0), the lattice the seed's cycle lies on, the spectral test in 2 to T\n"
    "dimensions (default 8) and, where 2^e divides M, the period of each of Z's low e bits\n"
    "against what test reads. Elsewhere the cycle is searched for.\n"
    "\n"
    "  --zo T, --m T, --a T, --c T\n"
    "                  the constants; defaults Zo 7, M 160000000, A 5, C 3 (the dialog's).\n"
    "                  Whole numbers up to 2^128 are read exactly: 1e9, 0x7fffffff, 2^31-1,\n"
    "                  65430*2^31+1\n"
    "  --arithmetic integer|dialog\n"
    "                  integer: exact for every M up to 2^128, A, C and Zo taken mod M;\n"
    "                  dialog: the dialog's doubles, its fields' rules (the longest number at\n"
    "                  the start of a text, with a warning for what is left). Default: integer\n"
    "                  where all four are whole and non-negative, else the dialog's doubles\n"
    "                  with the texts read strictly\n"
    "  --dimensions T  the spectral test for t = 2 to T, T from 2 to 32 (default 8)\n"
    "  --normalize N   S_t against best (default: Hermite's constants to t = 8 and at 24,\n"
    "                  the densest known lattices elsewhere), laminated (the laminated\n"
    "                  lattices) or rogers (Rogers' bound); where no lattice is proven\n"
    "                  densest S_t may exceed 1\n"
    "  --projections T1,...,Td\n"
    "                  the figure of merit M(T1,...,Td) over projections, as search takes\n"
    "                  it (24,64,16,12,10: 478 projections), with the worst; not computed\n"
    "                  unless asked\n"
    "  --batch FILE|-  one generator a line, 'M A C [Zo]' in the forms above (Zo 1 when left\n"
    "                  out; blank lines and lines starting with # skipped), one JSON line\n"
    "                  each in input order, on every core, each written as soon as it and\n"
    "                  those before it are done; a bad line (or one over 4096 bytes) gets\n"
    "                  {\"line\", \"error\"}, the rest goes on, and the exit status is then 1,\n"
    "                  as for an input without a generator line\n"
    "  --json          every figure as one JSON object; integers in full, even beyond 2^53\n"
    "  --png FILE      a chart of the stream with axes and a title ('-' is standard output,\n"
    "                  the report then goes to standard error): the pairs (U_k, U_k+1), or\n"
    "                  with --view 3 the triples (U_k, U_k+1, U_k+2) seen along the planes of\n"
    "                  the spectral test, each plane a vertical line; at most 2^20 points\n"
    "  --size N        the picture's side in pixels, 8 to 4096 (default 400)\n"
    "  --view 2|3      the pairs (2, the default) or the triples along their planes (3)\n"
    "  --view I,J|I,J,K\n"
    "                  the same for the lags I < J (< K): (U_k+I-1, U_k+J-1[, U_k+K-1]), the\n"
    "                  triples along the planes of that projection; 2 is 1,2 and 3 is 1,2,3\n"
    "  --zoom F        only the corner [0, 1/F)^2 (or ^3), F from 1 (the default, the whole\n"
    "                  square) to 2^40, so the lines or planes of a good generator show\n"
    "                  apart (for M near 2^31 about F 1000 for pairs, 20 for triples): where\n"
    "                  the seed's cycle holds every state (every non-zero one when C is 0),\n"
    "                  M is at most 2^64 and M/F at most 2^27, all the cycle's points there,\n"
    "                  else those among the stream's first 2^26; at most 2^20 drawn\n"
    "\n"
    "Exit codes: 0 done; 1 constants the dialog refuses, a view that does not apply or a\n"
    "failed write or a bad --batch line or none; 2 a usage error; 130 an interrupted\n"
    "--batch (the lines done before the first unfinished one are written).\n";

constexpr u64 kPicturePoints = u64{1} << 20;
// The stream's points looked at for a corner, and the corner's first coordinates walked.
constexpr u64 kZoomScanMost = u64{1} << 26;
constexpr u64 kCornerWalkMost = u64{1} << 27;
constexpr u64 kZoomMost = u64{1} << 40;
constexpr u64 kDefaultSize = 400;
constexpr u64 kLeastSize = 8;
constexpr u64 kMostSize = 4096;

constexpr OptionSpec kOwnSpecs[] = {{"png", true},         {"size", true},  {"view", true},
                                    {"dimensions", true},  {"json", false}, {"normalize", true},
                                    {"projections", true}, {"batch", true}, {"zoom", true}};
enum Option : std::size_t {
    kPng,
    kSize,
    kView,
    kDimensions,
    kJson,
    kNormalize,
    kProjections,
    kBatch,
    kZoom,
    kFirstGenerator
};

struct Options {
    std::optional<std::string> png;
    int size = static_cast<int>(kDefaultSize);
    int view = 2;
    std::vector<int> lags{1, 2};  // of the view
    u64 zoom = 1;                 // the corner [0, 1/zoom)^d
    int dimensions = kSpectralMost;
    bool json = false;
    Normalization normalization = Normalization::Best;
    std::optional<std::vector<int>> projections;
};

std::vector<OptionSpec> optionSpecs() {
    std::vector<OptionSpec> specs(std::begin(kOwnSpecs), std::end(kOwnSpecs));
    specs.insert(specs.end(), std::begin(kGeneratorChoiceSpecs), std::end(kGeneratorChoiceSpecs));
    return specs;
}

bool isWhole(double value) {
    return std::isfinite(value) && std::trunc(value) == value;
}

// What the picture shows, for the report.
struct Picture {
    std::string path;
    int size = 0;
    int view = 2;
    std::vector<int> lags;
    u64 zoom = 1;
    u64 points = 0;                         // drawn
    u64 scanned = 0;                        // of the stream, unless walked
    bool all = false;                       // every pair or triple the stream gives
    bool walked = false;                    // the corner of the whole cycle, walked directly
    bool capped = false;                    // a corner with more points than drawn
    std::vector<std::int64_t> planeVector;  // view 3
    std::optional<u64> planes;              // view 3: the planes that hold the points drawn
};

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
        if (!isWhole(z) || z < 0 || z > 0x1p53) {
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
    CornerCollector(const Options& options, const std::vector<std::int64_t>& s)
        : zoom(options.zoom), dimension(options.view), s(s) {}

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
// it looked at.
u64 scanStream(CornerCollector& collector, PictureStream stream, u64 count,
               const std::vector<int>& lags, const std::optional<WideInt>& m) {
    LagWindow z(stream, lags);
    u64 k = 0;
    for (; k < count && collector.points.size() < kPicturePoints; ++k, z.advance()) {
        const std::array<StreamPoint, 3> p{z.at(0), z.at(1),
                                           lags.size() == 3 ? z.at(2) : StreamPoint{}};
        if (collector.inCorner(p, m)) {
            collector.add(p);
        }
    }
    return k;
}

// Where the seed's cycle holds every state (every non-zero one without an increment) of a
// modulus up to 2^64 and the corner's first coordinates are few, its points there are walked
// directly: this shows the corner of a long cycle that the stream reaches only late.
bool walkCorner(CornerCollector& collector, const AnyGenerator& generator, const Analysis& analysis,
                const Options& options) {
    const IntegerLcg* lcg = generator.integer();
    if (options.zoom == 1 || lcg == nullptr || !analysis.integer || !analysis.integer->cycle ||
        lcg->modulus() > WideInt(std::numeric_limits<u64>::max()) + 1) {
        return false;
    }
    const WideInt& m = lcg->modulus();
    const WideInt& length = analysis.integer->cycle->length;
    const bool skipZero = lcg->increment() == 0 && length + 1 == m && lcg->seed() != 0;
    if (length != m && !skipZero) {
        return false;
    }
    const WideInt width = (m + options.zoom - 1) / options.zoom;
    if (width > kCornerWalkMost || m < 2) {
        return false;
    }
    const std::vector<std::array<u64, 3>> states =
        cornerStates(static_cast<UInt128>(m), static_cast<u64>(lcg->multiplier()),
                     static_cast<u64>(lcg->increment()), options.lags, static_cast<u64>(width),
                     skipZero, kPicturePoints);
    for (const std::array<u64, 3>& z : states) {
        std::array<StreamPoint, 3> p;
        for (std::size_t i = 0; i < options.lags.size(); ++i) {
            p[i] = {lcg->unitOf(z[i]), WideInt(z[i])};
        }
        collector.add(p);
    }
    return true;
}

// The planes of the triples at the lags: a shortest vector of the points' own lattice in
// that projection.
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

// The names of the view's coordinates: U_k, U_k+1, ...
std::vector<std::string> lagNames(const std::vector<int>& lags) {
    std::vector<std::string> names;
    for (int lag : lags) {
        names.push_back(lag == 1 ? std::string("U_k") : "U_k+" + std::to_string(lag - 1));
    }
    return names;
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

// "1/F" for a corner of side 1/F, "1" for the whole square or cube.
std::string sideText(u64 zoom) {
    return zoom == 1 ? std::string("1") : "1/" + std::to_string(zoom);
}

bool writePicture(const AnyGenerator& generator, const Analysis& analysis, const Options& options,
                  Picture& picture, std::ostream& err) {
    picture.path = *options.png;
    picture.size = options.size;
    picture.view = options.view;
    picture.lags = options.lags;
    picture.zoom = options.zoom;
    if (options.view == 3) {
        picture.planeVector = *planeVector(analysis, options.lags);
    }
    CornerCollector collector(options, picture.planeVector);
    picture.walked = walkCorner(collector, generator, analysis, options);
    if (!picture.walked) {
        const std::optional<WideInt> known = streamPoints(analysis);
        const u64 bound = options.zoom == 1 ? kPicturePoints : kZoomScanMost;
        picture.all = known && *known <= bound;
        const IntegerLcg* lcg = generator.integer();
        const u64 count = picture.all ? static_cast<u64>(*known) : bound;
        picture.scanned = scanStream(collector, PictureStream(generator), count, options.lags,
                                     lcg ? std::optional<WideInt>(lcg->modulus()) : std::nullopt);
        picture.all = picture.all && picture.scanned == *known;
    }
    picture.points = collector.points.size();
    picture.capped = picture.zoom != 1 && picture.points == kPicturePoints;
    if (options.view == 3) {
        picture.planes = collector.planes();
    }

    LatticeView view;
    view.constants = generator.describe();
    view.names = lagNames(options.lags);
    if (options.view == 3) {
        const std::vector<std::int64_t>& s = picture.planeVector;
        view.planes = {s[0], s[1], s[2]};
        view.planeText =
            planeEquation({s.begin(), s.end()},
                          {view.names[0].c_str(), view.names[1].c_str(), view.names[2].c_str()});
    }
    view.side = 1 / static_cast<double>(options.zoom);
    view.sideText = sideText(options.zoom);
    view.points = std::move(collector.points);

    OutputFile file(&err);
    std::string error;
    if (!file.open(picture.path, error) ||
        !writeLatticeChart(view, options.size, file.stream(), error) || !file.commit(error)) {
        if (!readerLeft(picture.path)) {
            failure(err, error);
        }
        return false;
    }
    return true;
}

void printPicture(std::ostream& out, const Picture& picture) {
    const std::vector<std::string> names = lagNames(picture.lags);
    const bool pairs = picture.view == 2;
    const std::string corner = "[0, " + sideText(picture.zoom) + ")^" + (pairs ? "2" : "3");
    out << "Picture: " << picture.path << ", " << picture.size << " x " << picture.size
        << " pixels with axes and a title: ";
    if (picture.zoom == 1) {
        out << (picture.all ? "" : "the first ")
            << plural(picture.points, pairs ? "pair" : "triple", pairs ? "pairs" : "triples");
    } else {
        out << (picture.capped ? "the first " : "the ")
            << plural(picture.points, pairs ? "pair" : "triple", pairs ? "pairs" : "triples");
    }
    out << " (" << names[0] << ", " << names[1] << (pairs ? "" : ", " + names[2]) << ")";
    if (picture.zoom != 1) {
        out << " in the corner " << corner;
        if (picture.walked) {
            out << " of the whole cycle" << (picture.capped ? " by " + names[0] : "");
        } else {
            out << " among " << (picture.all ? "all " : "the first ") << picture.scanned
                << " of the stream";
        }
    }
    if (pairs) {
        out << ", " << names[0] << " to the right and " << names[1] << " upwards.\n";
        return;
    }
    const std::vector<std::int64_t>& s = picture.planeVector;
    out << ", seen along the planes "
        << planeEquation({s.begin(), s.end()},
                         {names[0].c_str(), names[1].c_str(), names[2].c_str()})
        << " = const:\n  each plane shows as a vertical line, and " << *picture.planes << " of "
        << (*picture.planes == 1 ? "them holds" : "them hold") << " the triples drawn.\n";
}

Json pictureJson(const Picture& picture) {
    Json json = {{"path", picture.path}, {"size", picture.size},     {"view", picture.view},
                 {"lags", picture.lags}, {"points", picture.points}, {"all", picture.all}};
    if (picture.zoom != 1) {
        json["zoom"] = picture.zoom;
        json["wholeCycle"] = picture.walked;
        json["scanned"] = picture.walked ? Json(nullptr) : Json(picture.scanned);
    }
    if (picture.view == 3) {
        json["planeVector"] = picture.planeVector;
        json["planes"] = *picture.planes;
    }
    return json;
}

// --view: 2 or 3 (the lags 1,2 and 1,2,3), or the lags themselves, ascending; needs --png.
bool readView(const std::string& text, Options& options, std::string& problem) {
    if (text.find(',') == std::string::npos) {
        std::optional<u64> view = readStrictCount(text, 3, problem);
        if (!view || *view < 2) {
            problem = "option '--view': '" + shown(text) + "' is not a whole number from 2 to 3";
            return false;
        }
        options.view = static_cast<int>(*view);
    } else {
        std::vector<int> lags;
        std::string_view rest = text;
        for (;;) {
            const std::size_t comma = rest.find(',');
            const std::string word(rest.substr(0, comma));
            const std::optional<u64> lag = readStrictCount(word, kProjectionIndexMost, problem);
            if (!lag || *lag < 1 || (!lags.empty() && static_cast<int>(*lag) <= lags.back())) {
                problem = "option '--view': '" + shown(text) +
                          "' is not 2 or 3 ascending lags "
                          "from 1 to " +
                          std::to_string(kProjectionIndexMost);
                return false;
            }
            lags.push_back(static_cast<int>(*lag));
            if (comma == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(comma + 1);
        }
        if (lags.size() > 3) {
            problem = "option '--view': '" + shown(text) + "' is not 2 or 3 ascending lags";
            return false;
        }
        options.view = static_cast<int>(lags.size());
        options.lags = lags;
    }
    if (options.lags.size() != static_cast<std::size_t>(options.view)) {
        options.lags = options.view == 2 ? std::vector<int>{1, 2} : std::vector<int>{1, 2, 3};
    }
    if (!options.png) {
        problem = "option '--view' needs --png";
        return false;
    }
    return true;
}

// The command's own options, read strictly.
bool parseOptions(const ParsedOptions& parsed, Options& options, std::string& problem) {
    const auto& values = parsed.values;
    options.png = values[kPng];
    options.json = values[kJson].has_value();
    struct Ranged {
        Option option;
        u64 least;
        u64 most;
        int& target;
    };
    const Ranged ranged[] = {
        {kSize, kLeastSize, kMostSize, options.size},
        {kDimensions, kSpectralLeast, kSpectralWideMost, options.dimensions},
    };
    for (const Ranged& entry : ranged) {
        const std::optional<std::string>& given = values[entry.option];
        if (!given) {
            continue;
        }
        const std::string name = "option '--" + std::string(kOwnSpecs[entry.option].name) + "'";
        std::optional<u64> value = readStrictCount(*given, entry.most, problem);
        if (!value || *value < entry.least) {
            problem = name + ": '" + shown(*given) + "' is not a whole number from " +
                      std::to_string(entry.least) + " to " + std::to_string(entry.most);
            return false;
        }
        if (!options.png && entry.option != kDimensions) {
            problem = name + " needs --png";
            return false;
        }
        entry.target = static_cast<int>(*value);
    }
    if (const std::optional<std::string>& given = values[kView]) {
        if (!readView(*given, options, problem)) {
            return false;
        }
    }
    if (const std::optional<std::string>& given = values[kZoom]) {
        const std::optional<u64> zoom = readStrictCount(*given, kZoomMost, problem);
        if (!zoom || *zoom < 1) {
            problem = "option '--zoom': '" + shown(*given) + "' is not a whole number from 1 to " +
                      std::to_string(kZoomMost);
            return false;
        }
        if (!options.png) {
            problem = "option '--zoom' needs --png";
            return false;
        }
        options.zoom = *zoom;
    }
    if (const std::optional<std::string>& given = values[kNormalize]) {
        const std::optional<Normalization> normalization = normalizationNamed(*given);
        if (!normalization) {
            problem = "option '--normalize': '" + shown(*given) +
                      "' is not one of best, laminated, rogers";
            return false;
        }
        options.normalization = *normalization;
    }
    if (const std::optional<std::string>& given = values[kProjections]) {
        options.projections = readProjectionBounds(*given, problem);
        if (!options.projections) {
            return false;
        }
    }
    return true;
}

}  // namespace

int analyzeCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err) {
    const std::vector<OptionSpec> specs = optionSpecs();
    ParsedOptions parsed;
    std::string problem;
    if (!readOptions(argc, args, specs, parsed, problem)) {
        return usageError(err, "analyze", problem);
    }
    if (parsed.help) {
        out << kUsage;
        return kExitOk;
    }
    Options options;
    if (!parseOptions(parsed, options, problem)) {
        return usageError(err, "analyze", problem);
    }
    if (const std::optional<std::string>& source = parsed.values[kBatch]) {
        for (std::size_t i = 0; i < kFirstGenerator + std::size(kGeneratorChoiceSpecs); ++i) {
            if (parsed.values[i] && i != kBatch && i != kDimensions && i != kNormalize &&
                i != kProjections) {
                return usageError(
                    err, "analyze",
                    "option '--" + std::string(specs[i].name) + "' does not go with '--batch'");
            }
        }
        if (const std::optional<std::string> clash =
                outputOverInput({{"--batch", *source}}, {{"standard output", "-"}})) {
            return usageError(err, "analyze", shown(*clash));
        }
        BatchSettings settings;
        settings.dimensions = options.dimensions;
        settings.normalization = options.normalization;
        settings.projections = options.projections;
        return analyzeBatch(*source, settings, out, err);
    }
    GeneratorChoice choice;
    if (const int code =
            readGeneratorChoice(parsed, kFirstGenerator, "analyze", kStartUpGenerator, choice, err);
        code != kExitOk) {
        return code;
    }
    printNotes(choice.notes, err);

    Analysis analysis =
        analyzeGenerator(choice.generator, options.dimensions, choice.dialogConstants);
    ExactAnalysis* exact = analysis.integer         ? &*analysis.integer
                           : analysis.dialog->exact ? &*analysis.dialog->exact
                                                    : nullptr;
    if (exact != nullptr && exact->spectral && options.normalization != Normalization::Best) {
        renormalize(*exact->spectral, exact->lattice.modulus, options.normalization);
    }
    const std::optional<ProjectionsFigures> projections =
        options.projections
            ? projectionsFigures(analysis, *options.projections, options.normalization)
            : std::nullopt;
    if (options.view == 3 && !planeVector(analysis, options.lags)) {
        const ExactAnalysis* k = analysis.exact();
        return failure(
            err,
            "--view 3 needs the planes of the spectral test, which does not "
            "apply: " +
                (k == nullptr ? analysis.dialog->reason : std::string("a single state")));
    }
    // With the picture on standard output the report goes to standard error.
    const bool pictureToOutput = options.png && *options.png == "-";
    std::ostream& report = pictureToOutput ? err : out;
    Picture picture;
    if (options.png && !writePicture(choice.generator, analysis, options, picture, err)) {
        // A reader that took the part of the picture it wanted ends the command quietly.
        return readerLeft(*options.png) ? kExitOk : kExitFailure;
    }
    if (options.json) {
        Json json = analysisJson(choice.generator, analysis);
        json["picture"] = options.png ? pictureJson(picture) : Json(nullptr);
        if (options.projections) {
            json["projections"] = projections ? projectionsJson(*projections) : Json(nullptr);
        }
        // A file name need not be UTF-8, which JSON text must be.
        report << dumpExact(json, 2) << "\n";
    } else {
        printAnalysis(report, choice.generator, analysis);
        if (projections) {
            printProjections(report, *projections);
        } else if (options.projections) {
            report << "Projections: do not apply (no lattice of at least two states)\n";
        }
        if (options.png) {
            printPicture(report, picture);
        }
    }
    // main ends every command through finishOutput, which tells a failed report.
    return kExitOk;
}
