#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "theory/generatoranalysis.h"

namespace pellucine {

// The figure of merit over a criterion's projections in the analysis's report: its text and
// its JSON.

// The figure, the worst projection and the few worst after it, in words, two lines.
std::string projectionsText(const ProjectionsFigures& figures);

// Every projection's figure; integers beyond 64 bits marked for dumpExact.
nlohmann::ordered_json projectionsJson(const ProjectionsFigures& figures);

}  // namespace pellucine
