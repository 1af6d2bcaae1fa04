#include "cli/projectionsreport.h"

#include <charconv>
#include <stdexcept>

#include "cli/messages.h"
#include "theory/projections.h"

using namespace pellucine;

std::optional<std::vector<int>> readProjectionBounds(std::string_view text, std::string& reason) {
    std::vector<int> bounds;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view word = text.substr(0, comma);
        int value = 0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        if (word.empty() || error != std::errc() || end != word.data() + word.size()) {
            reason = "option '--projections': '" + shown(word) + "' is not a whole number";
            return std::nullopt;
        }
        bounds.push_back(value);
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    try {
        MeritCriterion criterion(bounds);
    } catch (const std::invalid_argument& error) {
        std::string_view why = error.what();
        if (why.starts_with("projections: ")) {
            why.remove_prefix(std::string_view("projections: ").size());
        }
        reason = "option '--projections': " + std::string(why);
        return std::nullopt;
    }
    return bounds;
}
