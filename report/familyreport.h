#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "engine/generatorfamily.h"
#include "theory/familyanalysis.h"

namespace pellucine {

// The documents of a family's analysis (theory/familyanalysis.h), in the shape of an LCG's:
// the period and its verdict, the spectral rows, the figure of merit and the projections.

// The report in words.
std::string familyAnalysisText(const FamilyDefinition& definition, const FamilyAnalysis& analysis);

// Every figure as one JSON object; integers beyond 64 bits marked for dumpExact.
nlohmann::ordered_json familyAnalysisJson(const FamilyDefinition& definition,
                                          const FamilyAnalysis& analysis);

}  // namespace pellucine
