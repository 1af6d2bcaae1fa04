#pragma once

#include <ostream>

// `pellucine-cli stream`. args are the words after "stream". Returns the process exit code.
int streamCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err);
