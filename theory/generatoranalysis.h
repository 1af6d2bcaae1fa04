#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/anygenerator.h"
#include "engine/wideint.h"
#include "system/control.h"
#include "theory/analysis.h"
#include "theory/latticepicture.h"
#include "theory/normalization.h"
#include "theory/projections.h"
#include "theory/threads.h"

namespace pellucine {

// The whole analysis of one generator as one call: what analyze reports, request in, report
// out. Start here; theory/analysis.h holds the figures' structs.

// The figure of merit over a criterion's projections of the analysis's own lattice.
struct ProjectionsFigures {
    std::vector<int> bounds;
    Normalization normalization = Normalization::Best;
    WideInt modulus;     // M' of the points' own lattice
    MeritReport report;  // every projection, in the criterion's order
};

// The figures of the analysis's own lattice, where it has one of at least two states;
// bounds as MeritCriterion takes them.
std::optional<ProjectionsFigures> projectionsFigures(const Analysis& analysis,
                                                     const std::vector<int>& bounds,
                                                     Normalization normalization);

struct AnalysisRequest {
    AnyGenerator generator;          // from its seed
    int dimensions = kSpectralMost;  // the spectral test for t = 2 .. dimensions, 2 to 32
    Normalization normalization = Normalization::Best;  // of S_t and of the projections
    // For the integer arithmetic: the dialog's constants for the same texts where its doubles
    // run another generator, whose cycle is then searched beside.
    std::optional<std::array<double, 4>> besideDialog;
    std::optional<std::vector<int>> projections;  // a criterion's bounds, checked
    std::optional<PictureRequest> picture;
    // FactoredModulus::of(M) where the caller holds it (a batch meets one M many times);
    // ignored unless of the integer arithmetic's M.
    std::shared_ptr<const FactoredModulus> factors;
};

struct AnalysisReport {
    AnyGenerator generator;
    Analysis analysis;  // S_t under the request's normalisation
    bool projectionsAsked = false;
    std::optional<ProjectionsFigures> projections;  // asked, where a lattice of 2 states is
    std::optional<LatticePicture> picture;          // asked, unless refused
    // A picture of triples asked where no lattice gives their planes: why (then no picture).
    std::optional<std::string> pictureRefused;
};

// The analysis, the projections and the picture the request asks for. The figures always
// finish; the control reaches the picture's scan (its progress, and a stop that ends it early).
// Safe on several threads at once; a thread of the caller's ends with endTheoryThread().
AnalysisReport analyzeGenerator(const AnalysisRequest& request, const RunControl& control);

}  // namespace pellucine
