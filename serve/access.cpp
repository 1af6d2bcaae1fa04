#include "serve/access.h"

#include <random>

namespace pellucine {

AccessRules accessRules(int port, const std::vector<std::string>& extraNames, std::string token) {
    AccessRules rules;
    rules.names = {"127.0.0.1", "localhost", "[::1]"};
    for (const std::string& name : extraNames) {
        const bool bare6 = name.find(':') != std::string::npos && name.front() != '[';
        std::string allowed;
        if (bare6) {
            allowed.append(1, '[').append(name).append(1, ']');
        } else {
            allowed = name;
        }
        rules.names.push_back(std::move(allowed));
    }
    rules.port = port;
    rules.token = std::move(token);
    return rules;
}

namespace {

// Host names are case-insensitive; ports and the rest are compared as bytes.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool namesServed(const AccessRules& rules, std::string_view authority) {
    std::string port(1, ':');
    port += std::to_string(rules.port);
    if (authority.size() <= port.size() ||
        authority.substr(authority.size() - port.size()) != port) {
        return false;
    }
    const std::string_view name = authority.substr(0, authority.size() - port.size());
    for (const std::string& allowed : rules.names) {
        if (sameName(name, allowed)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool hostAllowed(const AccessRules& rules, std::string_view host) {
    return namesServed(rules, host);
}

bool originAllowed(const AccessRules& rules, const std::optional<std::string>& origin) {
    if (!origin) {
        return true;
    }
    constexpr std::string_view scheme = "http://";
    return origin->starts_with(scheme) &&
           namesServed(rules, std::string_view(*origin).substr(scheme.size()));
}

bool tokenMatches(const AccessRules& rules, std::string_view given) {
    if (rules.token.empty() || given.size() != rules.token.size()) {
        return false;
    }
    unsigned char differ = 0;
    for (std::size_t i = 0; i < given.size(); ++i) {
        differ |= static_cast<unsigned char>(given[i] ^ rules.token[i]);
    }
    return differ == 0;
}

std::optional<std::string> cookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const std::size_t end = std::min(header.find(';'), header.size());
        std::string_view pair = header.substr(0, end);
        while (!pair.empty() && pair.front() == ' ') {
            pair.remove_prefix(1);
        }
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
            pair[name.size()] == '=') {
            return std::string(pair.substr(name.size() + 1));
        }
        header.remove_prefix(std::min(end + 1, header.size()));
    }
    return std::nullopt;
}

std::string freshToken() {
    std::random_device source;
    constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 4; ++i) {
        unsigned word = source();
        for (int j = 0; j < 8; ++j, word >>= 4) {
            token += kDigits[word & 15];
        }
    }
    return token;
}

}  // namespace pellucine
