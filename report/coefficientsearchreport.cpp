#include "report/coefficientsearchreport.h"

#include <nlohmann/json.hpp>

#include <sstream>
#include <stdexcept>

#include "report/exactjson.h"
#include "report/text.h"

namespace pellucine {

namespace {

using Json = nlohmann::ordered_json;
using u64 = std::uint64_t;

Json signedJson(const SignedWide& value) {
    if (value >= INT64_MIN && value <= INT64_MAX) {
        return static_cast<std::int64_t>(value);
    }
    return wideMarker() + value.str();
}

std::string coefficientsText(const std::vector<SignedWide>& a) {
    std::string result;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i > 0) {
            result += ',';
        }
        result += a[i].str();
    }
    return result;
}

// A JSON object line, integers beyond 64 bits kept as strings of their digits.
std::optional<Json> parseLine(const std::string& line) {
    std::optional<Json> json = parseExactJson<Json>(line);
    if (json && !json->is_object()) {
        return std::nullopt;
    }
    return json;
}

SignedWide signedOf(const Json& value) {
    if (value.is_number_integer()) {
        return value.is_number_unsigned() ? SignedWide(value.get<u64>())
                                          : SignedWide(value.get<std::int64_t>());
    }
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        const std::size_t digits = text.starts_with('-') ? 1 : 0;
        if (text.size() <= digits || text.size() > 40 + digits ||
            text.find_first_not_of("0123456789", digits) != std::string::npos) {
            throw std::invalid_argument("not a whole number within 2^128");
        }
        return SignedWide(text);
    }
    throw std::invalid_argument("not a whole number");
}

WideInt wideOf(const Json& value) {
    const SignedWide x = signedOf(value);
    if (x < 0) {
        throw std::invalid_argument("a negative number");
    }
    return WideInt(x);
}

Json searchLine(const CoefficientSearchParameters& p, const CoefficientSearchResult& r) {
    return {{"search", "coefficients"},
            {"m", exactInteger<Json>(p.m)},
            {"order", p.order},
            {"places", p.places},
            {"coefficientBound", exactInteger<Json>(p.magnitude == 0 ? p.m : p.magnitude)},
            {"criterion", p.bounds},
            {"normalization", std::string(normalizationName(p.normalization))},
            {"best", p.best},
            {"random", p.count},
            {"randomSeed", p.seed},
            {"shard", {{"index", p.shardIndex}, {"count", p.shardCount}}},
            {"candidates", r.candidates},
            {"examined", r.examined},
            {"primitive", r.primitive},
            {"undetermined", r.undetermined},
            {"evaluatedFully", r.evaluatedFully},
            {"complete", r.complete}};
}

// The parameters and counts of a search line; std::exception for one that is not.
CoefficientShard readSearchLine(const Json& json) {
    CoefficientShard shard;
    CoefficientSearchParameters& p = shard.parameters;
    if (json.at("search") != "coefficients") {
        throw std::invalid_argument("not a search of coefficients");
    }
    p.m = wideOf(json.at("m"));
    p.order = json.at("order").get<int>();
    p.places = json.at("places").get<std::vector<int>>();
    p.magnitude = wideOf(json.at("coefficientBound"));
    if (p.magnitude == p.m) {
        p.magnitude = 0;
    }
    p.bounds = json.at("criterion").get<std::vector<int>>();
    const std::optional<Normalization> normalization =
        normalizationNamed(json.at("normalization").get<std::string>());
    if (!normalization) {
        throw std::invalid_argument("an unknown normalization");
    }
    p.normalization = *normalization;
    p.best = json.at("best").get<u64>();
    p.count = json.at("random").get<u64>();
    p.seed = json.at("randomSeed").get<u64>();
    p.shardIndex = json.at("shard").at("index").get<u64>();
    p.shardCount = json.at("shard").at("count").get<u64>();
    CoefficientSearchResult& r = shard.result;
    r.candidates = json.at("candidates").get<u64>();
    r.examined = json.at("examined").get<u64>();
    r.primitive = json.at("primitive").get<u64>();
    r.undetermined = json.at("undetermined").get<u64>();
    r.evaluatedFully = json.at("evaluatedFully").get<u64>();
    r.complete = json.at("complete").get<bool>();
    return shard;
}

CoefficientEntry readEntryLine(const Json& json) {
    CoefficientEntry entry;
    entry.index = json.at("index").get<u64>();
    for (const Json& a : json.at("coefficients")) {
        entry.a.push_back(signedOf(a));
    }
    entry.report.figure = json.at("figure").get<double>();
    entry.report.worst = json.at("worst").get<std::size_t>();
    entry.report.complete = true;
    return entry;
}

}  // namespace

std::string coefficientSearchText(const CoefficientSearchParameters& p,
                                  const CoefficientSearchResult& r) {
    std::ostringstream out;
    const MeritCriterion criterion(p.bounds);
    out << "Search: MRG coefficients of order " << p.order << " mod " << toDecimal(p.m)
        << ", criterion M(" << criterion.name() << "), " << normalizationName(p.normalization)
        << " normalization\n"
        << "  " << r.examined << " of " << r.candidates << " candidates examined (shard "
        << p.shardIndex << "/" << p.shardCount << "), " << r.primitive << " of maximal period, "
        << r.evaluatedFully << " evaluated in full";
    if (r.undetermined != 0) {
        out << ", " << r.undetermined << " undetermined and skipped";
    }
    out << (r.complete ? "" : "; not complete") << "\n";
    for (std::size_t i = 0; i < r.best.size(); ++i) {
        const CoefficientEntry& entry = r.best[i];
        out << paddedLeft(std::to_string(i + 1), 4) << "  S " << shortestText(entry.report.figure)
            << "  worst " << indexSetName(criterion.projections()[entry.report.worst])
            << "  coefficients " << coefficientsText(entry.a) << "\n";
    }
    return out.str();
}

std::string coefficientSearchJsonLines(const CoefficientSearchParameters& p,
                                       const CoefficientSearchResult& r) {
    std::string text = dumpExact(searchLine(p, r), -1) + "\n";
    const MeritCriterion criterion(p.bounds);
    for (std::size_t i = 0; i < r.best.size(); ++i) {
        const CoefficientEntry& entry = r.best[i];
        Json coefficients = Json::array();
        for (const SignedWide& a : entry.a) {
            coefficients.push_back(signedJson(a));
        }
        const Json line = {{"rank", i + 1},
                           {"index", entry.index},
                           {"coefficients", coefficients},
                           {"figure", entry.report.figure},
                           {"worst", entry.report.worst},
                           {"worstSet", criterion.projections()[entry.report.worst]}};
        text += dumpExact(line, -1) + "\n";
    }
    return text;
}

CoefficientMergeReport mergeCoefficientShardTexts(
    const std::vector<std::optional<std::string>>& shards) {
    CoefficientMergeReport report;
    std::vector<CoefficientShard> read;
    for (std::size_t i = 0; i < shards.size(); ++i) {
        const std::string which = "shard file " + std::to_string(i + 1);
        if (!shards[i]) {
            report.fault = which + ": cannot be read";
            return report;
        }
        std::istringstream lines(*shards[i]);
        std::string line;
        std::optional<CoefficientShard> shard;
        std::size_t number = 0;
        while (std::getline(lines, line)) {
            ++number;
            const std::optional<Json> json = parseLine(line);
            try {
                if (!json) {
                    throw std::invalid_argument("not JSON");
                }
                if (!shard) {
                    shard = readSearchLine(*json);
                } else {
                    shard->result.best.push_back(readEntryLine(*json));
                }
            } catch (const std::exception& error) {
                report.fault = which + ", line " + std::to_string(number) +
                               ": not a line of a coefficient search's shard (" + error.what() +
                               ")";
                return report;
            }
        }
        if (!shard) {
            report.fault = which + ": empty";
            return report;
        }
        if (const std::optional<std::string> fault = coefficientShardFault(*shard)) {
            report.fault = which + ": " + *fault;
            return report;
        }
        read.push_back(std::move(*shard));
    }
    report.merged = mergeCoefficientShards(read);
    if (report.merged.problem) {
        report.fault = *report.merged.problem;
        return report;
    }
    for (u64 shard : report.merged.missing) {
        report.notes.push_back("shard " + std::to_string(shard) + " is missing");
    }
    for (u64 shard : report.merged.interrupted) {
        report.notes.push_back("shard " + std::to_string(shard) + " was interrupted");
    }
    return report;
}

}  // namespace pellucine
