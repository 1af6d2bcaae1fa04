#pragma once

// The serve command itself, run by the program pellucine-serve that `pellucine-cli serve`
// starts, so that only it loads the HTTP library.

#include <ostream>

// `pellucine-cli serve [--port N] [--host H] [--open]`: the explorer in the browser. Prints
// the address with its token on out and serves until SIGINT or SIGTERM. Returns 130 when so
// ended, 1 where the address cannot be bound (a port in use says so), 2 on a usage error.
int serveCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err);
