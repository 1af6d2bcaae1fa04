/*
 * Turns decoded query parameters into command-line words, or stops at the first one it must
 * refuse. Each parameter passes the same checks on repetition, length, spaces and control bytes
 * before its name is looked up, first among the server's own names and then among the endpoint's.
 * On a refusal the words gathered so far stay in the result, so callers must look at problem
 * first.
 */
#include "serve/query.h"

#include <algorithm>
#include <set>

namespace pellucine {

namespace {

std::string namesOf(std::span<const QueryParameter> allowed) {
    std::string names;
    for (const QueryParameter& parameter : allowed) {
        names += (names.empty() ? "" : ", ") + std::string(parameter.name);
    }
    return names;
}

// The bytes with every control byte as \xNN, so an echoed name cannot drive a terminal.
std::string shownBytes(std::string_view bytes) {
    // A byte of 0x1b comes out as \x1b: its high four bits pick the 1, its low four the b. Bytes
    // from 0x80 up pass unchanged, so UTF-8 text stays readable.
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            constexpr char kDigits[] = "0123456789abcdef";
            text += "\\x";
            text += kDigits[byte >> 4];
            text += kDigits[byte & 15];
        } else {
            text += c;
        }
    }
    return text;
}

}  // namespace

QueryWords queryWords(const std::vector<std::pair<std::string, std::string>>& parameters,
                      std::span<const QueryParameter> allowed,
                      std::span<const std::string_view> serverNames, std::size_t valueMost) {
    QueryWords result;
    std::set<std::string, std::less<>> seen;
    for (const auto& [name, value] : parameters) {
        const std::string where = "parameter '" + shownBytes(name) + "'";
        // insert reports false for a name already seen, which covers the server's own names too.
        if (!seen.insert(name).second) {
            result.problem = where + " is given twice";
            return result;
        }
        if (value.size() > valueMost) {
            result.problem = where + ": the value is over " + std::to_string(valueMost) + " bytes";
            return result;
        }
        if (value.find(' ') != std::string::npos) {
            result.problem = where + ": '" + shownBytes(value) +
                             "' holds a space; a '+' in a value must be sent as %2B";
            return result;
        }
        if (std::any_of(value.begin(), value.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
            result.problem = where + ": '" + shownBytes(value) + "' holds a control byte";
            return result;
        }
        if (std::find(serverNames.begin(), serverNames.end(), name) != serverNames.end()) {
            result.server.emplace(name, value);
            continue;
        }
        const auto found = std::find_if(allowed.begin(), allowed.end(),
                                        [&](const QueryParameter& p) { return p.name == name; });
        if (found == allowed.end()) {
            result.problem = where + " is not one of " + namesOf(allowed);
            return result;
        }
        if (found->takesValue) {
            // The value is joined to its name with '=', so a value that starts with dashes cannot
            // be taken for another option.
            result.words.push_back("--" + name + "=" + value);
        } else if (value.empty() || value == "1" || value == "true") {
            result.words.push_back("--" + name);
        } else if (value != "0" && value != "false") {
            result.problem = where + ": a flag takes 1 or 0, not '" + shownBytes(value) + "'";
            return result;
        }
    }
    return result;
}

}  // namespace pellucine
