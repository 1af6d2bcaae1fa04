// A Graph press on arbitrary field texts: the checks, then a short run of what they let
// through. A run that passed the checks reports nothing to the engine's handler, except
// the two the rules accept (a Triangular half mode below Min, once; a normal draw that
// gives up, which ends the run), and writes the lines its count says.
//
// Input: the first byte picks the distribution, the rest is the ten field texts, one per
// line, in the order Zo, M, A, C, Iterations, Min, Max, Mean, Mode, Shape.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/plotcanvas.h"
#include "engine/randomvariate.h"
#include "run/graphcommand.h"

using namespace pellucine;

namespace {

// Samples a run may draw here; the count rules are the same above it, only slower.
constexpr std::int32_t kMaxCount = 300;

std::vector<std::string> g_reports;

void keepReport(const char*, const char* text) {
    g_reports.emplace_back(text);
}

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

GraphFields splitFields(std::string_view text) {
    std::string GraphFields::*const order[] = {&GraphFields::zo,         &GraphFields::m,
                                               &GraphFields::a,          &GraphFields::c,
                                               &GraphFields::iterations, &GraphFields::minValue,
                                               &GraphFields::maxValue,   &GraphFields::mean,
                                               &GraphFields::mode,       &GraphFields::shape};
    GraphFields fields;
    for (auto field : order) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        fields.*field = std::string(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return fields;
}

// Lines of a completed run: one per sample and one more, or for Triangular a block of
// `count` half-mode samples (one more where the square of sqrt(count) rounds above it)
// and then `count` samples.
bool rightLineCount(const RunSetup& setup, std::size_t lines) {
    const std::size_t positive = setup.count > 0 ? static_cast<std::size_t>(setup.count) : 0;
    if (setup.kind == Triangular) {
        return lines == 2 * positive || lines == 2 * positive + 1;
    }
    return lines == positive + 1;
}

// "number,\tnumber" on every line.
bool wellFormed(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            return false;
        }
        const std::string_view line(text.data() + start, end - start);
        const std::size_t comma = line.find(",\t");
        if (comma == 0 || comma == std::string_view::npos || comma + 2 == line.size()) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool onlyReports(const char* text, std::size_t count) {
    return g_reports.size() == count &&
           std::all_of(g_reports.begin(), g_reports.end(),
                       [text](const std::string& r) { return r == text; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const int selection = data[0] % kDistributionCount;
    const GraphFields fields =
        splitFields(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

    setReportHandler(keepReport);
    g_reports.clear();
    g_lastAccepted = 0;

    // As the command-line run sets up a Graph press.
    RandomVariate generator(7, 160000000, 5, 3);
    storeConstants(generator, fields);
    PlotCanvas canvas(64, 48);
    PlotCanvas* const previous = g_canvas;
    g_canvas = &canvas;
    canvas.clear(kBlack);
    canvas.drawAxes(kRed, kAxisStep);

    FieldCheck check = checkRunFields(selection, fields, generator);
    if (!g_reports.empty()) {
        fail("report during the checks", g_reports.front());
    }
    if (check.message.empty()) {
        check.setup.count = std::min(check.setup.count, kMaxCount);
        const RunSetup& setup = check.setup;
        std::ostringstream out;
        const RunOutcome outcome = performRun(setup, generator, out);
        const std::string text = out.str();
        const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        if (outcome.writeFailed) {
            fail("write failed", text);
        }
        if (!wellFormed(text)) {
            fail("malformed line", text);
        }
        if (outcome.stop == RunStop::NoNormalSample) {
            if (setup.kind != Normal || !onlyReports(kReportNoAcceptance, 1) ||
                lines > static_cast<std::size_t>(std::max(setup.count, 0))) {
                fail("a stop that the rules do not give", std::to_string(lines));
            }
        } else {
            if (!rightLineCount(setup, lines)) {
                fail("wrong number of lines", std::to_string(lines));
            }
            const bool halfModeBelow = setup.kind == Triangular && setup.count > 0 &&
                                       !RandomVariate::triangularAccepts(
                                           setup.minValue, setup.maxValue, setup.auxValue / 2);
            const char* allowed = "xMin < xMax && xMin <= C && C <= xMax";
            if (!onlyReports(allowed, halfModeBelow ? 1 : 0)) {
                fail("report after the checks passed",
                     g_reports.empty() ? "(none)" : g_reports.front());
            }
        }
    }
    g_canvas = previous;
    return 0;
}
