#pragma once

#include <ostream>

#include "cli/commandcontrol.h"

// `pellucine-cli test [generator options | --input FILE|- --input-format F] [--level L]
// [--tests LIST] [--max-values N] [--threads N] [--json] [--check] [--quiet]`: the empirical
// battery, its steps doubled until each test fails, the values run out or the cycle is
// reached. args are the words after "test". Returns the process exit code: 0 done, 1 values
// that cannot be tested or a failed read, 2 a usage error, 3 a failure under --check, 130
// interrupted.
int testCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err);

// The same, stopping where control asks, counting its progress there and telling each step.
int testCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err,
                const CommandControl& control);
