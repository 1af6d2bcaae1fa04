#pragma once

#include <cstddef>
#include <ostream>
#include <string_view>

#include "cli/options.h"
#include "engine/randomvariate.h"

// --zo, --m, --a, --c in this order, to append to a command's own options.
inline constexpr OptionSpec kGeneratorOptionSpecs[] = {
    {"zo", true}, {"m", true}, {"a", true}, {"c", true}};

// Sets generator to the start-up constants with each given one read strictly and stored,
// restarted at Zo, and checks that it can advance as `run` does. firstIndex is the index of
// --zo among the command's specs; command names the help a usage error points to. Returns kExitOk,
// or prints the reason and returns kExitUsage (not a number) or kExitFailure (no sound run).
int readGenerator(const ParsedOptions& parsed, std::size_t firstIndex, std::string_view command,
                  RandomVariate& generator, std::ostream& err);
