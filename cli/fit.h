#pragma once

#include <ostream>

// `pellucine-cli fit`. args are the words after "fit". Returns the process exit code.
int fitCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err);
