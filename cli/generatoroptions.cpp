#include "cli/generatoroptions.h"

#include <optional>
#include <string>

#include "cli/messages.h"
#include "cli/strictnumber.h"
#include "run/graphcommand.h"

namespace {

using Setter = void (RandomVariate::*)(double);
constexpr Setter kSetters[] = {&RandomVariate::setZo, &RandomVariate::setM, &RandomVariate::setA,
                               &RandomVariate::setC};

}  // namespace

int readGenerator(const ParsedOptions& parsed, std::size_t firstIndex, std::string_view command,
                  RandomVariate& generator, std::ostream& err) {
    generator = RandomVariate();
    for (std::size_t i = 0; i < std::size(kSetters); ++i) {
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
        (generator.*kSetters[i])(*value);
    }
    generator.restart();
    // The values are finite here, so only the advance checks can refuse.
    if (const std::string message = checkConstants(GraphFields{}, generator); !message.empty()) {
        return failure(err, message);
    }
    return kExitOk;
}
