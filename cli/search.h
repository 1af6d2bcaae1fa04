#pragma once

#include <ostream>

#include "cli/commandcontrol.h"

// `pellucine-cli search --m M [--c C | --multiplicative] [--projections T1,...,Td]
// [--dimensions T] [--normalize best|laminated|rogers] [--best K]
// (--from A0 --to A1 | --random N [--random-seed S] | --near-sqrt W) [--threads N]
// [--shard I/N] [--json] [--quiet]`, or `search --merge FILE... [--json]` over shards' JSON
// lines. args are the words after "search". Returns the process exit code: 0 done, 1 a
// search that cannot run, shards that cannot be merged or are missing or interrupted, or a
// failed read; 2 a usage error; 130 interrupted (the best so far is written first).
int searchCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err);

// The same, stopping where control asks and counting its progress there.
int searchCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err,
                  const CommandControl& control);
