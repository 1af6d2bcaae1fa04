#include "output/shownname.h"

#include <cerrno>
#include <cstring>

namespace pellucine {

std::string shownName(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            text += "\\x";
            text += kHex[byte >> 4];
            text += kHex[byte & 0xf];
        } else {
            text += c;
        }
    }
    return text;
}

std::string shownValue(std::string_view bytes) {
    constexpr std::size_t kLongestValue = 80;
    if (bytes.size() <= kLongestValue) {
        return shownName(bytes);
    }
    return shownName(bytes.substr(0, kLongestValue)) + "...";
}

std::string writeFailureReason(int error) {
    std::string reason = std::strerror(error);
    if (error == EFBIG) {
        reason += " (the file-size limit, ulimit -f)";
    }
    return reason;
}

}  // namespace pellucine
