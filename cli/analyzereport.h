#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/anygenerator.h"
#include "report/text.h"
#include "engine/wideint.h"
#include "theory/analysis.h"

// The report of analyze: its text and its JSON, from the analysis of theory/analysis.h.

// s_1*x + s_2*y + ... in the given variable names, zero terms left out.
std::string planeEquation(const std::vector<__int128>& s, const std::vector<const char*>& names);

// The report in words.
void printAnalysis(std::ostream& out, const AnyGenerator& generator, const Analysis& analysis);

// Every figure as one JSON object; integers beyond 64 bits are marked for dumpExact.
nlohmann::ordered_json analysisJson(const AnyGenerator& generator, const Analysis& analysis);
