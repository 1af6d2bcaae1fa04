#include "report/exactjson.h"

#include <random>
#include <string_view>

namespace pellucine {

const std::string& wideMarker() {
    static const std::string marker = [] {
        std::random_device entropy;
        std::string text = "\x01\x02wide-";
        for (int i = 0; i < 16; ++i) {
            text.push_back(static_cast<char>('a' + entropy() % 26));
        }
        return text + ":";
    }();
    return marker;
}

namespace {

bool isDigits(std::string_view text) {
    if (!text.empty() && text.front() == '-') {
        text.remove_prefix(1);
    }
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::string spliceWideIntegers(std::string text) {
    // How nlohmann writes the marker inside a string: its two control bytes escaped.
    const std::string dumped = "\"\\u0001\\u0002" + wideMarker().substr(2);
    std::string result;
    result.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(dumped); at != std::string::npos;
         at = text.find(dumped, from)) {
        const std::size_t digits = at + dumped.size();
        const std::size_t end = text.find('"', digits);
        if (end == std::string::npos ||
            !isDigits(std::string_view(text).substr(digits, end - digits))) {
            result.append(text, from, digits - from);
            from = digits;
            continue;
        }
        result.append(text, from, at - from);
        result.append(text, digits, end - digits);
        from = end + 1;
    }
    result.append(text, from, std::string::npos);
    return result;
}

}  // namespace pellucine
