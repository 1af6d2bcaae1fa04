#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/picturereport.h"
#include "theory/generatoranalysis.h"

namespace pellucine {

// The documents of an analysis (theory/generatoranalysis.h): its text and its JSON, for the
// command and for each line of a batch. Start here.

// s_1*x + s_2*y + ... in the given variable names, zero terms left out.
std::string planeEquation(const std::vector<__int128>& s, const std::vector<const char*>& names);

// The report in words: the figures, the projections where asked and the picture where one
// was written to file.
std::string analysisText(const AnalysisReport& report, const std::optional<PictureFile>& file);

// Every figure as one JSON object, with "picture" (null without file) and "projections" where
// asked; integers beyond 64 bits are marked for dumpExact.
nlohmann::ordered_json analysisJson(const AnalysisReport& report,
                                    const std::optional<PictureFile>& file);

// A batch's line: {"line"} and the figures, with "projections" where asked.
nlohmann::ordered_json analysisLineJson(std::uint64_t line, const AnalysisReport& report);

// A batch's line that holds no generator: {"line", "error"}.
nlohmann::ordered_json analysisLineError(std::uint64_t line, const std::string& error);

}  // namespace pellucine
