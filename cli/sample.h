#pragma once

#include <ostream>

// `pellucine-cli sample`. args are the words after "sample". Returns the process exit code.
int sampleCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err);
