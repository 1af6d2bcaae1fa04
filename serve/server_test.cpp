#include "serve/server.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

using namespace pellucine;

namespace {

// A server on a free loopback port for the whole suite, with a known token.
class ServerTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        ServeSettings settings;
        settings.port = 0;
        settings.token = "feedfacefeedfacefeedfacefeedface";
        settings.version = "test";
        settings.threads = 4;
        server = new ExplorerServer(settings);
        std::string error;
        ASSERT_TRUE(server->bind(error)) << error;
        serving = new std::thread([] { server->run(); });
    }
    static void TearDownTestSuite() {
        server->stop();
        serving->join();
        delete serving;
        delete server;
    }

    static httplib::Headers withToken(httplib::Headers headers = {}) {
        headers.emplace("X-Pellucine-Token", server->token());
        return headers;
    }

    static httplib::Client client() {
        httplib::Client c("127.0.0.1", server->port());
        c.set_read_timeout(60, 0);
        return c;
    }

    static ExplorerServer* server;
    static std::thread* serving;
};

ExplorerServer* ServerTest::server = nullptr;
std::thread* ServerTest::serving = nullptr;

}  // namespace

TEST_F(ServerTest, ServesThePageAndSetsTheCookie) {
    httplib::Client c = client();
    const auto page = c.Get(("/?token=" + server->token()).c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<html"), std::string::npos);
    EXPECT_EQ(page->get_header_value("Set-Cookie"),
              "pellucine_token=" + server->token() + "; Path=/; HttpOnly; SameSite=Strict");
    const auto version = c.Get("/api/version", withToken());
    ASSERT_TRUE(version);
    EXPECT_EQ(version->status, 200);
    EXPECT_EQ(nlohmann::json::parse(version->body)["version"], "test");
}
