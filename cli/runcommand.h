#pragma once

#include <ostream>
#include <string>

// Client size of the dialog's plot area, the size of the picture --png writes by default.
inline constexpr int kPlotAreaWidth = 284;
inline constexpr int kPlotAreaHeight = 241;

// Largest width or height that --size takes.
inline constexpr int kMaxPictureSide = 8192;

// The usage of `pellucine-cli run`, ending in a newline.
std::string runUsage();

// `pellucine-cli run --distribution NAME [--iterations T] ... [--png FILE] [--size WxH]`.
// args are the words after "run". Returns the process exit code: 0 done, 1 refused fields
// or a failed write (message on err), 2 usage error (usage on err).
int runCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err);
