#include "cli/options.h"

#include <algorithm>

#include "cli/messages.h"

namespace {

bool isHelp(std::string_view word) {
    return word == "--help" || word == "-h";
}

// "--" and a letter: the next option, not a value.
bool looksLikeOption(std::string_view word) {
    if (word.size() < 3 || word.substr(0, 2) != "--") {
        return false;
    }
    const char c = word[2];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string quotedOption(std::string_view name) {
    return "'--" + shown(name) + "'";
}

}  // namespace

bool readOptions(int argc, const char* const* args, std::span<const OptionSpec> specs,
                 ParsedOptions& parsed, std::string& reason) {
    parsed.values.assign(specs.size(), std::nullopt);
    parsed.help = false;
    for (int i = 0; i < argc && std::string_view(args[i]) != "--"; ++i) {
        if (isHelp(args[i])) {
            parsed.help = true;
            return true;
        }
    }
    for (int i = 0; i < argc; ++i) {
        std::string_view word = args[i];
        if (word == "--") {
            if (i + 1 < argc) {
                reason = "unexpected argument '" + shown(args[i + 1]) + "'";
                return false;
            }
            break;
        }
        if (word.size() < 3 || word.substr(0, 2) != "--") {
            reason = "unexpected argument '" + shown(word) + "'";
            return false;
        }
        word.remove_prefix(2);
        std::optional<std::string_view> value;
        if (const std::size_t equals = word.find('='); equals != std::string_view::npos) {
            value = word.substr(equals + 1);
            word = word.substr(0, equals);
        }
        const auto found = std::find_if(specs.begin(), specs.end(), [word](const OptionSpec& spec) {
            return spec.name == word;
        });
        if (found == specs.end()) {
            reason = "unknown option " + quotedOption(word);
            return false;
        }
        std::optional<std::string>& slot = parsed.values[found - specs.begin()];
        if (slot) {
            reason = "option " + quotedOption(word) + " given twice";
            return false;
        }
        if (!found->takesValue) {
            if (value) {
                reason = "option " + quotedOption(word) + " takes no value";
                return false;
            }
            slot = std::string();
            continue;
        }
        if (!value) {
            if (i + 1 == argc || looksLikeOption(args[i + 1]) ||
                std::string_view(args[i + 1]) == "--") {
                reason = "option " + quotedOption(word) + " needs a value";
                return false;
            }
            value = args[++i];
        }
        slot = std::string(*value);
    }
    return true;
}
