#include "cli/options.h"

#include <algorithm>
#include <vector>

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

// Words people use for options that have another name here.
struct Synonym {
    std::string_view word;
    std::string_view option;
};
constexpr Synonym kSynonyms[] = {
    {"seed", "zo"},          {"modulus", "m"},        {"multiplier", "a"}, {"increment", "c"},
    {"count", "iterations"}, {"iterations", "count"}, {"n", "count"},      {"out", "output"},
};

char lowerCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Edits (insert, delete, change, swap of neighbours) from a to b, ignoring case.
std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const bool same = lowerCase(a[i - 1]) == lowerCase(b[j - 1]);
            d[i][j] =
                std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same ? 0 : 1)});
            if (i > 1 && j > 1 && lowerCase(a[i - 1]) == lowerCase(b[j - 2]) &&
                lowerCase(a[i - 2]) == lowerCase(b[j - 1])) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The options an unknown name may have meant: its synonym and the options named after it
// ("seed" in "random-seed"); else the nearest names within a typo or two; else the one
// option it begins.
std::vector<std::string_view> suggestions(std::string_view word,
                                          std::span<const OptionSpec> specs) {
    const auto known = [&](std::string_view name) {
        return std::any_of(specs.begin(), specs.end(),
                           [name](const OptionSpec& spec) { return spec.name == name; });
    };
    std::vector<std::string_view> found;
    for (const Synonym& synonym : kSynonyms) {
        if (synonym.word == word && known(synonym.option)) {
            found.push_back(synonym.option);
        }
    }
    for (const OptionSpec& spec : specs) {
        if (spec.name.size() > word.size() && spec.name.ends_with(word) &&
            spec.name[spec.name.size() - word.size() - 1] == '-') {
            found.push_back(spec.name);
        }
    }
    if (!found.empty() || word.size() > 64) {
        return found;
    }
    const std::size_t allowed = word.size() <= 4 ? 1 : 2;
    std::size_t best = allowed + 1;
    for (const OptionSpec& spec : specs) {
        const std::size_t distance = editDistance(word, spec.name);
        if (distance < best) {
            best = distance;
            found.clear();
        }
        if (distance == best) {
            found.push_back(spec.name);
        }
    }
    if (!found.empty() || word.size() < 2) {
        return found;
    }
    for (const OptionSpec& spec : specs) {
        if (spec.name.starts_with(word)) {
            found.push_back(spec.name);
        }
    }
    return found.size() == 1 ? found : std::vector<std::string_view>{};
}

std::string unknownOption(std::string_view word, std::span<const OptionSpec> specs) {
    std::string reason = "unknown option " + quotedOption(word);
    const std::vector<std::string_view> close = suggestions(word, specs);
    for (std::size_t i = 0; i < close.size(); ++i) {
        reason += i == 0 ? "; did you mean " : i + 1 == close.size() ? " or " : ", ";
        reason += quotedOption(close[i]);
    }
    return close.empty() ? reason : reason + "?";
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
            reason = unknownOption(word, specs);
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

std::vector<std::string> splitList(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}
