#include "cli/projectionsreport.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <stdexcept>

#include "report/text.h"
#include "report/exactjson.h"
#include "cli/messages.h"

namespace {

using Json = nlohmann::ordered_json;

// The worst projections the text lists besides the figure.
constexpr std::size_t kWorstShown = 5;

}  // namespace

std::optional<std::vector<int>> readProjectionBounds(std::string_view text, std::string& reason) {
    std::vector<int> bounds;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view word = text.substr(0, comma);
        int value = 0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        if (word.empty() || error != std::errc() || end != word.data() + word.size()) {
            reason = "option '--projections': '" + shown(word) + "' is not a whole number";
            return std::nullopt;
        }
        bounds.push_back(value);
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    try {
        MeritCriterion criterion(bounds);
    } catch (const std::invalid_argument& error) {
        std::string_view why = error.what();
        if (why.starts_with("projections: ")) {
            why.remove_prefix(std::string_view("projections: ").size());
        }
        reason = "option '--projections': " + std::string(why);
        return std::nullopt;
    }
    return bounds;
}

std::optional<ProjectionsFigures> projectionsFigures(const Analysis& analysis,
                                                     const std::vector<int>& bounds,
                                                     Normalization normalization) {
    const ExactAnalysis* k = analysis.exact();
    if (k == nullptr || k->lattice.modulus < 2) {
        return std::nullopt;
    }
    ProjectionsFigures figures;
    figures.bounds = bounds;
    figures.normalization = normalization;
    figures.modulus = k->lattice.modulus;
    figures.report =
        MeritCriterion(bounds).evaluate(k->lattice.modulus, k->lattice.multiplier, normalization);
    return figures;
}

void printProjections(std::ostream& out, const ProjectionsFigures& figures) {
    const MeritCriterion criterion(figures.bounds);
    const MeritReport& report = figures.report;
    out << "Projections: M(" << criterion.name() << ") = " << shortestText(report.figure)
        << ", the least S over " << criterion.projections().size() << " projections ("
        << normalizationName(figures.normalization) << "), the worst "
        << indexSetName(criterion.projections()[report.worst]) << "\n";
    std::vector<std::size_t> order(report.figures.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        return report.figures[x].figure < report.figures[y].figure;
    });
    order.resize(std::min(order.size(), kWorstShown));
    out << "  the worst:";
    for (std::size_t i : order) {
        const ProjectionFigure& figure = report.figures[i];
        out << "  " << indexSetName(criterion.projections()[figure.projection]) << " S "
            << shortestText(figure.figure);
    }
    out << "\n";
}

Json projectionsJson(const ProjectionsFigures& figures) {
    const MeritCriterion criterion(figures.bounds);
    const MeritReport& report = figures.report;
    Json all = Json::array();
    for (const ProjectionFigure& figure : report.figures) {
        Json vector = Json::array();
        for (Int128 x : figure.vector) {
            vector.push_back(exactSigned<Json>(x));
        }
        all.push_back({{"set", criterion.projections()[figure.projection]},
                       {"nuSquared", exactInteger<Json>(figure.nuSquared)},
                       {"vector", vector},
                       {"figure", figure.figure}});
    }
    return {{"criterion", figures.bounds},
            {"normalization", std::string(normalizationName(figures.normalization))},
            {"modulus", exactInteger<Json>(figures.modulus)},
            {"figure", report.figure},
            {"worst",
             {{"set", criterion.projections()[report.worst]},
              {"figure", report.figures[report.worst].figure}}},
            {"projections", all}};
}
