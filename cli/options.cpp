#include "cli/options.h"

#include <algorithm>

bool readOptions(int argc, const char* const* args, std::span<const std::string_view> names,
                 OptionValues& values, std::string& reason) {
    values.assign(names.size(), std::nullopt);
    for (int i = 0; i < argc; ++i) {
        std::string_view word = args[i];
        if (word.substr(0, 2) != "--") {
            reason = "unexpected argument '" + std::string(word) + "'";
            return false;
        }
        word.remove_prefix(2);
        std::optional<std::string_view> value;
        if (const std::size_t equals = word.find('='); equals != std::string_view::npos) {
            value = word.substr(equals + 1);
            word = word.substr(0, equals);
        }
        const std::string quoted = "'--" + std::string(word) + "'";
        const auto found = std::find(names.begin(), names.end(), word);
        if (found == names.end()) {
            reason = "unknown option " + quoted;
            return false;
        }
        std::optional<std::string>& slot = values[found - names.begin()];
        if (slot) {
            reason = "option " + quoted + " given twice";
            return false;
        }
        if (!value) {
            if (i + 1 == argc) {
                reason = "option " + quoted + " needs a value";
                return false;
            }
            value = args[++i];
        }
        slot = std::string(*value);
    }
    return true;
}
