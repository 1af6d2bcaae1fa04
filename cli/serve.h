#pragma once

#include <ostream>

// `pellucine-cli serve [options]`: runs the program pellucine-serve beside this one (or in
// ../libexec/pellucine) with the same words, in this process's place. Returns only where it
// cannot: 1, with the reason on err.
int serveCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err);
