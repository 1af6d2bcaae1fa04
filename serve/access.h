#pragma once

// Who may drive the server: the Host and Origin a request names and the token it carries.
// Any local user and any page open in the browser can reach a loopback port, so each
// request must name the served address and carry the token printed at start.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellucine {

// The names a request may give in Host (each with the port) and Origin (http://name:port).
struct AccessRules {
    std::vector<std::string> names;  // the loopback names, then those given with --host
    int port = 0;
    std::string token;
};

// The rules for a server on that port: 127.0.0.1, localhost, [::1] and the extra names (an
// IPv6 address is put in brackets).
AccessRules accessRules(int port, const std::vector<std::string>& extraNames, std::string token);

// Whether the Host header names an allowed name with the served port.
bool hostAllowed(const AccessRules& rules, std::string_view host);

// Whether an Origin header, when present, is http:// an allowed name with the served port.
bool originAllowed(const AccessRules& rules, const std::optional<std::string>& origin);

// Whether the token given equals the rules' one (compared in constant time).
bool tokenMatches(const AccessRules& rules, std::string_view given);

// The value of the cookie of that name in a Cookie header; nullopt where absent.
std::optional<std::string> cookieValue(std::string_view header, std::string_view name);

// A fresh token: 32 hex digits from the system's random source.
std::string freshToken();

}  // namespace pellucine
