#pragma once

#include <ostream>
#include <string>

#include "run/filerun.h"

using namespace pellucine;

// Largest width or height that --size takes.
inline constexpr int kMaxPictureSide = 8192;

// Most threads --threads takes; the default takes at most kMaxDefaultThreads.
inline constexpr int kMaxThreads = 64;

// The help of `pellucine-cli run`, ending in a newline.
std::string runUsage();

// `pellucine-cli run --distribution NAME [options]`; args are the words after "run".
// Returns the exit code: 0 done, 1 refused fields or a failed write, 2 usage error,
// 130 interrupted.
int runCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err);
