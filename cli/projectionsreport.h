#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/projectionsreport.h"

using namespace pellucine;

// The reading of a criterion that analyze and search share; its figures and their report
// live in theory/generatoranalysis.h and report/projectionsreport.h.

// "24,64,16,12,10" as the bounds of a criterion; nullopt with the reason (naming the option
// --projections) for anything else.
std::optional<std::vector<int>> readProjectionBounds(std::string_view text, std::string& reason);
