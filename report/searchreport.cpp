#include "report/searchreport.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "report/exactjson.h"
#include "report/text.h"
#include "theory/normalization.h"
#include "theory/projections.h"

namespace pellucine {

namespace {

using u64 = std::uint64_t;
using Json = nlohmann::json;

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
    line += ",\"figure\":" + shortestText(report.figure);
    line += ",\"worst\":{\"projection\":" + intList(criterion.projections()[report.worst]) +
            ",\"figure\":" + shortestText(report.figures[report.worst].figure) + "}";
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
        line += "],\"figure\":" + shortestText(figure.figure) + "}";
    }
    return line + "]}";
}

// The ranked table: one row a multiplier, columns as wide as their longest entry, the
// lattice's modulus only where one differs from M.
void writeSummary(std::ostream& out, const SearchParameters& p, const SearchResult& r,
                  const MeritCriterion& criterion) {
    bool ownLattice = false;
    for (const SearchEntry& entry : r.best) {
        ownLattice = ownLattice || entry.latticeModulus != p.m;
    }
    std::vector<std::vector<std::string>> rows{{"rank", "A", "figure", "worst projection"}};
    if (ownLattice) {
        rows.front().push_back("lattice modulus");
    }
    for (std::size_t i = 0; i < r.best.size(); ++i) {
        const SearchEntry& entry = r.best[i];
        rows.push_back({std::to_string(i + 1), toDecimal(entry.a),
                        shortestText(entry.report.figure),
                        indexSetName(criterion.projections()[entry.report.worst])});
        if (ownLattice) {
            rows.back().push_back(toDecimal(entry.latticeModulus));
        }
    }
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const std::vector<std::string>& row : rows) {
        for (std::size_t j = 0; j < row.size(); ++j) {
            widths[j] = std::max(widths[j], row[j].size());
        }
    }
    for (const std::vector<std::string>& row : rows) {
        std::string line(1, ' ');
        line.append(paddedLeft(row[0], widths[0]));
        for (std::size_t j = 1; j < row.size(); ++j) {
            // Numbers to the right, the projection's name to the left.
            line.append(2, ' ');
            line.append(j == 3 ? paddedRight(row[j], widths[j]) : paddedLeft(row[j], widths[j]));
        }
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        out << line << "\n";
    }
}

void writeText(std::ostream& out, const SearchParameters& p, const SearchResult& r,
               const MeritCriterion& criterion, bool details) {
    out << "Search: M = " << toDecimal(p.m) << ", "
        << (p.c ? "C = " + toDecimal(*p.c) + ", multipliers of full period"
                : std::string("no increment, multipliers of the largest order lambda(M)"))
        << "\n";
    out << "Criterion: M(" << criterion.name() << "), "
        << plural(criterion.projections().size(), "projection", "projections") << ", normalised by "
        << normalizationName(p.normalization) << " (" << normalizationSource(p.normalization)
        << ")\n";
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
        return;
    }
    out << "\n";
    writeSummary(out, p, r, criterion);
    if (!details) {
        return;
    }
    for (std::size_t i = 0; i < r.best.size(); ++i) {
        const SearchEntry& entry = r.best[i];
        const MeritReport& report = entry.report;
        out << "\n#" << i + 1 << "  A = " << toDecimal(entry.a) << "  figure "
            << shortestText(report.figure) << "  worst projection "
            << indexSetName(criterion.projections()[report.worst]);
        if (entry.latticeModulus != p.m) {
            out << "  (the points' lattice has modulus " << toDecimal(entry.latticeModulus) << ")";
        }
        out << "\n";
        for (const ProjectionFigure& figure : report.figures) {
            out << "    " << indexSetName(criterion.projections()[figure.projection]) << "  nu^2 "
                << toDecimal(figure.nuSquared) << "  S " << shortestText(figure.figure) << "\n";
        }
    }
}

std::optional<Json> parseLine(const std::string& line) {
    return parseExactJson<Json>(line);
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
    const std::string digits = text.substr(negative ? 1 : 0);
    if (digits.empty() || digits.size() > 77 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        throw std::invalid_argument("not a whole number");
    }
    const WideInt magnitude(digits);
    if (magnitude >= (WideInt(1) << 126)) {
        throw std::invalid_argument("a vector entry beyond 2^126");
    }
    const auto entry = static_cast<Int128>(toUInt128(magnitude));
    return negative ? -entry : entry;
}

// The value of key in json, which must be an object holding it; last names the field read
// before (json's own name, where json is that field's value) and then key, for a message
// about its value: the JSON library's own exceptions speak of its calls, not of the file.
const Json& field(const Json& json, const char* key, std::string& last) {
    if (!json.is_object()) {
        throw std::invalid_argument("the field '" + std::string(key) + "' is asked of '" + last +
                                    "', which is not an object");
    }
    const auto found = json.find(key);
    if (found == json.end()) {
        throw std::invalid_argument("no field '" + std::string(key) + "'");
    }
    last = key;
    return *found;
}

std::string wrongKind(const std::string& last) {
    return "the field '" + last + "' holds a value of the wrong kind";
}

// A multiplier's line: A, the lattice's modulus and the table of every projection.
SearchEntry readEntry(const Json& json, const MeritCriterion& criterion, std::string& last) {
    SearchEntry entry;
    entry.a = wideOf(field(json, "a", last));
    entry.latticeModulus = wideOf(field(json, "latticeModulus", last));
    entry.report.complete = true;
    const Json& figures = field(json, "projections", last);
    if (figures.size() != criterion.projections().size()) {
        throw std::invalid_argument("a multiplier without its full table");
    }
    for (std::size_t i = 0; i < figures.size(); ++i) {
        const Json& f = figures[i];
        if (field(f, "set", last).get<IndexSet>() != criterion.projections()[i]) {
            throw std::invalid_argument("a table out of the criterion's order");
        }
        ProjectionFigure figure;
        figure.projection = i;
        figure.nuSquared = wideOf(field(f, "nuSquared", last));
        for (const Json& x : field(f, "vector", last)) {
            figure.vector.push_back(int128Of(x));
        }
        figure.figure = field(f, "figure", last).get<double>();
        entry.report.figures.push_back(std::move(figure));
    }
    entry.report.figure = field(json, "figure", last).get<double>();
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

MergeFault notAShard(std::optional<std::size_t> line, std::string what) {
    return MergeFault{MergeFaultKind::NotAShard, 0, line, std::move(what)};
}

// Reads a shard's output into file: its parameters, its counts and its multipliers; the
// fault names the line that cannot be read.
std::optional<MergeFault> readShard(std::istream& in, ShardFile& file) {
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
            return notAShard(number, "not a JSON object");
        }
        if (!json->contains("search")) {
            entries.emplace_back(*json, number);
            continue;
        }
        if (header) {
            return notAShard(number, "a second search line");
        }
        header = true;
        file.searchLine = number;
        std::string last = "search";
        try {
            const Json& s = field(*json, "search", last);
            SearchParameters& p = shard.parameters;
            p.m = wideOf(field(s, "m", last));
            if (!field(s, "c", last).is_null()) {
                p.c = wideOf(field(s, "c", last));
            }
            p.bounds = field(s, "projections", last).get<std::vector<int>>();
            const auto normalization =
                normalizationNamed(field(s, "normalization", last).get<std::string>());
            if (!normalization) {
                throw std::invalid_argument("an unknown normalization");
            }
            p.normalization = *normalization;
            p.best = field(s, "best", last).get<u64>();
            const Json& candidates = field(s, "candidates", last);
            const std::string kind = field(candidates, "kind", last).get<std::string>();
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
                p.from = wideOf(field(candidates, "from", last));
                p.to = wideOf(field(candidates, "to", last));
            } else {
                p.count = field(candidates, "count", last).get<u64>();
                if (p.source == CandidateSource::Random) {
                    p.seed = field(candidates, "seed", last).get<u64>();
                }
            }
            const std::vector<u64> place = field(s, "shard", last).get<std::vector<u64>>();
            if (place.size() != 2) {
                throw std::invalid_argument("a shard that is not [I, N]");
            }
            p.shardIndex = place[0];
            p.shardCount = place[1];
            if (const std::optional<std::string> problem = searchParametersProblem(p)) {
                throw std::invalid_argument(*problem);
            }
            shard.result.candidates = wideOf(field(*json, "candidates", last));
            shard.result.examined = wideOf(field(*json, "examined", last));
            shard.result.reachingPeriod = wideOf(field(*json, "reachingPeriod", last));
            shard.result.complete = field(*json, "complete", last).get<bool>();
        } catch (const Json::exception&) {
            return notAShard(number, wrongKind(last));
        } catch (const std::exception& error) {
            return notAShard(number, error.what());
        }
    }
    if (!header) {
        return notAShard(std::nullopt, "no search line");
    }
    const MeritCriterion criterion(shard.parameters.bounds);
    for (const auto& [json, number] : entries) {
        std::string last = "a multiplier's line";
        try {
            if (field(json, "rank", last).get<u64>() != shard.result.best.size() + 1) {
                throw std::invalid_argument("a rank out of order");
            }
            shard.result.best.push_back(readEntry(json, criterion, last));
        } catch (const Json::exception&) {
            return notAShard(number, wrongKind(last));
        } catch (const std::exception& error) {
            return notAShard(number, error.what());
        }
        file.entryLines.push_back(number);
    }
    return std::nullopt;
}

std::string numberList(const std::vector<u64>& values) {
    std::string text;
    for (u64 value : values) {
        text.append(text.empty() ? "" : ", ").append(std::to_string(value));
    }
    return text;
}

}  // namespace

std::string searchText(const SearchParameters& parameters, const SearchResult& result,
                       bool details) {
    std::ostringstream out;
    writeText(out, parameters, result, MeritCriterion(parameters.bounds), details);
    return out.str();
}

std::string searchJsonLines(const SearchParameters& parameters, const SearchResult& result) {
    const MeritCriterion criterion(parameters.bounds);
    std::string text = searchLine(parameters, result) + "\n";
    for (std::size_t i = 0; i < result.best.size(); ++i) {
        text += entryLine(criterion, i + 1, result.best[i]) + "\n";
    }
    return text;
}

SearchMergeReport mergeShardTexts(const std::vector<std::optional<std::string>>& shards) {
    return mergeShardTexts(shards.size(), [&](std::size_t i) { return shards[i]; });
}

SearchMergeReport mergeShardTexts(
    std::size_t count, const std::function<std::optional<std::string>(std::size_t)>& readText) {
    SearchMergeReport report;
    std::vector<ShardFile> read;
    std::vector<ShardOutcome> outcomes;
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<std::string> text = readText(i);
        if (!text) {
            report.fault = MergeFault{MergeFaultKind::Unreadable, i, std::nullopt, ""};
            return report;
        }
        std::istringstream in(*text);
        read.emplace_back();
        if (std::optional<MergeFault> fault = readShard(in, read.back())) {
            fault->file = i;
            report.fault = std::move(fault);
            return report;
        }
        outcomes.push_back(read.back().shard);
    }
    report.merged = mergeShards(outcomes);
    if (report.merged.problem) {
        report.fault =
            MergeFault{MergeFaultKind::Unmergeable, 0, std::nullopt, *report.merged.problem};
        return report;
    }
    if (const std::optional<ShardsFault> fault = shardsFault(outcomes)) {
        const ShardFile& file = read[fault->shard];
        const std::size_t line =
            fault->fault.entry ? file.entryLines[*fault->fault.entry] : file.searchLine;
        report.fault = MergeFault{MergeFaultKind::Refused, fault->shard, line, fault->fault.what};
        return report;
    }
    if (!report.merged.missing.empty()) {
        report.notes.push_back("shards missing: " + numberList(report.merged.missing) + " of " +
                               std::to_string(outcomes.front().parameters.shardCount));
    }
    if (!report.merged.interrupted.empty()) {
        report.notes.push_back("shards interrupted: " + numberList(report.merged.interrupted));
    }
    return report;
}

namespace {

// How each kind of fault reads around the file's name.
struct FaultWords {
    MergeFaultKind kind;
    const char* beforeName;  // nullptr: the file is not named
    const char* afterName;
};
constexpr FaultWords kFaultWords[] = {
    {MergeFaultKind::Unreadable, "cannot read '", "'"},
    {MergeFaultKind::NotAShard, "'", "' is not a shard of a search: "},
    {MergeFaultKind::Unmergeable, nullptr, "cannot merge: "},
    {MergeFaultKind::Refused, "cannot merge: '", "', "},
};

}  // namespace

std::string mergeFaultText(const MergeFault& fault, std::string_view fileName) {
    std::string text;
    for (const FaultWords& words : kFaultWords) {
        if (words.kind == fault.kind) {
            if (words.beforeName != nullptr) {
                text.append(words.beforeName).append(fileName);
            }
            text.append(words.afterName);
        }
    }
    if (fault.line) {
        text += "line " + std::to_string(*fault.line) + ": ";
    }
    return text + fault.what;
}

}  // namespace pellucine
