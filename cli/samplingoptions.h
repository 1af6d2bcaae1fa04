#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "run/samplingsetup.h"

using namespace pellucine;

// The options that `sample` and `fit` share: the distribution, its parameters, the count
// and the generator. Each command appends its own options after kSamplingOptionCount.

// Option specs: distribution, count, the seven parameters, then kAnyGeneratorSpecs.
std::vector<OptionSpec> samplingOptionSpecs();
inline constexpr std::size_t kSamplingOptionCount = 2 + kSamplingParameterCount + 10;

// Reads and checks the shared options of parsed (given by samplingOptionSpecs() first) into
// setup, and the generator's notes (for standard error unless quiet) into notes.
// Returns kExitOk, or prints the reason naming the option and returns kExitUsage (a text
// that is not a value of the option, a parameter the distribution does not take, a missing
// one) or kExitFailure (values that cannot give a sound run); usage errors come first.
// When estimating, a parameter without a default may be left out and the values are not yet
// checked: checkSamplingSetup does that once the estimates are in.
int readSamplingSetup(const ParsedOptions& parsed, std::string_view command, SamplingSetup& setup,
                      std::vector<std::string>& notes, std::ostream& err, bool estimating = false);
