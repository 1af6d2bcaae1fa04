#pragma once

#include <string>
#include <string_view>

#include "run/filerun.h"

// The text of a run into a data file: its notes, one line each.

// Each note of the report as "TOOL: TEXT" or "TOOL: warning: TEXT", a line each, in order.
std::string runReportText(const FileRunReport& report, std::string_view tool);
