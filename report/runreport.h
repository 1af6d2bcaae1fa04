#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "run/filerun.h"

namespace pellucine {

// The text of a run into a data file, and of a stream: their notes, one line each.

// Each note as "TOOL: TEXT" or "TOOL: warning: TEXT", a line each, in order.
std::string notesText(const std::vector<RunNote>& notes, std::string_view tool);

// The notes of the run's report, as notesText writes them.
std::string runReportText(const FileRunReport& report, std::string_view tool);

}  // namespace pellucine
