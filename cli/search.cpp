#include "cli/search.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/messages.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/projectionsreport.h"
#include "cli/strictnumber.h"
#include "output/interrupt.h"
#include "output/outputpath.h"
#include "theory/search.h"

namespace {

using u64 = std::uint64_t;
using Json = nlohmann::json;

constexpr const char* kUsage =
    "usage: pellucine-cli search --m M [--c C | --multiplicative] [--projections T1,...,Td]\n"
    "                            [--dimensions T] [--normalize best|laminated|rogers]\n"
    "                            [--best K] (--from A0 --to A1 | --random N\n"
    "                            [--random-seed S] | --near-sqrt W) [--threads N]\n"
    "                            [--shard I/N] [--json] [--quiet]\n"
    "       pellucine-cli search --merge FILE... [--json]\n"
    "\n"
    "The multipliers A of Z <- (A*Z + C) mod M with the best figure of merit: the least\n"
    "normalised spectral figure S over the projections of a criterion. Only multipliers that\n"
    "reach the best period for the kind are tried: the full period M with an increment,\n"
    "lambda(M) (A of the largest order) without one. A candidate is dropped as soon as one\n"
    "projection falls below the K-th best figure found so far; the K best are ranked by\n"
    "figure, then by A, whatever the number of threads or shards. Without an increment the\n"
    "figures describe the lattice of modulus M / gcd(M, A - 1) that a unit seed's points lie\n"
    "on (M/4 for A = 5 mod 8 and M = 2^e).\n"
    "\n"
    "  --m M            the modulus, 2 to 2^128 (forms as 2^64, 2^31-1, 0x7fffffff)\n"
    "  --c C            the increment: multipliers of full period\n"
    "  --multiplicative no increment: multipliers of order lambda(M) (the default)\n"
    "  --projections T1,...,Td\n"
    "                   the criterion M(T1,...,Td): S_t for t = 2 to T1, and for k = 2 to d\n"
    "                   every index set {1, i2, ..., ik} with 1 < i2 < ... < ik <= Tk, each\n"
    "                   once; T1 from 2 to 32 (24,64,16,12,10 gives 478 projections)\n"
    "  --dimensions T   without --projections: S_t for t = 2 to T, T from 2 to 32 (default 8)\n"
    "  --normalize N    best (default): Hermite's constants to t = 8 and at 24, the densest\n"
    "                   known lattices elsewhere (Conway and Sloane's table, 3rd edition);\n"
    "                   laminated: the laminated lattices above t = 8 (theirs too); rogers:\n"
    "                   Rogers' bound above t = 8, asymptotic form, as the published tables\n"
    "                   of good multipliers (theirs to 1e-5 from t = 18, 1e-3 below). Where\n"
    "                   no lattice is proven densest (above t = 8 but 24) S may exceed 1\n"
    "  --best K         how many to keep, 1 to 1000 (default 10)\n"
    "  --from A0 --to A1\n"
    "                   every A from A0 to A1, within 0 to M - 1\n"
    "  --random N       N multipliers drawn at random from 0 to M - 1\n"
    "  --random-seed S  the seed of the draw (default 20260401)\n"
    "  --near-sqrt W    the W multipliers nearest sqrt(M) that reach the period, for M a\n"
    "                   power of two: their products with a state are cheap; W up to 2^24\n"
    "  --threads N      worker threads, 1 to 1024 (default: every core)\n"
    "  --shard I/N      only the I-th of N disjoint parts of the candidates (default 1/1),\n"
    "                   a range's cut so that each holds an equal share of those reaching\n"
    "                   the period; write each with --json and combine them with --merge\n"
    "  --merge FILE...  combine the JSON lines of shards ('-' is standard input) into\n"
    "                   exactly the result of one run; shards of different searches are\n"
    "                   refused, missing or interrupted ones named; a shard is refused,\n"
    "                   with its file and line, where its lines do not match its counts,\n"
    "                   an A is not its candidate or a figure not what A gives again\n"
    "  --json           one JSON line for the search, then one for each multiplier kept\n"
    "  --quiet          no progress bar\n"
    "\n"
    "Exit codes: 0 done; 1 a search that cannot run, shards that cannot be merged or are\n"
    "missing or interrupted, or an unreadable file; 2 a usage error; 130 interrupted (the\n"
    "best found so far is written, and how far the search got).\n";

constexpr OptionSpec kSpecs[] = {
    {"m", true},           {"c", true},           {"multiplicative", false},
    {"projections", true}, {"dimensions", true},  {"normalize", true},
    {"best", true},        {"from", true},        {"to", true},
    {"random", true},      {"random-seed", true}, {"near-sqrt", true},
    {"threads", true},     {"shard", true},       {"json", false},
    {"quiet", false},
};
enum Option : std::size_t {
    kM,
    kC,
    kMultiplicative,
    kProjections,
    kDimensions,
    kNormalize,
    kBest,
    kFrom,
    kTo,
    kRandom,
    kRandomSeed,
    kNearSqrt,
    kThreads,
    kShard,
    kJson,
    kQuiet,
};

// Each kept multiplier holds its whole table: a thousand of 478 projections take some 70 MB.
constexpr u64 kBestMost = 1000;
constexpr u64 kThreadsMost = kSearchThreadsMost;
constexpr int kDefaultDimensions = 8;

struct SourceName {
    CandidateSource source;
    std::string_view name;
};
constexpr SourceName kSourceNames[] = {{CandidateSource::Range, "range"},
                                       {CandidateSource::Random, "random"},
                                       {CandidateSource::NearSqrt, "nearSqrt"}};

std::string_view sourceName(CandidateSource source) {
    for (const SourceName& entry : kSourceNames) {
        if (entry.source == source) {
            return entry.name;
        }
    }
    return "";
}

std::string real(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string int128(Int128 value) {
    const UInt128 magnitude =
        value < 0 ? 0 - static_cast<UInt128>(value) : static_cast<UInt128>(value);
    std::string text = value < 0 ? "-" : "";
    return text.append(toDecimal(magnitude));
}

std::string quoted(std::string_view text) {
    return Json(std::string(text)).dump();
}

std::string intList(const std::vector<int>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        text.append(i == 0 ? "" : ",").append(std::to_string(values[i]));
    }
    return text + "]";
}

// The search line: every parameter, the shard and how far it got. Written by hand, so that
// integers beyond 64 bits stay exact literals.
std::string searchLine(const SearchParameters& p, const SearchResult& r) {
    std::string line = "{\"search\":{\"m\":" + toDecimal(p.m);
    line += ",\"c\":" + (p.c ? toDecimal(*p.c) : std::string("null"));
    line += ",\"projections\":" + intList(p.bounds);
    line += ",\"normalization\":" + quoted(normalizationName(p.normalization));
    line += ",\"normalizationSource\":" + quoted(normalizationSource(p.normalization));
    line += ",\"best\":" + std::to_string(p.best);
    line += ",\"candidates\":{\"kind\":" + quoted(sourceName(p.source));
    switch (p.source) {
        case CandidateSource::Range:
            line += ",\"from\":" + toDecimal(p.from) + ",\"to\":" + toDecimal(p.to);
            break;
        case CandidateSource::Random:
            line += ",\"count\":" + std::to_string(p.count) + ",\"seed\":" + std::to_string(p.seed);
            break;
        case CandidateSource::NearSqrt:
            line += ",\"count\":" + std::to_string(p.count);
            break;
    }
    line +=
        "},\"shard\":[" + std::to_string(p.shardIndex) + "," + std::to_string(p.shardCount) + "]}";
    line += ",\"candidates\":" + toDecimal(r.candidates);
    line += ",\"examined\":" + toDecimal(r.examined);
    line += ",\"reachingPeriod\":" + toDecimal(r.reachingPeriod);
    line += std::string(",\"complete\":") + (r.complete ? "true" : "false") + "}";
    return line;
}

std::string entryLine(const MeritCriterion& criterion, std::size_t rank, const SearchEntry& e) {
    const MeritReport& report = e.report;
    std::string line = "{\"rank\":" + std::to_string(rank) + ",\"a\":" + toDecimal(e.a);
    line += ",\"latticeModulus\":" + toDecimal(e.latticeModulus);
    line += ",\"figure\":" + real(report.figure);
    line += ",\"worst\":{\"projection\":" + intList(criterion.projections()[report.worst]) +
            ",\"figure\":" + real(report.figures[report.worst].figure) + "}";
    line += ",\"projections\":[";
    for (std::size_t i = 0; i < report.figures.size(); ++i) {
        const ProjectionFigure& figure = report.figures[i];
        line += i == 0 ? "{" : ",{";
        line += "\"set\":" + intList(criterion.projections()[figure.projection]);
        line += ",\"nuSquared\":" + toDecimal(figure.nuSquared);
        line += ",\"vector\":[";
        for (std::size_t j = 0; j < figure.vector.size(); ++j) {
            line.append(j == 0 ? "" : ",").append(int128(figure.vector[j]));
        }
        line += "],\"figure\":" + real(figure.figure) + "}";
    }
    return line + "]}";
}

void printText(std::ostream& out, const SearchParameters& p, const SearchResult& r,
               const MeritCriterion& criterion) {
    out << "Search: M = " << toDecimal(p.m) << ", "
        << (p.c ? "C = " + toDecimal(*p.c) + ", multipliers of full period"
                : std::string("no increment, multipliers of the largest order lambda(M)"))
        << "\n";
    out << "Criterion: M(" << criterion.name() << "), " << criterion.projections().size()
        << (criterion.projections().size() == 1 ? " projection" : " projections")
        << ", normalised by " << normalizationName(p.normalization) << " ("
        << normalizationSource(p.normalization) << ")\n";
    out << "Candidates: " << toDecimal(r.candidates);
    switch (p.source) {
        case CandidateSource::Range:
            out << " from " << toDecimal(p.from) << " to " << toDecimal(p.to);
            break;
        case CandidateSource::Random:
            out << " at random, seed " << p.seed;
            break;
        case CandidateSource::NearSqrt:
            out << " nearest sqrt(M)";
            break;
    }
    if (p.shardCount > 1) {
        out << " (shard " << p.shardIndex << " of " << p.shardCount << ")";
    }
    out << "; " << toDecimal(r.reachingPeriod) << " of the " << toDecimal(r.examined)
        << " examined reach the best period\n";
    if (r.best.empty()) {
        out << "No multiplier reaches the best period among the candidates.\n";
    }
    for (std::size_t i = 0; i < r.best.size(); ++i) {
        const SearchEntry& entry = r.best[i];
        const MeritReport& report = entry.report;
        out << "\n#" << i + 1 << "  A = " << toDecimal(entry.a) << "  figure "
            << real(report.figure) << "  worst projection "
            << indexSetName(criterion.projections()[report.worst]);
        if (entry.latticeModulus != p.m) {
            out << "  (the points' lattice has modulus " << toDecimal(entry.latticeModulus) << ")";
        }
        out << "\n";
        for (const ProjectionFigure& figure : report.figures) {
            out << "    " << indexSetName(criterion.projections()[figure.projection]) << "  nu^2 "
                << toDecimal(figure.nuSquared) << "  S " << real(figure.figure) << "\n";
        }
    }
}

void printResult(std::ostream& out, const SearchParameters& p, const SearchResult& r, bool json) {
    const MeritCriterion criterion(p.bounds);
    if (!json) {
        printText(out, p, r, criterion);
        return;
    }
    out << searchLine(p, r) << "\n";
    for (std::size_t i = 0; i < r.best.size(); ++i) {
        out << entryLine(criterion, i + 1, r.best[i]) << "\n";
    }
}

// Reads a JSON line keeping integers beyond 64 bits: the parser hands those over as floats
// with their text, which is kept as a string of digits.
class ExactSax : public nlohmann::detail::json_sax_dom_parser<Json> {
  public:
    explicit ExactSax(Json& root) : json_sax_dom_parser(root, false) {}
    bool number_float(double value, const std::string& text) {
        const std::size_t digits = text.starts_with('-') ? 1 : 0;
        if (text.size() > digits &&
            text.find_first_not_of("0123456789", digits) == std::string::npos) {
            return json_sax_dom_parser::string(const_cast<std::string&>(text));
        }
        return json_sax_dom_parser::number_float(value, text);
    }
};

std::optional<Json> parseLine(const std::string& line) {
    Json root;
    ExactSax sax(root);
    if (!Json::sax_parse(line, &sax) || root.is_discarded()) {
        return std::nullopt;
    }
    return root;
}

WideInt wideOf(const Json& value) {
    if (value.is_string()) {
        // Up to 77 digits: below 2^256, where the integers would wrap.
        const std::string text = value.get<std::string>();
        if (text.empty() || text.size() > 77 ||
            text.find_first_not_of("0123456789") != std::string::npos) {
            throw std::invalid_argument("not a whole number within 2^256");
        }
        return WideInt(text);
    }
    if (value.is_number_unsigned()) {
        return value.get<u64>();
    }
    throw std::invalid_argument("not a whole number");
}

// A vector entry, below 2^126 in magnitude.
Int128 int128Of(const Json& value) {
    if (value.is_number_unsigned()) {
        return value.get<u64>();
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (!value.is_string()) {
        throw std::invalid_argument("not a whole number");
    }
    const std::string text = value.get<std::string>();
    const bool negative = text.starts_with('-');
    const WideInt magnitude(text.substr(negative ? 1 : 0));
    if (magnitude >= (WideInt(1) << 126)) {
        throw std::invalid_argument("a vector entry beyond 2^126");
    }
    const auto entry = static_cast<Int128>(toUInt128(magnitude));
    return negative ? -entry : entry;
}

// A multiplier's line: A, the lattice's modulus and the table of every projection.
SearchEntry readEntry(const Json& json, const MeritCriterion& criterion) {
    SearchEntry entry;
    entry.a = wideOf(json.at("a"));
    entry.latticeModulus = wideOf(json.at("latticeModulus"));
    entry.report.complete = true;
    const Json& figures = json.at("projections");
    if (figures.size() != criterion.projections().size()) {
        throw std::invalid_argument("a multiplier without its full table");
    }
    for (std::size_t i = 0; i < figures.size(); ++i) {
        const Json& f = figures[i];
        if (f.at("set").get<IndexSet>() != criterion.projections()[i]) {
            throw std::invalid_argument("a table out of the criterion's order");
        }
        ProjectionFigure figure;
        figure.projection = i;
        figure.nuSquared = wideOf(f.at("nuSquared"));
        for (const Json& x : f.at("vector")) {
            figure.vector.push_back(int128Of(x));
        }
        figure.figure = f.at("figure").get<double>();
        entry.report.figures.push_back(std::move(figure));
    }
    entry.report.figure = json.at("figure").get<double>();
    entry.report.worst = 0;
    for (const ProjectionFigure& figure : entry.report.figures) {
        if (figure.figure < entry.report.figures[entry.report.worst].figure) {
            entry.report.worst = figure.projection;
        }
    }
    return entry;
}

// A shard's output, read back, and the lines its parts came from.
struct ShardFile {
    ShardOutcome shard;
    std::size_t searchLine = 0;
    std::vector<std::size_t> entryLines;  // of each multiplier
};

std::string onLine(std::size_t line, std::string_view what) {
    return "line " + std::to_string(line) + ": " + std::string(what);
}

// Reads a shard's output: its parameters, its counts and its multipliers; throws
// std::invalid_argument naming the line that cannot be read.
ShardFile readShard(std::istream& in) {
    ShardFile file;
    ShardOutcome& shard = file.shard;
    std::string line;
    bool header = false;
    std::vector<std::pair<Json, std::size_t>> entries;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (line.empty()) {
            continue;
        }
        const std::optional<Json> json = parseLine(line);
        if (!json || !json->is_object()) {
            throw std::invalid_argument(onLine(number, "not a JSON object"));
        }
        if (!json->contains("search")) {
            entries.emplace_back(*json, number);
            continue;
        }
        if (header) {
            throw std::invalid_argument(onLine(number, "a second search line"));
        }
        header = true;
        file.searchLine = number;
        try {
            const Json& s = json->at("search");
            SearchParameters& p = shard.parameters;
            p.m = wideOf(s.at("m"));
            if (!s.at("c").is_null()) {
                p.c = wideOf(s.at("c"));
            }
            p.bounds = s.at("projections").get<std::vector<int>>();
            const auto normalization = normalizationNamed(s.at("normalization").get<std::string>());
            if (!normalization) {
                throw std::invalid_argument("an unknown normalization");
            }
            p.normalization = *normalization;
            p.best = s.at("best").get<u64>();
            const Json& candidates = s.at("candidates");
            const std::string kind = candidates.at("kind").get<std::string>();
            bool known = false;
            for (const SourceName& entry : kSourceNames) {
                if (entry.name == kind) {
                    p.source = entry.source;
                    known = true;
                }
            }
            if (!known) {
                throw std::invalid_argument("an unknown kind of candidates");
            }
            if (p.source == CandidateSource::Range) {
                p.from = wideOf(candidates.at("from"));
                p.to = wideOf(candidates.at("to"));
            } else {
                p.count = candidates.at("count").get<u64>();
                if (p.source == CandidateSource::Random) {
                    p.seed = candidates.at("seed").get<u64>();
                }
            }
            const std::vector<u64> place = s.at("shard").get<std::vector<u64>>();
            if (place.size() != 2) {
                throw std::invalid_argument("a shard that is not [I, N]");
            }
            p.shardIndex = place[0];
            p.shardCount = place[1];
            if (const std::optional<std::string> problem = searchParametersProblem(p)) {
                throw std::invalid_argument(*problem);
            }
            shard.result.candidates = wideOf(json->at("candidates"));
            shard.result.examined = wideOf(json->at("examined"));
            shard.result.reachingPeriod = wideOf(json->at("reachingPeriod"));
            shard.result.complete = json->at("complete").get<bool>();
        } catch (const std::exception& error) {
            throw std::invalid_argument(onLine(number, error.what()));
        }
    }
    if (!header) {
        throw std::invalid_argument("no search line");
    }
    const MeritCriterion criterion(shard.parameters.bounds);
    for (const auto& [json, number] : entries) {
        try {
            if (json.at("rank").get<u64>() != shard.result.best.size() + 1) {
                throw std::invalid_argument("a rank out of order");
            }
            shard.result.best.push_back(readEntry(json, criterion));
        } catch (const std::exception& error) {
            throw std::invalid_argument(onLine(number, error.what()));
        }
        file.entryLines.push_back(number);
    }
    return file;
}

std::string numberList(const std::vector<u64>& values) {
    std::string text;
    for (u64 value : values) {
        text.append(text.empty() ? "" : ", ").append(std::to_string(value));
    }
    return text;
}

// The first fault of the shards, named by file and line, or nullopt. Each is checked
// against what its parameters give: the cuts of a range are counted once for all.
std::optional<std::string> shardsFault(const std::vector<ShardFile>& read,
                                       const std::vector<std::string>& files) {
    const SearchParameters& reference = read.front().shard.parameters;
    const PeriodFilter filter(reference);
    std::optional<RangeCuts> cuts;
    if (reference.source == CandidateSource::Range && reference.shardCount > 1) {
        cuts.emplace(reference, filter);
    }
    for (std::size_t i = 0; i < read.size(); ++i) {
        const ShardFile& file = read[i];
        const SearchParameters& p = file.shard.parameters;
        const ShardPlan plan = cuts ? planShard(p, *cuts) : planShard(p, filter);
        if (const std::optional<ShardFault> fault = shardFault(file.shard, filter, plan)) {
            const std::size_t line =
                fault->entry ? file.entryLines[*fault->entry] : file.searchLine;
            return "'" + shown(files[i]) + "', " + onLine(line, shown(fault->what));
        }
    }
    return std::nullopt;
}

int mergeCommand(const std::vector<std::string>& files, bool json, std::ostream& out,
                 std::ostream& err) {
    std::vector<ShardFile> read;
    std::vector<ShardOutcome> shards;
    for (const std::string& name : files) {
        std::ifstream file;
        std::istream* in = &std::cin;
        if (name != "-") {
            file.open(name);
            if (!file) {
                return failure(err, "cannot read '" + shown(name) + "'");
            }
            in = &file;
        }
        try {
            read.push_back(readShard(*in));
        } catch (const std::exception& error) {
            return failure(
                err, "'" + shown(name) + "' is not a shard of a search: " + shown(error.what()));
        }
        shards.push_back(read.back().shard);
    }
    const MergeOutcome merged = mergeShards(shards);
    if (merged.problem) {
        return failure(err, "cannot merge: " + *merged.problem);
    }
    if (const std::optional<std::string> fault = shardsFault(read, files)) {
        return failure(err, "cannot merge: " + *fault);
    }
    printResult(out, merged.parameters, merged.result, json);
    int code = kExitOk;
    if (!merged.missing.empty()) {
        err << "pellucine-cli: shards missing: " << numberList(merged.missing) << " of "
            << shards.front().parameters.shardCount << "\n";
        code = kExitFailure;
    }
    if (!merged.interrupted.empty()) {
        err << "pellucine-cli: shards interrupted: " << numberList(merged.interrupted) << "\n";
        code = kExitFailure;
    }
    return code;
}

struct Reading {
    std::string reason;
    bool failed() const { return !reason.empty(); }
};

std::optional<WideInt> readInteger(const std::optional<std::string>& text, std::string_view name,
                                   std::string& reason) {
    std::string why;
    std::optional<WideInt> value = readStrictInteger(*text, why);
    if (!value) {
        reason = "option '--" + std::string(name) + "': " + why;
    }
    return value;
}

std::optional<u64> readCount(const std::optional<std::string>& text, std::string_view name,
                             u64 least, u64 most, std::string& reason) {
    std::string why;
    std::optional<u64> value = readStrictCount(*text, most, why);
    if (value && *value < least) {
        why = "must be at least " + std::to_string(least);
        value.reset();
    }
    if (!value) {
        reason = "option '--" + std::string(name) + "': " + why;
    }
    return value;
}

std::optional<SearchParameters> readParameters(const ParsedOptions& parsed, std::string& reason) {
    const auto& v = parsed.values;
    SearchParameters p;
    if (!v[kM]) {
        reason = "option '--m' is needed";
        return std::nullopt;
    }
    const std::optional<WideInt> m = readInteger(v[kM], "m", reason);
    if (!m) {
        return std::nullopt;
    }
    if (*m < 2) {
        reason = "option '--m': must be from 2 to 2^128";
        return std::nullopt;
    }
    p.m = *m;
    if (v[kC] && v[kMultiplicative]) {
        reason = "options '--c' and '--multiplicative' exclude each other";
        return std::nullopt;
    }
    if (v[kC]) {
        const std::optional<WideInt> c = readInteger(v[kC], "c", reason);
        if (!c) {
            return std::nullopt;
        }
        p.c = *c;
    }
    if (v[kProjections] && v[kDimensions]) {
        reason = "option '--dimensions' is the first bound of '--projections': give one";
        return std::nullopt;
    }
    p.bounds = {kDefaultDimensions};
    if (v[kProjections]) {
        const std::optional<std::vector<int>> bounds =
            readProjectionBounds(*v[kProjections], reason);
        if (!bounds) {
            return std::nullopt;
        }
        p.bounds = *bounds;
    }
    if (v[kDimensions]) {
        const std::optional<u64> t =
            readCount(v[kDimensions], "dimensions", kSpectralLeast, kSpectralWideMost, reason);
        if (!t) {
            return std::nullopt;
        }
        p.bounds = {static_cast<int>(*t)};
    }
    if (v[kNormalize]) {
        const std::optional<Normalization> normalization = normalizationNamed(*v[kNormalize]);
        if (!normalization) {
            reason = "option '--normalize': '" + shown(*v[kNormalize]) +
                     "' is not one of best, laminated, rogers";
            return std::nullopt;
        }
        p.normalization = *normalization;
    }
    if (v[kBest]) {
        const std::optional<u64> k = readCount(v[kBest], "best", 1, kBestMost, reason);
        if (!k) {
            return std::nullopt;
        }
        p.best = *k;
    }
    const int sources =
        (v[kFrom] || v[kTo] ? 1 : 0) + (v[kRandom] ? 1 : 0) + (v[kNearSqrt] ? 1 : 0);
    if (sources != 1) {
        reason = sources == 0 ? "the candidates are needed: --from A0 --to A1, --random N or "
                                "--near-sqrt W"
                              : "give one kind of candidates: --from/--to, --random or --near-sqrt";
        return std::nullopt;
    }
    if (v[kRandomSeed] && !v[kRandom]) {
        reason = "option '--random-seed' goes with '--random'";
        return std::nullopt;
    }
    if (v[kFrom] || v[kTo]) {
        if (!v[kFrom] || !v[kTo]) {
            reason = "options '--from' and '--to' go together";
            return std::nullopt;
        }
        const std::optional<WideInt> from = readInteger(v[kFrom], "from", reason);
        const std::optional<WideInt> to = from ? readInteger(v[kTo], "to", reason) : std::nullopt;
        if (!to) {
            return std::nullopt;
        }
        p.source = CandidateSource::Range;
        p.from = *from;
        p.to = *to;
    } else if (v[kRandom]) {
        const std::optional<u64> n =
            readCount(v[kRandom], "random", 1, std::numeric_limits<u64>::max(), reason);
        if (!n) {
            return std::nullopt;
        }
        p.source = CandidateSource::Random;
        p.count = *n;
        p.seed = kDefaultRandomSeed;
        if (v[kRandomSeed]) {
            const std::optional<u64> seed = readCount(v[kRandomSeed], "random-seed", 0,
                                                      std::numeric_limits<u64>::max(), reason);
            if (!seed) {
                return std::nullopt;
            }
            p.seed = *seed;
        }
    } else {
        const std::optional<u64> w = readCount(v[kNearSqrt], "near-sqrt", 1, kNearSqrtMost, reason);
        if (!w) {
            return std::nullopt;
        }
        p.source = CandidateSource::NearSqrt;
        p.count = *w;
    }
    if (v[kShard]) {
        const std::string& text = *v[kShard];
        const std::size_t slash = text.find('/');
        std::string why;
        const std::optional<u64> i = slash == std::string::npos
                                         ? std::nullopt
                                         : readStrictCount(text.substr(0, slash), UINT64_MAX, why);
        const std::optional<u64> n =
            i ? readStrictCount(text.substr(slash + 1), UINT64_MAX, why) : std::nullopt;
        if (!n || *i < 1 || *i > *n) {
            reason = "option '--shard': '" + shown(text) + "' is not I/N with I from 1 to N";
            return std::nullopt;
        }
        p.shardIndex = *i;
        p.shardCount = *n;
    }
    return p;
}

}  // namespace

int searchCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err) {
    // The words after --merge that are not options are its files.
    std::vector<const char*> words;
    std::vector<std::string> files;
    bool merge = false;
    bool afterMerge = false;
    for (int i = 0; i < argc; ++i) {
        const std::string_view word = args[i];
        if (word == "--merge") {
            if (merge) {
                return usageError(err, "search", "option '--merge' given twice");
            }
            merge = afterMerge = true;
        } else if (afterMerge && (word == "-" || word.substr(0, 2) != "--")) {
            files.emplace_back(word);
        } else {
            words.push_back(args[i]);
        }
    }
    ParsedOptions parsed;
    std::string reason;
    if (!readOptions(static_cast<int>(words.size()), words.data(), kSpecs, parsed, reason)) {
        return usageError(err, "search", reason);
    }
    if (parsed.help) {
        out << kUsage;
        return kExitOk;
    }
    const bool json = parsed.values[kJson].has_value();
    if (merge) {
        for (std::size_t i = 0; i < std::size(kSpecs); ++i) {
            if (parsed.values[i] && i != kJson && i != kQuiet) {
                return usageError(err, "search",
                                  "option '--" + std::string(kSpecs[i].name) +
                                      "' does not go with '--merge': the shards say it");
            }
        }
        if (files.empty()) {
            return usageError(err, "search", "option '--merge' needs the shards' files");
        }
        if (const std::optional<std::string> clash =
                outputOverInput(namedFiles("--merge", files), {{"standard output", "-"}})) {
            return usageError(err, "search", shown(*clash));
        }
        return mergeCommand(files, json, out, err);
    }
    const std::optional<SearchParameters> parameters = readParameters(parsed, reason);
    if (!parameters) {
        return usageError(err, "search", reason);
    }
    if (const std::optional<std::string> problem = searchParametersProblem(*parameters)) {
        return failure(err, *problem);
    }
    SearchControl control;
    if (parsed.values[kThreads]) {
        const std::optional<u64> threads =
            readCount(parsed.values[kThreads], "threads", 1, kThreadsMost, reason);
        if (!threads) {
            return usageError(err, "search", reason);
        }
        control.threads = static_cast<unsigned>(*threads);
    }
    const PeriodFilter filter(*parameters);
    if (filter.hopeless()) {
        return failure(err, "C shares a factor with M: no multiplier gives the full period");
    }
    std::atomic<std::int64_t> done{0};
    control.progress = &done;
    control.stop = [] { return interruptRequested(); };
    const auto barFor = [&](const WideInt& total) {
        return !parsed.values[kQuiet] &&
               total <= static_cast<u64>(std::numeric_limits<std::int64_t>::max());
    };
    SearchResult result;
    {
        const InterruptScope scope;
        ShardPlan plan;
        {
            // A range whose passing follows no pattern is counted first, to cut it into shards.
            const WideInt counted = parameters->source == CandidateSource::Range &&
                                            parameters->shardCount > 1 && !filter.pattern()
                                        ? parameters->to - parameters->from + 1
                                        : WideInt(0);
            const bool bar = counted > 0 && barFor(counted);
            const ProgressBar progress(done, bar ? static_cast<std::int64_t>(counted) : 1, bar);
            plan = planShard(*parameters, filter, control);
        }
        if (!plan.complete) {
            err << "pellucine-cli: interrupted while the range's multipliers were counted to cut "
                   "it into shards; nothing was searched\n";
            return kExitInterrupted;
        }
        done = 0;
        const bool bar = barFor(plan.size);
        const ProgressBar progress(done, bar ? static_cast<std::int64_t>(plan.size) : 1, bar);
        try {
            result = runSearch(*parameters, control, filter, plan);
        } catch (const std::exception& error) {
            return failure(err, shown(error.what()));
        }
    }
    printResult(out, *parameters, result, json);
    if (!result.complete) {
        err << "pellucine-cli: interrupted after " << toDecimal(result.examined) << " of "
            << toDecimal(result.candidates) << " candidates; the best of those are shown\n";
        return kExitInterrupted;
    }
    return kExitOk;
}
