#include "cli/generatoroptions.h"

#include <optional>
#include <string>

#include "cli/messages.h"
#include "cli/strictnumber.h"
#include "run/graphcommand.h"

namespace {

// Zo, M, A and C of the generator at start-up.
constexpr double kStartUp[] = {7, 160000000, 5, 3};

}  // namespace

int readGenerator(const ParsedOptions& parsed, std::size_t firstIndex, std::string_view command,
                  RandomVariate& generator, std::ostream& err) {
    double constants[std::size(kStartUp)];
    for (std::size_t i = 0; i < std::size(kStartUp); ++i) {
        constants[i] = kStartUp[i];
        const std::optional<std::string>& text = parsed.values.at(firstIndex + i);
        if (!text) {
            continue;
        }
        std::string reason;
        const std::optional<double> value = readStrictReal(*text, reason);
        if (!value) {
            return usageError(
                err, command,
                "option '--" + std::string(kGeneratorOptionSpecs[i].name) + "': " + reason);
        }
        constants[i] = *value;
    }
    generator = RandomVariate(constants[0], constants[1], constants[2], constants[3]);
    // The values are finite here, so only the advance checks can refuse.
    if (const std::string message = checkConstants(GraphFields{}, generator); !message.empty()) {
        return failure(err, message);
    }
    return kExitOk;
}
