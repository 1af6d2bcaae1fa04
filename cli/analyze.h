#pragma once

#include <ostream>

// `pellucine-cli analyze [--zo T] [--m T] [--a T] [--c T] [--dimensions T] [--json]
// [--png FILE [--size N] [--view 2|3]]`. args are the words after "analyze". Returns the
// process exit code: 0 done, 1 refused input or a failed write (message on err), 2 usage
// error (reason and a hint on err). The report goes to out, or to err when the picture
// takes standard output.
int analyzeCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err);
