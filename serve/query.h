#pragma once

// The reading of an API request's query: the parameters allowed for an endpoint, turned into
// the words its command reads, so that a value is read exactly as the command reads it.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pellucine {

// One allowed parameter: the command's option name without the dashes, and whether it
// takes a value (a flag is given as name=, name=1 or name=true; name=0 or false leaves it out).
struct QueryParameter {
    std::string_view name;
    bool takesValue = true;
};

// The query's words for a command, or the reason it is refused.
struct QueryWords {
    std::vector<std::string> words;  // --name=value or --name, in the query's order
    std::map<std::string, std::string, std::less<>> server;  // the server's own parameters
    std::optional<std::string> problem;
};

// Reads the decoded parameters (in order) against the allowed ones; serverNames are read as
// the server's own (token, format, events, job...) and not passed on. Refuses an unknown or
// repeated name, a value with a space (a '+' not encoded as %2B arrives as one), a control
// byte, a value over valueMost bytes and a flag with a value.
QueryWords queryWords(const std::vector<std::pair<std::string, std::string>>& parameters,
                      std::span<const QueryParameter> allowed,
                      std::span<const std::string_view> serverNames, std::size_t valueMost);

}  // namespace pellucine
