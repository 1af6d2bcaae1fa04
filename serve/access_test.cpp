#include "serve/access.h"

#include <gtest/gtest.h>

using namespace pellucine;

TEST(Access, HostAndOriginNameTheServedAddress) {
    const AccessRules rules = accessRules(8765, {"lab.example", "fe80::1"}, "t");
    struct Case {
        const char* host;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1:8765", true},
        {"localhost:8765", true},
        {"LOCALHOST:8765", true},
        {"[::1]:8765", true},
        {"lab.example:8765", true},
        {"[fe80::1]:8765", true},
        {"127.0.0.1:8766", false},
        {"127.0.0.1", false},
        {"evil.example:8765", false},
        {"localhost.evil:8765", false},
        {"", false},
        {":8765", false},
        {"127.0.0.1:8765:8765", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hostAllowed(rules, c.host), c.allowed) << c.host;
        EXPECT_EQ(originAllowed(rules, std::string("http://") + c.host), c.allowed) << c.host;
    }
    EXPECT_TRUE(originAllowed(rules, std::nullopt));
    for (const char* origin : {"null", "https://127.0.0.1:8765", "http://127.0.0.1:8765/", ""}) {
        EXPECT_FALSE(originAllowed(rules, std::string(origin))) << origin;
    }
}

TEST(Access, TokenAndCookie) {
    const AccessRules rules = accessRules(1, {}, "0123456789abcdef");
    EXPECT_TRUE(tokenMatches(rules, "0123456789abcdef"));
    EXPECT_FALSE(tokenMatches(rules, "0123456789abcdeF"));
    EXPECT_FALSE(tokenMatches(rules, "0123456789abcde"));
    EXPECT_FALSE(tokenMatches(rules, ""));
    EXPECT_FALSE(tokenMatches(accessRules(1, {}, ""), ""));

    EXPECT_EQ(cookieValue("a=1; pellucine_token=xyz; b=2", "pellucine_token"), "xyz");
    EXPECT_EQ(cookieValue("pellucine_token=", "pellucine_token"), "");
    EXPECT_EQ(cookieValue("xpellucine_token=1", "pellucine_token"), std::nullopt);
    EXPECT_EQ(cookieValue("", "pellucine_token"), std::nullopt);

    const std::string a = freshToken();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, freshToken());
}
