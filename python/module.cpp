// pellucine._core: the library's calls for Python. The public names, their docstrings and
// the result objects are in pellucine/__init__.py; this file turns Python values into the
// library's requests, runs them without the GIL and hands back the report/ documents as
// JSON text, so that to_dict() and the tool's --json are one document.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "battery/batteryrun.h"
#include "battery/sources.h"
#include "battery/tests.h"
#include "engine/anygenerator.h"
#include "engine/integerlcg.h"
#include "engine/randomvariate.h"
#include "input/readall.h"
#include "input/strictnumber.h"
#include "library/pellucine.h"
#include "python/released.h"
#include "python/wideintcaster.h"
#include "report/analysisreport.h"
#include "report/exactjson.h"
#include "report/fitreport.h"
#include "report/searchreport.h"
#include "report/testreport.h"
#include "run/graphcommand.h"
#include "run/samplingsetup.h"
#include "stats/fit.h"
#include "system/resources.h"
#include "theory/generatoranalysis.h"
#include "theory/normalization.h"
#include "theory/projections.h"
#include "theory/search.h"
#include "theory/spectral.h"

namespace py = pybind11;
using namespace pellucine;
using namespace pellucine::python;

namespace {

using u64 = std::uint64_t;

// A generator as Python holds it: the library's, with what its constants told on the way.
struct Generator {
    AnyGenerator generator;
    std::optional<std::array<double, 4>> dialogConstants;  // where the dialog would differ
    std::vector<std::string> notes;
};

// One constant as given: exactly whole, or a real the dialog's arithmetic takes.
struct Constant {
    bool given = false;
    std::optional<WideInt> whole;
    std::optional<double> real;
    std::string reason;      // why whole is missing
    std::string realReason;  // why real is missing
    bool tooLarge = false;
};

Constant readConstant(const py::handle& value, const std::string& name) {
    Constant constant;
    if (value.is_none()) {
        return constant;
    }
    constant.given = true;
    if (py::isinstance<py::float_>(value)) {
        const double x = value.cast<double>();
        constant.real = x;
        if (std::isfinite(x) && x >= 0 && x == std::trunc(x) && x <= 0x1p128) {
            constant.whole = WideInt(x);
        } else {
            constant.reason =
                py::repr(value).cast<std::string>() + " is not a whole number from 0 to 2^128";
        }
        return constant;
    }
    if (py::isinstance<py::bool_>(value) ||
        (!py::isinstance<py::int_>(value) && !py::isinstance<py::str>(value))) {
        throw py::type_error(name + ": a number or a text such as '2^31-1' is needed");
    }
    const std::string text = textOf(value);
    constant.whole = readStrictInteger(text, constant.reason);
    if (!constant.whole) {
        constant.real = readStrictReal(text, constant.realReason);
        constant.tooLarge = (constant.real && *constant.real >= 0x1p128) ||
                            constant.reason.ends_with("above 2^128");
    }
    return constant;
}

bool onlyForTheDialog(const Constant& constant) {
    return constant.real && (*constant.real < 0 || *constant.real != std::trunc(*constant.real));
}

[[noreturn]] void refuse(const Constant& constant, const std::string& message) {
    if (constant.tooLarge) {
        throw std::overflow_error(message);
    }
    throw py::value_error(message);
}

// The generator of these constants as the tool's --zo, --m, --a, --c and --arithmetic read
// them: integer where all four are whole and non-negative, the dialog's doubles otherwise.
Generator makeGenerator(const py::object& m, const py::object& a, const py::object& c,
                        const py::object& zo, const py::object& arithmetic) {
    const char* names[] = {"zo", "m", "a", "c"};
    const char* symbols[] = {"Zo", "M", "A", "C"};
    const py::object values[] = {zo, m, a, c};
    const WideInt defaults[] = {1, 2147483647, 48271, 0};
    std::array<Constant, 4> constants;
    for (int i = 0; i < 4; ++i) {
        constants[i] = readConstant(values[i], names[i]);
    }
    std::optional<Arithmetic> asked;
    if (!arithmetic.is_none()) {
        const std::string name = textOf(arithmetic);
        if (name == "integer") {
            asked = Arithmetic::Integer;
        } else if (name == "dialog") {
            asked = Arithmetic::Dialog;
        } else {
            throw py::value_error("arithmetic: '" + name + "' is not one of integer, dialog");
        }
    }
    bool notWhole = false;
    for (int i = 0; i < 4; ++i) {
        const Constant& k = constants[i];
        if (!k.given || k.whole) {
            continue;
        }
        if (onlyForTheDialog(k)) {
            notWhole = true;
        } else if (asked != Arithmetic::Dialog) {
            refuse(k, std::string(names[i]) + ": " + k.reason);
        }
    }
    const Arithmetic chosen = asked.value_or(notWhole ? Arithmetic::Dialog : Arithmetic::Integer);
    Generator result;
    if (chosen == Arithmetic::Dialog) {
        double doubles[4];
        for (int i = 0; i < 4; ++i) {
            const Constant& k = constants[i];
            doubles[i] = static_cast<double>(defaults[i]);
            if (!k.given) {
                continue;
            }
            if (k.real) {
                doubles[i] = *k.real;
                continue;
            }
            if (!k.whole) {
                refuse(k, std::string(names[i]) + ": " + k.realReason);
            }
            const auto exact = static_cast<double>(*k.whole);
            if (WideInt(exact) != *k.whole) {
                refuse(k, std::string(names[i]) +
                              ": has no exact double, which the dialog's arithmetic needs "
                              "(arithmetic='integer' holds it)");
            }
            doubles[i] = exact;
        }
        const RandomVariate check(doubles[0], doubles[1], doubles[2], doubles[3]);
        if (const std::string message = checkConstants(GraphFields{}, check); !message.empty()) {
            throw py::value_error(message);
        }
        result.generator = AnyGenerator(doubles[0], doubles[1], doubles[2], doubles[3]);
        return result;
    }
    WideInt wide[4];
    for (int i = 0; i < 4; ++i) {
        const Constant& k = constants[i];
        wide[i] = k.given ? *k.whole : defaults[i];
        if (k.given && !k.whole) {
            refuse(k, std::string(names[i]) + ": " + k.reason +
                          (onlyForTheDialog(k) ? " (arithmetic='dialog' takes it)" : ""));
        }
    }
    if (wide[1] == 0) {
        throw py::value_error("M must be at least 1: there is no arithmetic mod 0");
    }
    for (const int i : {2, 3, 0}) {
        if (wide[i] >= wide[1]) {
            result.notes.push_back(std::string(symbols[i]) + " " + toDecimal(wide[i]) +
                                   " is taken mod M: " + toDecimal(WideInt(wide[i] % wide[1])));
        }
    }
    result.generator = AnyGenerator(IntegerLcg(wide[1], wide[2], wide[3], wide[0]));
    if (!dialogRunsSame(wide[1], wide[2], wide[3], wide[0])) {
        result.dialogConstants = {static_cast<double>(wide[0]), static_cast<double>(wide[1]),
                                  static_cast<double>(wide[2]), static_cast<double>(wide[3])};
    }
    return result;
}

// A whole-number argument from least to most, with the tool's words for one out of range.
u64 countFrom(const py::handle& value, const std::string& name, u64 least, u64 most) {
    const std::string range =
        "is not a whole number from " + std::to_string(least) + " to " + std::to_string(most);
    if (py::isinstance<py::bool_>(value) || !py::isinstance<py::int_>(value)) {
        if (py::isinstance<py::str>(value)) {
            std::string reason;
            const std::optional<u64> read =
                readStrictCount(value.cast<std::string>(), most, reason);
            if (read && *read >= least) {
                return *read;
            }
            throw py::value_error(name + ": '" + value.cast<std::string>() + "' " + range);
        }
        throw py::type_error(name + ": a whole number is needed");
    }
    const py::int_ number = py::reinterpret_borrow<py::int_>(value);
    const std::string shownValue = textOf(number);
    if (number < py::int_(least)) {
        throw py::value_error(name + ": '" + shownValue + "' " + range);
    }
    if (number > py::int_(most)) {
        throw std::overflow_error(name + ": '" + shownValue + "' " + range);
    }
    return number.cast<u64>();
}

Normalization normalizationFrom(const std::string& name) {
    const std::optional<Normalization> normalization = normalizationNamed(name);
    if (!normalization) {
        throw py::value_error("normalize: '" + name + "' is not one of best, laminated, rogers");
    }
    return *normalization;
}

// A criterion's bounds, checked as the library's criterion checks them.
std::vector<int> boundsFrom(const std::vector<int>& bounds) {
    try {
        MeritCriterion criterion(bounds);
    } catch (const std::invalid_argument& error) {
        std::string why = error.what();
        if (why.starts_with("projections: ")) {
            why.erase(0, std::string("projections: ").size());
        }
        throw py::value_error("projections: " + why);
    }
    return bounds;
}

template <class Json>
std::string documentOf(const Json& json) {
    return dumpExact(json, -1);
}

// ---- analyze ----

std::string analyze(const Generator& held, int dimensions, const std::string& normalize,
                    const std::optional<std::vector<int>>& projections) {
    if (dimensions < kSpectralLeast || dimensions > kSpectralWideMost) {
        throw py::value_error("dimensions: '" + std::to_string(dimensions) +
                              "' is not a whole number from " + std::to_string(kSpectralLeast) +
                              " to " + std::to_string(kSpectralWideMost));
    }
    AnalysisRequest request;
    request.generator = held.generator;
    request.generator.restart();
    request.dimensions = dimensions;
    request.normalization = normalizationFrom(normalize);
    request.besideDialog = held.dialogConstants;
    if (projections) {
        request.projections = boundsFrom(*projections);
    }
    const AnalysisReport report =
        runReleased([&](const RunControl& control) { return analyzeGenerator(request, control); },
                    0, py::none());
    return documentOf(analysisJson(report, std::nullopt));
}

// ---- search ----

struct SearchArguments {
    py::object m, c, from, to, random, randomSeed, nearSqrt, best, threads, shard, dimensions;
    bool multiplicative = false;
    std::optional<std::vector<int>> projections;
    std::string normalize = "best";
};

SearchParameters searchParameters(const SearchArguments& g) {
    SearchParameters p;
    if (g.m.is_none()) {
        throw py::value_error("m is needed");
    }
    p.m = wideFrom(g.m, "m");
    if (p.m < 2) {
        throw py::value_error("m: must be from 2 to 2^128");
    }
    if (!g.c.is_none() && g.multiplicative) {
        throw py::value_error("c and multiplicative exclude each other");
    }
    if (!g.c.is_none()) {
        p.c = wideFrom(g.c, "c");
    }
    if (g.projections && !g.dimensions.is_none()) {
        throw py::value_error("dimensions is the first bound of projections: give one");
    }
    if (g.projections) {
        p.bounds = boundsFrom(*g.projections);
    }
    if (!g.dimensions.is_none()) {
        p.bounds = {static_cast<int>(
            countFrom(g.dimensions, "dimensions", kSpectralLeast, kSpectralWideMost))};
    }
    p.normalization = normalizationFrom(g.normalize);
    if (!g.best.is_none()) {
        p.best = countFrom(g.best, "best", 1, 1000);
    }
    const bool range = !g.from.is_none() || !g.to.is_none();
    const int sources =
        (range ? 1 : 0) + (g.random.is_none() ? 0 : 1) + (g.nearSqrt.is_none() ? 0 : 1);
    if (sources != 1) {
        throw py::value_error(sources == 0
                                  ? "the candidates are needed: from_ and to, random or near_sqrt"
                                  : "give one kind of candidates: from_/to, random or near_sqrt");
    }
    if (!g.randomSeed.is_none() && g.random.is_none()) {
        throw py::value_error("random_seed goes with random");
    }
    if (range) {
        if (g.from.is_none() || g.to.is_none()) {
            throw py::value_error("from_ and to go together");
        }
        p.source = CandidateSource::Range;
        p.from = wideFrom(g.from, "from_");
        p.to = wideFrom(g.to, "to");
    } else if (!g.random.is_none()) {
        p.source = CandidateSource::Random;
        p.count = countFrom(g.random, "random", 1, std::numeric_limits<u64>::max());
        p.seed = g.randomSeed.is_none()
                     ? kDefaultRandomSeed
                     : countFrom(g.randomSeed, "random_seed", 0, std::numeric_limits<u64>::max());
    } else {
        p.source = CandidateSource::NearSqrt;
        p.count = countFrom(g.nearSqrt, "near_sqrt", 1, kNearSqrtMost);
    }
    if (!g.shard.is_none()) {
        const auto pair = g.shard.cast<std::pair<py::object, py::object>>();
        p.shardCount = countFrom(pair.second, "shard", 1, std::numeric_limits<u64>::max());
        p.shardIndex = countFrom(pair.first, "shard", 1, p.shardCount);
    }
    if (const std::optional<std::string> problem = searchParametersProblem(p)) {
        throw py::value_error(*problem);
    }
    return p;
}

std::vector<std::string> search(const SearchArguments& arguments, const py::object& progress) {
    SearchRequest request{searchParameters(arguments), 0};
    if (!arguments.threads.is_none()) {
        request.threads =
            static_cast<unsigned>(countFrom(arguments.threads, "threads", 1, kSearchThreadsMost));
    }
    const WideInt total = searchProgressTotal(request.parameters);
    const std::int64_t shownTotal =
        total <= static_cast<u64>(std::numeric_limits<std::int64_t>::max())
            ? static_cast<std::int64_t>(total)
            : 0;
    const SearchReport report =
        runReleased([&](const RunControl& control) { return searchMultipliers(request, control); },
                    shownTotal, progress);
    if (report.problem) {
        throw py::value_error(*report.problem);
    }
    // One document a line, as the tool's --json writes them.
    const std::string text = searchJsonLines(report.parameters, report.result);
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// ---- sample and fit ----

SamplingSetup samplingSetup(const std::string& distribution, const py::object& count,
                            const py::dict& parameters, const Generator& held, bool estimating) {
    SamplingSetup setup;
    const std::optional<DistributionKind> kind = distributionKindNamed(distribution);
    if (!kind) {
        throw py::value_error("distribution: '" + distribution + "' is not one of " +
                              distributionNameList());
    }
    setup.kind = *kind;
    if (!count.is_none()) {
        setup.count = countFrom(count, "count", 0, kMostSamples);
    }
    const std::vector<ParameterRule>& rules = kindParameterRules(setup.kind);
    for (std::size_t i = 0; i < kSamplingParameterCount; ++i) {
        const std::string name(parameterName(static_cast<SamplingParameter>(i)));
        const bool given = parameters.contains(name) && !parameters[name.c_str()].is_none();
        const auto rule = std::find_if(rules.begin(), rules.end(), [i](const ParameterRule& r) {
            return static_cast<std::size_t>(r.parameter) == i;
        });
        if (rule == rules.end()) {
            if (given) {
                throw py::value_error(name + " does not apply to " +
                                      std::string(distributionName(setup.kind)));
            }
            continue;
        }
        if (!given) {
            if (!rule->defaultValue && estimating) {
                continue;
            }
            if (!rule->defaultValue) {
                throw py::value_error(name + " is required for " +
                                      std::string(distributionName(setup.kind)));
            }
            setup.values[i] = *rule->defaultValue;
            continue;
        }
        const py::handle value = parameters[name.c_str()];
        if (!py::isinstance<py::float_>(value) && !py::isinstance<py::int_>(value)) {
            throw py::type_error(name + ": a number is needed");
        }
        const double x = value.cast<double>();
        if (!std::isfinite(x)) {
            throw py::value_error(name + ": '" + py::repr(value).cast<std::string>() +
                                  "' is not a finite number");
        }
        setup.values[i] = x;
        setup.given[i] = true;
    }
    setup.generator = held.generator;
    setup.generator.restart();
    return setup;
}

std::vector<double> reserved(std::uint64_t count) {
    std::vector<double> values;
    const std::string refused = reserveValues(values, count, tightestRoom(memoryRooms()));
    if (!refused.empty()) {
        throw std::length_error("count " + std::to_string(count) + " " + refused);
    }
    return values;
}

py::array_t<double> sample(const std::string& distribution, const py::object& count,
                           const py::dict& parameters, const Generator& held,
                           const py::object& progress) {
    SamplingSetup setup = samplingSetup(distribution, count, parameters, held, false);
    if (const std::string unsound = checkSamplingSetup(setup); !unsound.empty()) {
        throw py::value_error(unsound);
    }
    // Straight into the array's memory: the samples are never copied.
    py::array_t<double> out(static_cast<py::ssize_t>(setup.count));
    double* data = out.mutable_data();
    const u64 drawn = runReleased(
        [&](const RunControl& control) {
            const ReportMute mute;
            constexpr u64 kBlock = 65536;
            u64 done = 0;
            while (done < setup.count && !control.stopRequested()) {
                const u64 n = std::min(kBlock, setup.count - done);
                for (u64 i = 0; i < n; ++i) {
                    data[done + i] = setup.draw();
                }
                done += n;
                control.advance(static_cast<std::int64_t>(n));
            }
            return done;
        },
        static_cast<std::int64_t>(setup.count), progress);
    (void)drawn;
    return out;
}

struct FitArguments {
    std::string distribution;
    py::object count;
    py::dict parameters;
    py::object bins, bootstrap, bootstrapSeed, alpha, threads;
    bool estimate = false;
    bool estimateBounds = false;
};

std::string fit(const py::object& samples, const FitArguments& g, const Generator& held,
                const py::object& progress) {
    const bool fromArray = !samples.is_none();
    if (fromArray && !g.count.is_none()) {
        throw py::value_error("count draws samples; it does not go with samples given");
    }
    const bool estimating = g.estimate || g.estimateBounds;
    SamplingSetup setup = samplingSetup(g.distribution, g.count, g.parameters, held, estimating);
    FitRequest request;
    request.kind = setup.kind;
    request.parameters = setup.orderedValues();
    const std::vector<SamplingParameter> order = kindParameters(setup.kind);
    for (std::size_t i = 0; i < order.size(); ++i) {
        request.given[i] = setup.given[static_cast<std::size_t>(order[i])];
    }
    request.estimation = !estimating        ? Estimation::None
                         : g.estimateBounds ? Estimation::FreeAndBounds
                                            : Estimation::Free;
    if (!g.bins.is_none()) {
        request.bins = static_cast<int>(countFrom(g.bins, "bins", 2, 1000000));
    }
    if (!g.alpha.is_none()) {
        if (!py::isinstance<py::float_>(g.alpha) && !py::isinstance<py::int_>(g.alpha)) {
            throw py::type_error("alpha: a number is needed");
        }
        const double alpha = g.alpha.cast<double>();
        if (!(alpha > 0 && alpha < 1)) {
            throw py::value_error("alpha: '" + py::repr(g.alpha).cast<std::string>() +
                                  "' is not a level between 0 and 1");
        }
        request.alpha = alpha;
    }
    if (!g.bootstrap.is_none()) {
        request.resamples = countFrom(g.bootstrap, "bootstrap", 0, 100000000);
    }
    if (!g.bootstrapSeed.is_none()) {
        request.seed =
            countFrom(g.bootstrapSeed, "bootstrap_seed", 0, std::numeric_limits<u64>::max());
    }
    if (!g.threads.is_none()) {
        request.threads = static_cast<unsigned>(countFrom(g.threads, "threads", 1, 1024));
    }
    request.largestTail = largestTail(setup.generator);
    const ParameterChoice choice = parameterChoice(request);
    const bool anyEstimated =
        std::any_of(choice.begin(), choice.begin() + parameterCount(request.kind),
                    [](const std::optional<double>& c) { return !c; });
    if (const std::string unsound = checkSamplingSetup(setup); !anyEstimated && !unsound.empty()) {
        throw py::value_error(unsound);
    }
    FitOrigin origin;
    std::vector<double> values;
    if (fromArray) {
        const auto array =
            py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(samples);
        if (!array || array.ndim() != 1) {
            throw py::value_error("samples: a one-dimensional array of numbers is needed");
        }
        if (array.size() == 0) {
            throw py::value_error("samples: the array holds no values: nothing to test");
        }
        values = reserved(static_cast<u64>(array.size()));
        values.assign(array.data(), array.data() + array.size());
        origin.input = "(array)";
        origin.inputLabel = "an array of " + std::to_string(array.size()) + " values";
        origin.format = InputFormat::Double;
        // Where the extremes lie: their index in the array.
        const auto least = std::min_element(values.begin(), values.end());
        const auto greatest = std::max_element(values.begin(), values.end());
        origin.least = PlacedValue{*least, static_cast<u64>(least - values.begin()) + 1};
        origin.greatest = PlacedValue{*greatest, static_cast<u64>(greatest - values.begin()) + 1};
        origin.byLine = false;
    } else {
        if (setup.count == 0) {
            throw py::value_error("count 0 draws no samples: nothing to test");
        }
        values = reserved(setup.count);
        runReleased(
            [&](const RunControl& control) {
                const ReportMute mute;
                return drawSamples(setup, values, control);
            },
            static_cast<std::int64_t>(setup.count), progress);
    }
    origin.generator = setup.generator;
    origin.generator.restart();
    const std::int64_t work = fitWork(request, values.size());
    const FitReport report = runReleased(
        [&](const RunControl& control) { return fitSamples(request, std::move(values), control); },
        work, progress);
    if (!report.failure.empty()) {
        throw py::value_error(report.failure);
    }
    return documentOf(fitJson(report, origin));
}

// ---- battery ----

// Words of a Python callable, or of an array, as unit values for the battery: each uint32
// word w is w / 2^32, each uint64 value two words, its low half first. What a block gives
// beyond a request is kept for the next.
// The 32-bit words of a 1-d array of uint32 or uint64 (each 64-bit value its low word
// first), whatever its strides.
std::vector<std::uint32_t> wordsOfUnsigned(const py::array& array) {
    const py::array contiguous = py::array::ensure(array, py::array::c_style);
    const auto n = static_cast<std::size_t>(contiguous.size());
    std::vector<std::uint32_t> words;
    if (array.dtype().itemsize() == 4) {
        const auto* data = static_cast<const std::uint32_t*>(contiguous.data());
        words.assign(data, data + n);
    } else {
        const auto* data = static_cast<const std::uint64_t*>(contiguous.data());
        words.resize(2 * n);
        for (std::size_t i = 0; i < n; ++i) {
            words[2 * i] = static_cast<std::uint32_t>(data[i]);
            words[2 * i + 1] = static_cast<std::uint32_t>(data[i] >> 32);
        }
    }
    return words;
}

class WordFeed {
  public:
    // At least this many words a call, so that the call's cost is spread thin.
    static constexpr std::size_t kLeastAsk = std::size_t{1} << 16;

    explicit WordFeed(py::object callable) : callable(std::move(callable)) {}

    std::size_t fill(std::span<double> units) {
        std::size_t given = 0;
        while (given < units.size()) {
            if (at == words.size() && !refill(std::max(kLeastAsk, units.size() - given))) {
                break;
            }
            const std::size_t n = std::min(units.size() - given, words.size() - at);
            for (std::size_t i = 0; i < n; ++i) {
                units[given + i] = static_cast<double>(words[at + i]) * 0x1p-32;
            }
            given += n;
            at += n;
        }
        return given;
    }

  private:
    bool refill(std::size_t count) {
        const py::gil_scoped_acquire gil;
        words.clear();
        at = 0;
        if (ended) {
            return false;
        }
        const py::object block = callable(count);
        const py::array array = py::array::ensure(block);
        if (!array) {
            throw py::type_error("the source's block is not an array of unsigned integers");
        }
        const py::dtype type = array.dtype();
        const char kind = type.kind();
        if (array.ndim() > 1 || kind != 'u' || (type.itemsize() != 4 && type.itemsize() != 8)) {
            throw py::type_error(
                "the source's block must be a 1-d array of uint32 or uint64, not " + textOf(type));
        }
        if (array.size() == 0) {
            ended = true;
            return false;
        }
        words = wordsOfUnsigned(array);
        return true;
    }

    py::object callable;
    std::vector<std::uint32_t> words;
    std::size_t at = 0;
    bool ended = false;
};

// Words already in memory: the array's, read without the GIL.
class ArrayFeed {
  public:
    explicit ArrayFeed(std::vector<std::uint32_t> words) : words(std::move(words)) {}

    std::size_t fill(std::span<double> units) {
        const std::size_t n = std::min(units.size(), words.size() - at);
        for (std::size_t i = 0; i < n; ++i) {
            units[i] = static_cast<double>(words[at + i]) * 0x1p-32;
        }
        at += n;
        return n;
    }

  private:
    std::vector<std::uint32_t> words;
    std::size_t at = 0;
};

std::vector<std::uint32_t> wordsOfArray(const py::array& array) {
    const py::dtype type = array.dtype();
    if (array.ndim() != 1 || type.kind() != 'u' || (type.itemsize() != 4 && type.itemsize() != 8)) {
        throw py::type_error("source: a 1-d array of uint32 or uint64 words is needed, not " +
                             textOf(type));
    }
    return wordsOfUnsigned(array);
}

std::string battery(const py::object& source, const py::object& level,
                    const std::optional<std::vector<std::string>>& tests,
                    const py::object& maxValues, const py::object& threads,
                    const py::object& progress) {
    BatteryRequest request;
    if (!level.is_none()) {
        const std::string name = textOf(level);
        const Level* found = levelNamed(name);
        if (found == nullptr) {
            throw py::value_error("level: '" + name + "' is not one of small, medium, large");
        }
        request.maxValues = found->values;
    }
    if (!maxValues.is_none()) {
        const u64 count = countFrom(maxValues, "max_values", 0, std::numeric_limits<u64>::max());
        if (count < kFirstStep) {
            throw py::value_error("max_values: the first step takes " + std::to_string(kFirstStep) +
                                  " values");
        }
        request.maxValues = count;
    }
    for (const std::string& name : tests.value_or(std::vector<std::string>{})) {
        const TestKind* kind = testKindNamed(name);
        if (kind == nullptr) {
            throw py::value_error("tests: '" + name + "' is not a test (see pellucine.TESTS)");
        }
        if (std::find(request.tests.begin(), request.tests.end(), kind) == request.tests.end()) {
            request.tests.push_back(kind);
        }
    }
    if (!threads.is_none()) {
        request.threads = static_cast<unsigned>(countFrom(threads, "threads", 1, 256));
    }
    BatterySource batterySource;
    if (py::isinstance<Generator>(source)) {
        AnyGenerator generator = source.cast<const Generator&>().generator;
        generator.restart();
        // The theory factors M, which a wide modulus makes long: off the GIL too.
        batterySource = runReleased(
            [&](const RunControl&) { return generatorBatterySource(generator); }, 0, py::none());
    } else if (py::isinstance<py::array>(source)) {
        auto feed = std::make_shared<ArrayFeed>(wordsOfArray(source.cast<py::array>()));
        batterySource = callableBatterySource(
            [feed](std::span<double> units) { return feed->fill(units); }, 32, "the array");
    } else if (PyCallable_Check(source.ptr()) != 0) {
        auto feed = std::make_shared<WordFeed>(source);
        batterySource = callableBatterySource(
            [feed](std::span<double> units) { return feed->fill(units); }, 32, "the callable");
    } else {
        throw py::type_error(
            "source: a Generator, an array of uint32 words or a callable returning them is needed");
    }
    const BatteryRun run = runReleased(
        [&](const RunControl& control) { return runBattery(request, batterySource, control); },
        static_cast<std::int64_t>(request.maxValues), progress);
    {
        // The callable's feed holds Python objects: let go of them with the GIL held.
        BatterySource released = std::move(batterySource);
    }
    if (const std::string refusal = batteryRefusal(run); !refusal.empty()) {
        throw py::value_error(refusal);
    }
    return documentOf(batteryJson(run));
}

// ---- the generator's own values ----

IntegerLcg& integerOf(Generator& held, const char* what) {
    IntegerLcg* lcg = held.generator.integer();
    if (lcg == nullptr) {
        throw py::value_error(std::string(what) + " take the integer arithmetic");
    }
    return *lcg;
}

py::array_t<double> units(Generator& held, const py::object& count) {
    const u64 n =
        countFrom(count, "n", 0, static_cast<u64>(std::numeric_limits<py::ssize_t>::max()) / 8);
    py::array_t<double> out(static_cast<py::ssize_t>(n));
    double* data = out.mutable_data();
    // A copy runs without the GIL, so that another thread's call on the same object is safe.
    AnyGenerator generator = held.generator;
    {
        py::gil_scoped_release release;
        if (IntegerLcg* lcg = generator.integer()) {
            lcg->nextUniforms(data, n);
        } else {
            for (u64 i = 0; i < n; ++i) {
                data[i] = generator.nextUniform();
            }
        }
    }
    held.generator = generator;
    return out;
}

py::array bits(Generator& held, const py::object& count, int k) {
    if (k < 1 || k > 64) {
        throw py::value_error("k: '" + std::to_string(k) + "' is not a whole number from 1 to 64");
    }
    const u64 n =
        countFrom(count, "n", 0, static_cast<u64>(std::numeric_limits<py::ssize_t>::max()) / 8);
    IntegerLcg lcg = integerOf(held, "exact bits");
    py::array out = k <= 32 ? py::array(py::array_t<std::uint32_t>(static_cast<py::ssize_t>(n)))
                            : py::array(py::array_t<std::uint64_t>(static_cast<py::ssize_t>(n)));
    void* data = out.mutable_data();
    {
        py::gil_scoped_release release;
        if (k > 32) {
            lcg.nextTopBits(static_cast<std::uint64_t*>(data), n, k);
        } else {
            constexpr std::size_t kBlock = 4096;
            std::uint64_t tops[kBlock];
            auto* words = static_cast<std::uint32_t*>(data);
            for (u64 done = 0; done < n;) {
                const std::size_t m = static_cast<std::size_t>(std::min<u64>(kBlock, n - done));
                lcg.nextTopBits(tops, m, k);
                for (std::size_t i = 0; i < m; ++i) {
                    words[done + i] = static_cast<std::uint32_t>(tops[i]);
                }
                done += m;
            }
        }
    }
    *held.generator.integer() = lcg;
    return out;
}

py::object constantOf(const Generator& held, int i) {
    if (const IntegerLcg* lcg = held.generator.integer()) {
        const WideInt values[] = {toWide(lcg->seed()), lcg->modulus(), toWide(lcg->multiplier()),
                                  toWide(lcg->increment())};
        return wideToPython(values[i]);
    }
    return py::float_(held.generator.dialogValues()[static_cast<std::size_t>(i)]);
}

}  // namespace

PYBIND11_MODULE(_core, module) {
    module.doc() = "The compiled core of pellucine; use the names of the package itself.";
    module.attr("__version__") = pellucineVersion();
    module.attr("kDefaultRandomSeed") = kDefaultRandomSeed;

    std::vector<std::string> testNames;
    for (const TestKind& kind : testKinds()) {
        testNames.emplace_back(kind.name);
    }
    module.attr("TESTS") = py::tuple(py::cast(testNames));

    py::class_<Generator>(module, "Generator",
                          R"(A linear congruential generator Z <- (A*Z + C) mod M from Zo.

Generator(m=2**31 - 1, a=48271, c=0, zo=1, arithmetic=None)

The constants are Python ints of any size up to 2**128 or texts in the tool's
integer forms ("2^31-1", "65430*2^31+1", "0x7fffffff", "1e9"); A, C and Zo are
taken mod M (see .notes). arithmetic is "integer" (exact), "dialog" (the dialog's
doubles, which take fractions and negative values) or None: integer where all four
are whole and non-negative, else the dialog's. Raises ValueError for a constant
the tool refuses and OverflowError for one above 2**128, with the tool's words.)")
        .def(py::init(&makeGenerator), py::arg("m") = py::none(), py::arg("a") = py::none(),
             py::arg("c") = py::none(), py::arg("zo") = py::none(),
             py::arg("arithmetic") = py::none())
        .def_property_readonly(
            "m", [](const Generator& g) { return constantOf(g, 1); }, "The modulus M.")
        .def_property_readonly(
            "a", [](const Generator& g) { return constantOf(g, 2); },
            "The multiplier A (reduced mod M in the integer arithmetic).")
        .def_property_readonly(
            "c", [](const Generator& g) { return constantOf(g, 3); },
            "The increment C (reduced mod M in the integer arithmetic).")
        .def_property_readonly(
            "zo", [](const Generator& g) { return constantOf(g, 0); },
            "The seed Zo (reduced mod M in the integer arithmetic).")
        .def_property_readonly(
            "arithmetic",
            [](const Generator& g) {
                return std::string(arithmeticName(g.generator.arithmetic()));
            },
            "'integer' or 'dialog'.")
        .def_property_readonly(
            "notes", [](const Generator& g) { return g.notes; },
            "What the constants told: each one taken mod M, as the tool's notes say it.")
        .def_property(
            "state",
            [](const Generator& g) -> py::object {
                if (const IntegerLcg* lcg = g.generator.integer()) {
                    return wideToPython(toWide(lcg->state()));
                }
                return py::float_(g.generator.dialog()->state());
            },
            [](Generator& g, const py::object& value) {
                integerOf(g, "setting the state must").setState(wideFrom(value, "state"));
            },
            "The current state Z: an int (settable, taken mod M) in the integer arithmetic,\n"
            "the dialog's double otherwise.")
        .def("units", &units, py::arg("n"),
             "The next n unit values in [0, 1) as a float64 array, the values of the tool's\n"
             "`stream --format double`; filled in C++, the GIL released, the state advanced.")
        .def("bits", &bits, py::arg("n"), py::arg("k") = 32,
             "The top k bits (1 to 64) of each of the next n exact states: floor(Z * 2**k / M),\n"
             "as uint32 for k <= 32, else uint64; with k = 32 the words of the tool's\n"
             "`stream --format u32 --bits 32`. Needs the integer arithmetic (ValueError).")
        .def(
            "jump",
            [](Generator& g, const py::object& n) {
                const WideInt steps = wideFrom(n, "n");
                if (IntegerLcg* lcg = g.generator.integer()) {
                    lcg->skip(steps);
                    return;
                }
                if (steps > UINT64_MAX || !g.generator.skip(static_cast<u64>(steps))) {
                    throw py::value_error(
                        "the dialog's arithmetic jumps only where its doubles are exact");
                }
            },
            py::arg("n"), "Advances n steps (any int up to 2**128) in O(log n), as n calls would.")
        .def(
            "restart", [](Generator& g) { g.generator.restart(); },
            "Starts the stream again at the seed Zo.")
        .def(
            "describe", [](const Generator& g) { return g.generator.describe(); },
            "'Zo 1, M 2147483647, A 48271, C 0', as the tool's reports name it.")
        .def("__repr__",
             [](const Generator& g) {
                 return "pellucine.Generator(" + g.generator.describe() + ", " +
                        arithmeticName(g.generator.arithmetic()) + " arithmetic)";
             })
        .def("__copy__", [](const Generator& g) { return Generator(g); })
        .def(
            "__deepcopy__", [](const Generator& g, const py::dict&) { return Generator(g); },
            py::arg("memo"));

    module.def("analyze", &analyze, py::arg("generator"), py::arg("dimensions"),
               py::arg("normalize"), py::arg("projections"));
    module.def(
        "search",
        [](py::object m, py::object c, bool multiplicative,
           std::optional<std::vector<int>> projections, py::object dimensions,
           std::string normalize, py::object best, py::object from, py::object to,
           py::object random, py::object randomSeed, py::object nearSqrt, py::object threads,
           py::object shard, py::object progress) {
            SearchArguments arguments{
                m,    c,       from,  to,         random,         randomSeed,  nearSqrt,
                best, threads, shard, dimensions, multiplicative, projections, normalize};
            return search(arguments, progress);
        },
        py::arg("m"), py::arg("c"), py::arg("multiplicative"), py::arg("projections"),
        py::arg("dimensions"), py::arg("normalize"), py::arg("best"), py::arg("from_"),
        py::arg("to"), py::arg("random"), py::arg("random_seed"), py::arg("near_sqrt"),
        py::arg("threads"), py::arg("shard"), py::arg("progress"));
    module.def("sample", &sample, py::arg("distribution"), py::arg("count"), py::arg("parameters"),
               py::arg("generator"), py::arg("progress"));
    module.def(
        "fit",
        [](py::object samples, std::string distribution, py::object count, py::dict parameters,
           const Generator& generator, py::object bins, bool estimate, bool estimateBounds,
           py::object bootstrap, py::object bootstrapSeed, py::object alpha, py::object threads,
           py::object progress) {
            FitArguments arguments;
            arguments.distribution = distribution;
            arguments.count = count;
            arguments.parameters = parameters;
            arguments.bins = bins;
            arguments.bootstrap = bootstrap;
            arguments.bootstrapSeed = bootstrapSeed;
            arguments.alpha = alpha;
            arguments.threads = threads;
            arguments.estimate = estimate;
            arguments.estimateBounds = estimateBounds;
            return fit(samples, arguments, generator, progress);
        },
        py::arg("samples"), py::arg("distribution"), py::arg("count"), py::arg("parameters"),
        py::arg("generator"), py::arg("bins"), py::arg("estimate"), py::arg("estimate_bounds"),
        py::arg("bootstrap"), py::arg("bootstrap_seed"), py::arg("alpha"), py::arg("threads"),
        py::arg("progress"));
    module.def("battery", &battery, py::arg("source"), py::arg("level"), py::arg("tests"),
               py::arg("max_values"), py::arg("threads"), py::arg("progress"));
}
