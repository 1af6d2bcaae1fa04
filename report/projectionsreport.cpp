#include "report/projectionsreport.h"

#include <algorithm>
#include <numeric>
#include <sstream>
#include <vector>

#include "report/exactjson.h"
#include "report/text.h"

namespace pellucine {

namespace {

using Json = nlohmann::ordered_json;

// The worst projections the text lists besides the figure.
constexpr std::size_t kWorstShown = 5;

}  // namespace

std::string projectionsText(const ProjectionsFigures& figures) {
    std::ostringstream out;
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
    return out.str();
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

}  // namespace pellucine
