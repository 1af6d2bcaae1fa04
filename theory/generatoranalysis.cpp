#include "theory/generatoranalysis.h"

namespace pellucine {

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

AnalysisReport analyzeGenerator(const AnalysisRequest& request, const RunControl& control) {
    AnalysisReport report;
    report.generator = request.generator;
    report.analysis = analyzeGenerator(request.generator, request.dimensions, request.besideDialog,
                                       request.factors.get());
    ExactAnalysis* exact = report.analysis.integer         ? &*report.analysis.integer
                           : report.analysis.dialog->exact ? &*report.analysis.dialog->exact
                                                           : nullptr;
    if (exact != nullptr && exact->spectral && request.normalization != Normalization::Best) {
        renormalize(*exact->spectral, exact->lattice.modulus, request.normalization);
    }
    report.projectionsAsked = request.projections.has_value();
    if (request.projections) {
        report.projections =
            projectionsFigures(report.analysis, *request.projections, request.normalization);
    }
    if (!request.picture) {
        return report;
    }
    if (request.picture->lags.size() == 3 && !planeVector(report.analysis, request.picture->lags)) {
        const ExactAnalysis* k = report.analysis.exact();
        report.pictureRefused =
            k == nullptr ? report.analysis.dialog->reason : std::string("a single state");
        return report;
    }
    report.picture = latticePicture(request.generator, report.analysis, *request.picture, control);
    return report;
}

}  // namespace pellucine
