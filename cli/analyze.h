#pragma once

#include <ostream>

// `pellucine-cli analyze [--zo T] [--m T] [--a T] [--c T] [--png FILE]`.
// args are the words after "analyze". Returns the process exit code: 0 done,
// 1 refused input or a failed write (message on err), 2 usage error (usage on err).
int analyzeCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err);
