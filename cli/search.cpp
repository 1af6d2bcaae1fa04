#include "cli/search.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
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
#include "report/coefficientsearchreport.h"
#include "report/searchreport.h"
#include "theory/coefficientsearch.h"
#include "theory/search.h"

using namespace pellucine;

namespace {

using u64 = std::uint64_t;

constexpr const char* kUsage =
    "usage: pellucine-cli search --m M [--c C | --multiplicative] [--projections T1,...,Td]\n"
    "                            [--dimensions T] [--normalize best|laminated|rogers]\n"
    "                            [--best K] (--from A0 --to A1 | --random N\n"
    "                            [--random-seed S] | --near-sqrt W) [--threads N]\n"
    "                            [--shard I/N] [--json | --details] [--quiet]\n"
    "       pellucine-cli search --merge FILE... [--json | --details]\n"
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
    "  --details        after the ranked table, each multiplier's table of every\n"
    "                   projection's nu^2 and S\n"
    "  --quiet          no progress bar (it shows the best figure so far)\n"
    "\n"
    "       pellucine-cli search --generator mrg --m M --order K [--places I,...,K]\n"
    "                            [--magnitude B] --random N [--random-seed S]\n"
    "                            [--projections ...|--dimensions T] [--normalize N] [--best K]\n"
    "                            [--threads N] [--shard I/N] [--json] [--quiet]\n"
    "       pellucine-cli search --generator mrg --merge FILE... [--json]\n"
    "\n"
    "With --generator mrg the coefficients (a_1, ..., a_K) of x_n = (a_1*x_(n-1) + ... +\n"
    "a_K*x_(n-K)) mod M, M prime below 2^126, are searched the same way: N vectors drawn at\n"
    "random, each from the seed and its index alone; only those whose characteristic\n"
    "polynomial is proven primitive mod M (period M^K - 1) are judged, on the MRG's lattice.\n"
    "  --order K        the order, 1 to 32\n"
    "  --places I,...,K the places of the coefficients drawn (the others 0), ascending, K\n"
    "                   last; default all\n"
    "  --magnitude B    |a_i| < B, 2 to M (default M)\n"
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
    {"quiet", false},      {"details", false},    {"generator", true},
    {"order", true},       {"places", true},      {"magnitude", true},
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
    kDetails,
    kGenerator,
    kOrder,
    kPlaces,
    kMagnitude,
};

// The options that only the search of MRG coefficients takes.
constexpr Option kCoefficientOptions[] = {kOrder, kPlaces, kMagnitude};

// Each kept multiplier holds its whole table: a thousand of 478 projections take some 70 MB.
constexpr u64 kBestMost = 1000;
constexpr u64 kThreadsMost = kSearchThreadsMost;
constexpr int kDefaultDimensions = 8;

int mergeCommand(const std::vector<std::string>& files, bool json, bool details, std::ostream& out,
                 std::ostream& err) {
    // One file open at a time, none read after a fault: there may be more shards than
    // descriptors, and standard input is read only where its turn comes.
    const auto readText = [&](std::size_t i) -> std::optional<std::string> {
        std::ifstream file;
        if (files[i] != "-") {
            file.open(files[i]);
            if (!file) {
                return std::nullopt;
            }
        }
        std::ostringstream text;
        text << (files[i] == "-" ? std::cin : file).rdbuf();
        return text.str();
    };
    const SearchMergeReport merge = mergeShardTexts(files.size(), readText);
    if (merge.fault) {
        return failure(err, shown(mergeFaultText(*merge.fault, files[merge.fault->file])));
    }
    const MergeOutcome& merged = merge.merged;
    out << (json ? searchJsonLines(merged.parameters, merged.result)
                 : searchText(merged.parameters, merged.result, details));
    for (const std::string& note : merge.notes) {
        err << "pellucine-cli: " << note << "\n";
    }
    return merge.notes.empty() ? kExitOk : kExitFailure;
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
    const std::optional<u64> value = readStrictCount(*text, least, most, why);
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

// The search of MRG coefficients, or its merge: the options read, one library call, the
// document printed.
int coefficientSearchCommand(const ParsedOptions& parsed, const std::vector<std::string>* files,
                             std::ostream& out, std::ostream& err) {
    const auto& v = parsed.values;
    const bool json = v[kJson].has_value();
    if (*v[kGenerator] != "mrg") {
        return usageError(err, "search",
                          "option '--generator': '" + shown(*v[kGenerator]) +
                              "' is not lcg or mrg (a search tries coefficients of one MRG)");
    }
    if (files != nullptr) {
        for (std::size_t i = 0; i < std::size(kSpecs); ++i) {
            if (v[i] && i != kJson && i != kQuiet && i != kGenerator) {
                return usageError(err, "search",
                                  "option '--" + std::string(kSpecs[i].name) +
                                      "' does not go with '--merge': the shards say it");
            }
        }
        if (files->empty()) {
            return usageError(err, "search", "option '--merge' needs the shards' files");
        }
        if (const std::optional<std::string> clash =
                outputOverInput(namedFiles("--merge", *files), {{"standard output", "-"}})) {
            return usageError(err, "search", shown(*clash));
        }
        std::vector<std::optional<std::string>> texts;
        for (const std::string& name : *files) {
            std::ifstream file;
            if (name != "-") {
                file.open(name);
                if (!file) {
                    texts.emplace_back();
                    break;
                }
            }
            std::ostringstream text;
            text << (name == "-" ? std::cin : file).rdbuf();
            texts.push_back(text.str());
        }
        const CoefficientMergeReport merge = mergeCoefficientShardTexts(texts);
        if (merge.fault) {
            return failure(err, shown(*merge.fault));
        }
        out << (json ? coefficientSearchJsonLines(merge.merged.parameters, merge.merged.result)
                     : coefficientSearchText(merge.merged.parameters, merge.merged.result));
        for (const std::string& note : merge.notes) {
            err << "pellucine-cli: " << note << "\n";
        }
        return merge.notes.empty() ? kExitOk : kExitFailure;
    }
    for (Option refused : {kC, kMultiplicative, kFrom, kTo, kNearSqrt, kDetails}) {
        if (v[refused]) {
            return usageError(err, "search",
                              "option '--" + std::string(kSpecs[refused].name) +
                                  "' does not go with '--generator mrg'");
        }
    }
    std::string reason;
    CoefficientSearchParameters p;
    if (!v[kM] || !v[kOrder] || !v[kRandom]) {
        return usageError(err, "search", "--generator mrg needs --m, --order and --random");
    }
    const std::optional<WideInt> m = readInteger(v[kM], "m", reason);
    const std::optional<u64> order =
        m ? readCount(v[kOrder], "order", 1, kMrgOrderMost, reason) : std::nullopt;
    const std::optional<u64> count =
        order ? readCount(v[kRandom], "random", 1, UINT64_MAX, reason) : std::nullopt;
    if (!count) {
        return usageError(err, "search", reason);
    }
    p.m = *m;
    p.order = static_cast<int>(*order);
    p.count = *count;
    for (int i = 1; i <= p.order; ++i) {
        p.places.push_back(i);
    }
    if (v[kPlaces]) {
        p.places.clear();
        for (const std::string& word : splitList(*v[kPlaces])) {
            std::string why;
            const std::optional<u64> place = readStrictCount(word, kMrgOrderMost, why);
            if (!place) {
                return usageError(err, "search",
                                  "option '--places': '" + shown(*v[kPlaces]) +
                                      "' is not ascending places from 1 to the order");
            }
            p.places.push_back(static_cast<int>(*place));
        }
    }
    if (v[kMagnitude]) {
        const std::optional<WideInt> bound = readInteger(v[kMagnitude], "magnitude", reason);
        if (!bound) {
            return usageError(err, "search", reason);
        }
        p.magnitude = *bound;
    }
    // The criterion, normalisation, K, seed and shard as for multipliers.
    ParsedOptions shared = parsed;
    shared.values[kGenerator].reset();
    shared.values[kOrder].reset();
    shared.values[kPlaces].reset();
    shared.values[kMagnitude].reset();
    const std::optional<SearchParameters> common = readParameters(shared, reason);
    if (!common) {
        return usageError(err, "search", reason);
    }
    p.bounds = common->bounds;
    p.normalization = common->normalization;
    p.best = common->best;
    p.seed = common->seed;
    p.shardIndex = common->shardIndex;
    p.shardCount = common->shardCount;
    if (const std::optional<std::string> problem = coefficientSearchProblem(p)) {
        return failure(err, *problem);
    }
    unsigned threads = 0;
    if (v[kThreads]) {
        const std::optional<u64> given = readCount(v[kThreads], "threads", 1, kThreadsMost, reason);
        if (!given) {
            return usageError(err, "search", reason);
        }
        threads = static_cast<unsigned>(*given);
    }
    std::atomic<std::int64_t> done{0};
    CoefficientSearchResult result;
    {
        const InterruptScope scope;
        const bool bar = !v[kQuiet] && p.count <= static_cast<u64>(INT64_MAX);
        const ProgressBar progress(
            done, bar ? static_cast<std::int64_t>(p.count / p.shardCount) : 1, bar);
        try {
            result = searchCoefficients(p, threads, RunControl{&interruptFlag(), &done});
        } catch (const std::exception& error) {
            return failure(err, error.what());
        }
    }
    out << (json ? coefficientSearchJsonLines(p, result) : coefficientSearchText(p, result));
    return result.complete ? kExitOk : kExitInterrupted;
}

}  // namespace

int searchCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err) {
    return searchCommand(argc, args, out, err, CommandControl{});
}

int searchCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err,
                  const CommandControl& control) {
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
    if (parsed.values[kGenerator] && *parsed.values[kGenerator] != "lcg") {
        return coefficientSearchCommand(parsed, merge ? &files : nullptr, out, err);
    }
    for (Option option : kCoefficientOptions) {
        if (parsed.values[option]) {
            return usageError(
                err, "search",
                "option '--" + std::string(kSpecs[option].name) + "' goes with '--generator mrg'");
        }
    }
    const bool details = parsed.values[kDetails].has_value();
    if (json && details) {
        return usageError(err, "search", "option '--details' is for the text: --json holds it all");
    }
    if (merge) {
        for (std::size_t i = 0; i < std::size(kSpecs); ++i) {
            if (parsed.values[i] && i != kJson && i != kQuiet && i != kDetails) {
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
        return mergeCommand(files, json, details, out, err);
    }
    const std::optional<SearchParameters> parameters = readParameters(parsed, reason);
    if (!parameters) {
        return usageError(err, "search", reason);
    }
    // Checked again by the search, but here first: it is named before a bad --threads.
    if (const std::optional<std::string> problem = searchParametersProblem(*parameters)) {
        return failure(err, *problem);
    }
    SearchRequest request{*parameters, 0};
    if (parsed.values[kThreads]) {
        const std::optional<u64> threads =
            readCount(parsed.values[kThreads], "threads", 1, kThreadsMost, reason);
        if (!threads) {
            return usageError(err, "search", reason);
        }
        request.threads = static_cast<unsigned>(*threads);
    }
    std::atomic<std::int64_t> ownDone{0};
    std::atomic<std::int64_t>& done = control.done != nullptr ? *control.done : ownDone;
    std::atomic<double> best{std::numeric_limits<double>::quiet_NaN()};
    request.bestFigure = &best;
    SearchReport report;
    {
        const InterruptScope scope;
        const WideInt total = searchProgressTotal(*parameters);
        const bool counted = total <= static_cast<u64>(std::numeric_limits<std::int64_t>::max());
        if (control.total != nullptr && counted) {
            control.total->store(static_cast<std::int64_t>(total));
        }
        const bool bar = !parsed.values[kQuiet] && counted;
        const ProgressBar progress(done, bar ? static_cast<std::int64_t>(total) : 1, bar,
                                   [&best]() -> std::string {
                                       const double figure = best.load(std::memory_order_relaxed);
                                       if (std::isnan(figure)) {
                                           return "";
                                       }
                                       char text[32];
                                       std::snprintf(text, sizeof text, "best %.6g", figure);
                                       return text;
                                   });
        report = searchMultipliers(
            request, RunControl{control.stop != nullptr ? control.stop : &interruptFlag(), &done});
    }
    if (report.problem) {
        return failure(err, shown(*report.problem));
    }
    if (!report.stoppedCounting) {
        out << (json ? searchJsonLines(report.parameters, report.result)
                     : searchText(report.parameters, report.result, details));
    }
    for (const std::string& note : report.notes) {
        err << "pellucine-cli: " << note << "\n";
    }
    return report.result.complete ? kExitOk : kExitInterrupted;
}
