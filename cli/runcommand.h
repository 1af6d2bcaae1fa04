#pragma once

#include <ostream>
#include <string>

// Client size of the dialog's plot area, the size of the picture --png writes by default.
inline constexpr int kPlotAreaWidth = 284;
inline constexpr int kPlotAreaHeight = 241;

// Largest width or height that --size takes.
inline constexpr int kMaxPictureSide = 8192;

// Most threads --threads takes, and most that the default takes.
inline constexpr int kMaxThreads = 64;
inline constexpr int kMaxDefaultThreads = 16;

// The help of `pellucine-cli run`, ending in a newline.
std::string runUsage();

// `pellucine-cli run --distribution NAME [options]`; args are the words after "run".
// Returns the exit code: 0 done, 1 refused fields or a failed write, 2 usage error,
// 130 interrupted.
int runCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err);
