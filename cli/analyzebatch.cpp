#include "cli/analyzebatch.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "cli/analyzereport.h"
#include "report/exactjson.h"
#include "cli/messages.h"
#include "cli/progress.h"
#include "cli/projectionsreport.h"
#include "cli/strictnumber.h"
#include "engine/anygenerator.h"
#include "output/interrupt.h"
#include "theory/analysis.h"
#include "theory/threads.h"

namespace {

using Json = nlohmann::ordered_json;

struct Line {
    std::size_t number = 0;  // 1-based, in the source
    std::string text;
};

Json errorLine(std::size_t number, const std::string& error) {
    return {{"line", number}, {"error", error}};
}

// The JSON line of one generator, or of the reason it cannot be read.
std::string lineReport(const Line& line, const BatchSettings& settings, bool& bad) {
    std::istringstream words(line.text);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) {
        fields.push_back(word);
    }
    if (fields.size() < 3 || fields.size() > 4) {
        bad = true;
        return dumpExact(errorLine(line.number, "expected M A C [Zo], got " +
                                                    std::to_string(fields.size()) + " fields"),
                         -1);
    }
    const char* names[] = {"M", "A", "C", "Zo"};
    WideInt values[4] = {0, 0, 0, 1};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::string reason;
        const std::optional<WideInt> value = readStrictInteger(fields[i], reason);
        if (!value) {
            bad = true;
            return dumpExact(errorLine(line.number, std::string(names[i]) + ": " + reason), -1);
        }
        values[i] = *value;
    }
    if (values[0] < 1) {
        bad = true;
        return dumpExact(errorLine(line.number, "M must be from 1 to 2^128"), -1);
    }
    const AnyGenerator generator(IntegerLcg(values[0], values[1], values[2], values[3]));
    Analysis analysis = analyzeGenerator(generator, settings.dimensions, std::nullopt);
    ExactAnalysis& exact = *analysis.integer;
    if (exact.spectral && settings.normalization != Normalization::Best) {
        renormalize(*exact.spectral, exact.lattice.modulus, settings.normalization);
    }
    const Json report = analysisJson(generator, analysis);
    Json json = {{"line", line.number}};
    json.update(report);
    if (settings.projections) {
        const std::optional<ProjectionsFigures> figures =
            projectionsFigures(analysis, *settings.projections, settings.normalization);
        json["projections"] = figures ? projectionsJson(*figures) : Json(nullptr);
    }
    return dumpExact(json, -1);
}

bool skipped(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    return first == std::string::npos || text[first] == '#';
}

}  // namespace

int analyzeBatch(const std::string& source, const BatchSettings& settings, std::ostream& out,
                 std::ostream& err) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (source != "-") {
        file.open(source);
        if (!file) {
            return failure(err, "cannot read '" + shown(source) + "'");
        }
        in = &file;
    }
    std::vector<Line> lines;
    std::size_t number = 0;
    for (std::string text; std::getline(*in, text);) {
        ++number;
        if (!skipped(text)) {
            lines.push_back({number, text});
        }
    }
    if (in->bad()) {
        return failure(err, "cannot read '" + shown(source) + "'");
    }

    std::vector<std::string> reports(lines.size());
    std::vector<char> done(lines.size(), 0);
    std::atomic<std::size_t> next{0};
    std::atomic<std::int64_t> finished{0};
    std::atomic<bool> anyBad{false};
    {
        const InterruptScope scope;
        const ProgressBar bar(finished, static_cast<std::int64_t>(lines.size()), !settings.quiet);
        auto work = [&] {
            for (std::size_t i; !interruptRequested() && (i = next++) < lines.size();) {
                bool bad = false;
                reports[i] = lineReport(lines[i], settings, bad);
                if (bad) {
                    anyBad = true;
                }
                done[i] = 1;
                ++finished;
            }
        };
        auto worker = [&] {
            work();
            endTheoryThread();
        };
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        std::vector<std::thread> pool;
        for (unsigned i = 1; i < std::min<std::size_t>(cores, lines.size()); ++i) {
            pool.emplace_back(worker);
        }
        work();
        for (std::thread& thread : pool) {
            thread.join();
        }
    }
    // In input order, up to the first line an interruption left unfinished.
    std::size_t written = 0;
    while (written < lines.size() && done[written] != 0) {
        out << reports[written++] << "\n";
    }
    if (written < lines.size()) {
        err << "pellucine-cli: interrupted after " << written << " of " << lines.size()
            << " generators\n";
        return kExitInterrupted;
    }
    return anyBad ? kExitFailure : kExitOk;
}
