/*
 * Checks the web server over real loopback connections, largely by giving the command line tool
 * the same parameters and demanding the same output. One parameter list serves both sides: it
 * becomes a percent-encoded query for the server and quoted options for the tool. Long jobs answer
 * with an event stream, which is cut into named events before its result is compared. Most tests
 * share one running server, so none of them may stop it, and a test that starts jobs must see them
 * end because others read the job count. The tests of the limits build servers of their own with
 * the settings they need.
 */
#include "serve/server.h"

// g++ 12 warns of overlapping copies in std::string concatenations that cannot overlap
// (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace pellucine;

namespace {

using Parameters = std::vector<std::pair<std::string, std::string>>;

// Every byte but the unreserved ones as %XX, as encodeURIComponent does.
std::string encoded(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // The cast matters for bytes above 127: a negative char is undefined input for isalnum,
        // and would print as more than two hex digits below.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            // Holds the percent sign, two digits and the closing zero: a '+' becomes "%2B".
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", byte);
            out += hex;
        }
    }
    return out;
}

// The first parameter is led by '?', the later ones by '&': {m, 7}, {a, 3} gives "?m=7&a=3". An
// empty list gives an empty string, so the result can be appended to any path.
std::string queryText(const Parameters& parameters) {
    std::string query;
    for (const auto& [name, value] : parameters) {
        query += (query.empty() ? "?" : "&") + encoded(name) + "=" + encoded(value);
    }
    return query;
}

// What the tool itself writes for the words (each quoted for the shell), and its status.
std::pair<std::string, int> toolOutput(const std::string& command, const Parameters& parameters,
                                       const std::string& extra = "") {
    std::string line = std::string("'") + PELLUCINE_CLI + "' " + command;
    for (const auto& [name, value] : parameters) {
        // An empty value makes a bare flag: {estimate, ""} becomes '--estimate', {shape, 1.5}
        // becomes '--shape=1.5'. The quotes keep the shell from expanding characters such as '*',
        // so a name or value must not contain a single quote itself.
        line += " '--" + name + (value.empty() ? "" : "=" + value) + "'";
    }
    // The extra words go in unquoted so that they can hold a redirection. Standard error is
    // dropped, which leaves only the document to compare.
    line += " " + extra + " 2>/dev/null";
    std::FILE* pipe = popen(line.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        // Appending by length keeps zero bytes, which a C string append would stop at.
        out.append(buffer, n);
    }
    const int status = pclose(pipe);
    // A tool ended by a signal has no exit status; -1 keeps it from passing for a success.
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// One event of a stream: the name from its "event: " line and the text of its "data: " lines.
struct Event {
    std::string name;
    std::string data;
};

// An event counts only once its blank line has come, so a stream cut off in the middle yields just
// the events that were complete. A block without a name is dropped, and lines with other prefixes
// are skipped.
std::vector<Event> eventsOf(const std::string& stream) {
    std::vector<Event> events;
    Event event;
    std::size_t at = 0;
    while (at < stream.size()) {
        // Without a further line break find gives npos, and the minimum then takes the rest of the
        // stream as the last line; the step past it ends the loop.
        const std::size_t end = std::min(stream.find('\n', at), stream.size());
        const std::string line = stream.substr(at, end - at);
        at = end + 1;
        if (line.empty()) {
            if (!event.name.empty()) {
                events.push_back(event);
            }
            event = Event{};
        } else if (line.starts_with("event: ")) {
            event.name = line.substr(7);
        } else if (line.starts_with("data: ")) {
            // Several data lines belong to one text and are joined by line breaks: "data: {" and
            // "data: }" give "{", a line break and "}".
            event.data += (event.data.empty() ? "" : "\n") + line.substr(6);
        }
    }
    return events;
}

// Takes the first result event. An empty string means there was none, which callers must rule out
// before they compare.
std::string resultOf(const std::vector<Event>& events) {
    for (const Event& event : events) {
        if (event.name == "result") {
            return event.data;
        }
    }
    return "";
}

// The document with its line breaks and the indentation after them taken out.
std::string compact(const std::string& document) {
    // The ordered type keeps the keys as they were written, so a changed order still shows; the
    // plain json type would sort them and hide it.
    return nlohmann::ordered_json::parse(document).dump();
}

// A server on a free loopback port, with a known token.
struct Running {
    // Binding happens on the caller's thread before run() starts on its own, so the picked port is
    // known as soon as the constructor returns. If binding fails no thread is started, and the
    // destructor copes with that through joinable().
    explicit Running(ServeSettings settings) {
        settings.port = 0;
        settings.token = "feedfacefeedfacefeedfacefeedface";
        settings.version = "test";
        server = std::make_unique<ExplorerServer>(settings);
        std::string error;
        bound = server->bind(error);
        EXPECT_TRUE(bound) << error;
        if (bound) {
            serving = std::thread([this] { server->run(); });
        }
    }
    ~Running() {
        // Must come before the join, because run() goes on until stop() is called. A test may
        // already have stopped the server itself, so this can be the second call.
        server->stop();
        if (serving.joinable()) {
            serving.join();
        }
    }
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", server->port());
        // Two minutes instead of the library's few seconds, as an answer may have to wait for
        // computing.
        c.set_read_timeout(120, 0);
        c.set_url_encode(false);  // the tests encode, or not, themselves
        c.set_default_headers({{"X-Pellucine-Token", server->token()}});
        return c;
    }
    // The serving thread reaches this through the captured object, so the pointer must stay in
    // place until the destructor has joined the thread.
    std::unique_ptr<ExplorerServer> server;
    std::thread serving;
    bool bound = false;
};

ServeSettings fourThreads() {
    ServeSettings settings;
    // A fixed number keeps the limits that follow from it alike on every machine; 0 would take the
    // count of the cores.
    settings.threads = 4;
    return settings;
}

// Waits for the condition; gives up (and so fails) after a minute, which only a fault takes.
template <class Condition>
bool eventually(Condition condition) {
    for (int i = 0; i < 6000; ++i) {
        // The condition is tried before the first sleep, so one that already holds costs no
        // waiting.
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Holds the server shared by the tests of this suite. It is started once before the first of them
// and deleted after the last, which stops it and joins its thread; jobs and connections left
// behind by one test are therefore met by the next.
class ServerTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { running = new Running(fourThreads()); }
    static void TearDownTestSuite() { delete running; }
    static Running* running;
};

Running* ServerTest::running = nullptr;

}  // namespace

TEST_F(ServerTest, ServesThePageAndSetsTheCookie) {
    // A bare client without the token header, so the page has to open by the token in the query
    // alone.
    httplib::Client c("127.0.0.1", running->server->port());
    const auto page = c.Get(("/?token=" + running->server->token()).c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<html"), std::string::npos);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page->get_header_value("Set-Cookie"), "pellucine_token=" + running->server->token() +
                                                        "; Path=/; HttpOnly; SameSite=Strict");
    // No header or query token here: the cookie by itself must open the API.
    const auto byCookie = c.Get("/api/version", {{"Cookie", "pellucine_token=" +
                                                                running->server->token()}});
    ASSERT_TRUE(byCookie);
    EXPECT_EQ(byCookie->status, 200);
    EXPECT_EQ(nlohmann::json::parse(byCookie->body)["version"], "test");
}

// Random generators up to 2^128, in the integer forms the command reads, some with a '+'.
TEST_F(ServerTest, AnalyzeIsTheCommandsDocument) {
    std::mt19937_64 random(20261231);
    httplib::Client c = running->client();
    for (int i = 0; i < 200; ++i) {
        // The remainder is 0 to 126, so the width runs from 2 to 128 bits.
        const int bits = 2 + static_cast<int>(random() % 127);
        unsigned __int128 m = (static_cast<unsigned __int128>(random()) << 64) | random();
        // Shifting a 128-bit value by 128 is undefined, so the full width takes the number as
        // drawn; any other width keeps the values below 2^bits.
        m = bits == 128 ? m : m % (static_cast<unsigned __int128>(1) << bits);
        // Lifting 0 and 1 to 2 also keeps the bound of below(m) from being zero, which would
        // divide by zero.
        m = m < 2 ? 2 : m;
        const auto below = [&](unsigned __int128 bound) {
            return ((static_cast<unsigned __int128>(random()) << 64) | random()) % bound;
        };
        // The standard library has no to_string for 128-bit integers. Digits come out lowest first
        // and are put in front; the do loop makes zero print as "0" and not as nothing.
        const auto decimal = [](unsigned __int128 v) {
            std::string text;
            do {
                text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
                v /= 10;
            } while (v != 0);
            return text;
        };
        std::string mText = decimal(m);
        if (i % 10 == 0 && bits > 3) {
            // Each tenth case is written as a power plus an offset, so its '+' must survive the
            // encoding. The other values were drawn below the old modulus and may exceed this one:
            // with 10 bits they reach 1022, while the new modulus can be as small as 512. Whatever
            // the tool decides about them, the server must agree.
            mText = "2^" + std::to_string(bits - 1) + "+" + decimal(below(1000));
        }
        // Each third case has a zero increment, and the dimensions run from 2 to 8.
        const Parameters parameters = {{"m", mText},
                                       {"a", decimal(below(m))},
                                       {"c", i % 3 == 0 ? "0" : decimal(below(m))},
                                       {"zo", decimal(below(m))},
                                       {"dimensions", std::to_string(2 + random() % 7)}};
        const auto [expected, code] = toolOutput("analyze --json", parameters);
        const auto answer = c.Get(("/api/analyze" + queryText(parameters)).c_str());
        ASSERT_TRUE(answer);
        // A success must match byte for byte. For a refusal only the status is checked, as the
        // tool's message went to the dropped standard error.
        if (code == 0) {
            EXPECT_EQ(answer->status, 200) << answer->body;
            EXPECT_EQ(answer->body, expected) << queryText(parameters);
        } else {
            EXPECT_GE(answer->status, 400) << queryText(parameters);
        }
    }
}

TEST_F(ServerTest, APlusReadsRightEncodedAndIsRefusedBare) {
    httplib::Client c = running->client();
    // The query decodes to 65430*2^31+1, which is 65430 * 2147483648 + 1 = 140509855088641, the
    // modulus expected below.
    const auto good = c.Get("/api/analyze?m=65430*2%5E31%2B1&a=48271&dimensions=2");
    ASSERT_TRUE(good);
    ASSERT_EQ(good->status, 200) << good->body;
    EXPECT_EQ(nlohmann::json::parse(good->body)["generator"]["m"], 140509855088641u);
    // Form decoding turns a bare '+' into a space, so the text would no longer say what was meant.
    // The server has to refuse it and name the right encoding.
    const auto bare = c.Get("/api/analyze?m=65430*2%5E31+1&a=48271");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status, 400);
    EXPECT_NE(nlohmann::json::parse(bare->body)["error"].get<std::string>().find("%2B"),
              std::string::npos);
}

TEST_F(ServerTest, SampleAndFitAreTheCommandsValues) {
    httplib::Client c = running->client();
    const Parameters sample = {{"distribution", "weibull"}, {"shape", "1.5"}, {"count", "300"},
                               {"m", "2^31-1"}, {"a", "16807"}, {"zo", "42"}};
    const auto [lines, code] = toolOutput("sample", sample);
    ASSERT_EQ(code, 0);
    std::vector<double> expected;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        // The comparisons below are exact, so the printed digits must read back as the very same
        // doubles.
        expected.push_back(std::stod(line));
    }
    const auto json = c.Get(("/api/sample" + queryText(sample)).c_str());
    ASSERT_TRUE(json);
    ASSERT_EQ(json->status, 200) << json->body;
    EXPECT_EQ(nlohmann::json::parse(json->body).get<std::vector<double>>(), expected);
    Parameters raw = sample;
    raw.emplace_back("format", "f64");
    const auto f64 = c.Get(("/api/sample" + queryText(raw)).c_str());
    ASSERT_TRUE(f64);
    // Must stop the test on a mismatch, because the copy below relies on the size: 300 values of 8
    // bytes are 2400 bytes.
    ASSERT_EQ(f64->body.size(), expected.size() * sizeof(double));
    std::vector<double> values(expected.size());
    std::memcpy(values.data(), f64->body.data(), f64->body.size());
    EXPECT_EQ(values, expected);

    // The body as text and as raw doubles, against fit reading the same from standard input.
    const std::string file = testing::TempDir() + "serve_fit_samples";
    struct FitCase {
        Parameters parameters;
        std::string body;
    };
    // The first two bodies are the tool's own text lines, the third the raw doubles fetched above.
    // The empty value of estimate reaches the server as "estimate=" and the tool as a bare flag.
    const FitCase cases[] = {
        {{{"distribution", "weibull"}, {"shape", "1.5"}}, lines},
        {{{"distribution", "weibull"}, {"estimate", ""}}, lines},
        {{{"distribution", "weibull"}, {"shape", "1.5"}, {"input-format", "double"}}, f64->body},
    };
    for (const FitCase& fit : cases) {
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before the tool reads it.
        std::ofstream(file, std::ios::binary) << fit.body;
        const auto [document, fitCode] =
            toolOutput("fit --json --quiet --input -", fit.parameters, "< '" + file + "'");
        const auto answer = c.Post(("/api/fit" + queryText(fit.parameters)).c_str(), fit.body,
                                   "application/octet-stream");
        ASSERT_TRUE(answer);
        // A nonzero exit of the tool must show as 422, yet the body still has to be the document
        // the tool wrote.
        EXPECT_EQ(answer->status, fitCode == 0 ? 200 : 422) << answer->body;
        EXPECT_EQ(answer->body, document) << queryText(fit.parameters);
    }
    std::remove(file.c_str());
    // A form's content type must not turn the samples into parameters.
    const auto form = c.Post("/api/fit?distribution=uniform", "0.5\n0.25\n0.75\n",
                             "application/x-www-form-urlencoded");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->status, 200) << form->body;
}

TEST_F(ServerTest, SearchAndTestStreamTheCommandsDocuments) {
    httplib::Client c = running->client();
    struct StreamCase {
        std::string endpoint;
        Parameters parameters;
        std::string command;
    };
    // The server is always asked for two threads, while the random search runs the tool without a
    // thread count. The documents must agree all the same, so a result may not depend on the
    // number of threads.
    const StreamCase cases[] = {
        {"search", {{"m", "2^16"}, {"c", "1"}, {"dimensions", "4"}, {"from", "1"}, {"to", "4000"}},
         "search --json --threads=2"},
        {"search", {{"m", "2^31-1"}, {"random", "50"}, {"random-seed", "7"}}, "search --json"},
        {"test", {{"tests", "gap,collisions"}, {"m", "2^31-1"}, {"a", "48271"}, {"max-values", "4194304"}},
         "test --json --threads=2"},
    };
    for (const StreamCase& stream : cases) {
        Parameters parameters = stream.parameters;
        parameters.emplace_back("threads", "2");
        const auto answer = c.Get(("/api/" + stream.endpoint + queryText(parameters)).c_str());
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200);
        EXPECT_EQ(answer->get_header_value("Content-Type"), "text/event-stream");
        const std::vector<Event> events = eventsOf(answer->body);
        ASSERT_FALSE(events.empty());
        // The job event has to come first, since it carries the id that a client needs to cancel.
        EXPECT_EQ(events.front().name, "job");
        const auto [expected, code] = toolOutput(stream.command, stream.parameters);
        ASSERT_NE(resultOf(events), "") << answer->body;
        // A search result must match byte for byte, apart from the tool's final line break, which
        // the event does not carry. A test result is compared without its layout, and must have
        // reported steps on the way.
        if (stream.endpoint == "search") {
            EXPECT_EQ(resultOf(events) + "\n", expected);
        } else {
            EXPECT_EQ(compact(resultOf(events)), compact(expected));
            EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                                    [](const Event& e) { return e.name == "step"; }));
        }
    }
}

TEST_F(ServerTest, LatticePointsAreThePicturesInTheirWindow) {
    httplib::Client c = running->client();
    // RANDU's triples: 9*x - 6*y + z is a whole number, so they lie on 15 planes.
    const auto answer =
        c.Get("/api/lattice?m=2%5E31&a=65539&c=0&zo=1&dimension=3&count=5000");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    // The header gives the number of points, and the body is bare floats, three for each: 5000 * 3
    // * 4 = 60000 bytes.
    const std::size_t n = std::stoul(answer->get_header_value("X-Point-Count"));
    ASSERT_EQ(n, 5000u);
    ASSERT_EQ(answer->body.size(), n * 3 * sizeof(float));
    std::vector<float> points(n * 3);
    std::memcpy(points.data(), answer->body.data(), answer->body.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double plane = 9.0 * points[3 * i] - 6.0 * points[3 * i + 1] + points[3 * i + 2];
        // Rounding a coordinate below 1 to float errs by at most 2^-25, about 3e-8. Weighted by 9
        // + 6 + 1 that is about 5e-7, well inside the tolerance.
        EXPECT_NEAR(plane, std::round(plane), 1e-5) << i;
    }
    const auto zoomed = c.Get("/api/lattice?m=2%5E31-1&a=48271&zo=1&dimension=2&zoom=1000&count=100");
    ASSERT_TRUE(zoomed);
    ASSERT_EQ(zoomed->status, 200) << zoomed->body;
    // The size is taken from the body because a zoomed window need not yield as many points as
    // were asked for.
    std::vector<float> corner(zoomed->body.size() / sizeof(float));
    std::memcpy(corner.data(), zoomed->body.data(), zoomed->body.size());
    ASSERT_FALSE(corner.empty());
    for (const float x : corner) {
        EXPECT_GE(x, 0.0f);
        // The upper bound is strict, so a double just under 1 that rounds up to 1.0f fails here.
        EXPECT_LT(x, 1.0f);
    }
}

TEST_F(ServerTest, HostileRequestsAreRefusedWithAReason) {
    const std::string token = running->server->token();
    const std::string host = "127.0.0.1:" + std::to_string(running->server->port());
    struct Case {
        const char* what;
        std::string method;
        std::string path;
        httplib::Headers headers;
        std::string body;
        int status;
    };
    const httplib::Headers withToken = {{"X-Pellucine-Token", token}};
    // Several rows sit just past a limit or just off a right value: the query's 5000 digits exceed
    // the 4096 bytes allowed, the body is one byte over 16 MiB, and the wrong token differs only
    // in its first digit. The row with the server's own Origin is the one that must succeed, which
    // shows that the header as such is not refused.
    const Case cases[] = {
        {"foreign Host", "GET", "/api/version", {{"X-Pellucine-Token", token}, {"Host", "evil.example:80"}}, "", 403},
        {"rebound Host", "GET", "/", {{"Host", "evil.example:" + std::to_string(running->server->port())}}, "", 403},
        {"cross-site Origin", "GET", "/api/version", {{"X-Pellucine-Token", token}, {"Origin", "http://evil.example"}}, "", 403},
        {"null Origin", "GET", "/api/version", {{"X-Pellucine-Token", token}, {"Origin", "null"}}, "", 403},
        {"own Origin", "GET", "/api/version", {{"X-Pellucine-Token", token}, {"Origin", "http://" + host}}, "", 200},
        {"missing token", "GET", "/api/version", {}, "", 403},
        {"wrong token", "GET", "/api/version", {{"X-Pellucine-Token", "0" + token.substr(1)}}, "", 403},
        {"wrong token for the page", "GET", "/?token=00", {}, "", 403},
        {"oversized query", "GET", "/api/analyze?m=" + std::string(5000, '1'), withToken, "", 400},
        {"oversized body", "POST", "/api/fit?distribution=uniform", withToken, std::string((16 << 20) + 1, '1'), 413},
        {"absurd dimensions", "GET", "/api/analyze?dimensions=1000000", withToken, "", 400},
        {"absurd sample count", "GET", "/api/sample?distribution=uniform&count=1e12", withToken, "", 400},
        {"absurd lattice count", "GET", "/api/lattice?count=1e9", withToken, "", 400},
        {"absurd search", "GET", "/api/search?m=2%5E64&random=1e15", withToken, "", 400},
        {"absurd battery", "GET", "/api/test?level=large", withToken, "", 400},
        {"a file named", "GET", "/api/analyze?png=%2Ftmp%2Fx", withToken, "", 400},
        {"a file to read", "POST", "/api/fit?input=%2Fetc%2Fpasswd", withToken, "", 400},
        {"a batch", "GET", "/api/analyze?batch=-", withToken, "", 400},
        {"a parameter twice", "GET", "/api/analyze?m=7&m=9", withToken, "", 400},
        {"a control byte", "GET", "/api/analyze?m=7%0A", withToken, "", 400},
        {"outside the page", "GET", "/../../etc/passwd", {}, "", 404},
        {"encoded outside the page", "GET", "/%2e%2e%2fetc%2fpasswd", {}, "", 404},
        {"a folder", "GET", "/serve/page/index.html", {}, "", 404},
        {"no such endpoint", "GET", "/api/nothing", withToken, "", 404},
        {"no such job", "POST", "/api/cancel?job=nope", withToken, "", 404},
        {"the command's refusal", "GET", "/api/analyze?m=0", withToken, "", 422},
    };
    for (const Case& c : cases) {
        // A new client without default headers for each row, so a request carries the token only
        // where the row says so.
        httplib::Client client("127.0.0.1", running->server->port());
        // Paths must go out as written; encoding them again would turn "%2e" into "%252e" and test
        // something else.
        client.set_url_encode(false);
        const auto answer = c.method == "GET"
                                ? client.Get(c.path.c_str(), c.headers)
                                : client.Post(c.path.c_str(), c.headers, c.body, "text/plain");
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, c.status) << c.what << ": " << answer->body;
        if (c.status != 200) {
            EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json") << c.what;
            // With exceptions off, a body that is not JSON gives a discarded value, which is no
            // object, so the row fails with its name instead of throwing.
            const auto body = nlohmann::json::parse(answer->body, nullptr, false);
            EXPECT_TRUE(body.is_object() && body.contains("error")) << c.what << ": " << answer->body;
        }
    }
}

TEST_F(ServerTest, GarbageAndSlowClientsCostNothing) {
    // Plain sockets, because the HTTP client would only send well-formed requests.
    const auto connect = [&] {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(running->server->port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    };
    std::mt19937 random(5);
    std::vector<int> idle;
    for (int i = 0; i < 20; ++i) {
        const int fd = connect();
        std::string garbage(1 + random() % 3000, '\0');
        for (char& c : garbage) {
            c = static_cast<char>(random());
        }
        // Cases 0, 4, 8, 12 and 16 send a request whose headers never end. Their numbers are even,
        // so they are among the ten connections kept open below.
        if (i % 4 == 0) {
            garbage = "GET /api/version HTTP/1.1\r\nHost: 127.0.0.1";  // never finished
        }
        // The server may already have closed the connection. The flag turns the signal that would
        // end this process into an error, and that result does not matter here.
        [[maybe_unused]] const ssize_t sent = send(fd, garbage.data(), garbage.size(), MSG_NOSIGNAL);
        (i % 2 == 0 ? idle.push_back(fd) : void(close(fd)));
    }
    // Up to ten silent connections are open now, more than the eight connection threads that four
    // computing threads give. An ordinary request must still be answered within the client's
    // timeout.
    const auto answer = running->client().Get("/api/version");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    for (const int fd : idle) {
        close(fd);
    }
}

TEST_F(ServerTest, AThousandRequestsFiftyAtATime) {
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    // Fifty connections exceed the eight connection threads, but the rest fit among the 64 that
    // may wait, so none has to be turned away. With 20 requests each that makes the 1000 expected
    // below.
    for (int t = 0; t < 50; ++t) {
        clients.emplace_back([&, t] {
            httplib::Client c = running->client();
            for (int i = 0; i < 20; ++i) {
                const std::string path = (t + i) % 2 == 0
                                             ? "/api/version"
                                             : "/api/analyze?m=2%5E31-1&a=" + std::to_string(16807 + i) +
                                                   "&dimensions=3";
                const auto answer = c.Get(path.c_str());
                // Adds 1 or 0; a request without any answer counts as 0 and its status is not
                // touched.
                good += answer && answer->status == 200;
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    EXPECT_EQ(good.load(), 1000);
}

TEST_F(ServerTest, AJobStopsWhenItsClientGoesOrCancels) {
    httplib::Client c = running->client();
    // Far more candidates than finish in the test's time.
    const std::string path = "/api/search?m=2%5E61-1&random=1e8&dimensions=8&threads=1";
    std::string seen;
    const auto vanished = c.Get(path.c_str(), [&](const char* data, std::size_t n) {
        seen.append(data, n);
        // Searches all the text so far, as the marker may be split between two chunks. Returning
        // false makes the client drop the connection.
        return seen.find("event: progress") == std::string::npos;  // leave after the first
    });
    EXPECT_NE(seen.find("event: job"), std::string::npos);
    // Also clears the way for the second half, where a count of 1 must mean the new job.
    EXPECT_TRUE(eventually([] { return running->server->jobsRunning() == 0; }));

    std::string stream;
    std::thread reader([&] {
        httplib::Client own = running->client();
        own.Get(path.c_str(), [&](const char* data, std::size_t n) {
            stream.append(data, n);
            return true;
        });
    });
    ASSERT_TRUE(eventually([] { return running->server->jobsRunning() == 1; }));
    std::string id;
    ASSERT_TRUE(eventually([&] {
        // The reader's buffer is only read once the job has said its name.
        return running->server->jobsRunning() == 1 && stream.find("\n\n") != std::string::npos;
    }));
    id = nlohmann::json::parse(eventsOf(stream).front().data)["job"];
    const auto cancelled = c.Post(("/api/cancel?job=" + id).c_str());
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->status, 200);
    reader.join();
    const std::vector<Event> events = eventsOf(stream);
    ASSERT_FALSE(events.empty());
    // A cancelled job must close its stream with an error event, so that a client can tell it from
    // a finished one.
    EXPECT_EQ(events.back().name, "error");
    // Checked without waiting: a job has to leave the count before its stream ends.
    EXPECT_EQ(running->server->jobsRunning(), 0u);
}

TEST(ServerLimits, WorkBeyondTheThreadsWaitsOrIsRefused) {
    ServeSettings settings;
    settings.threads = 2;
    settings.waitingJobs = 1;
    Running small(settings);
    // Asks for both threads, so one such job takes all there are and the next has to wait.
    const std::string path = "/api/search?m=2%5E61-1&random=1e8&threads=2";
    std::vector<std::thread> readers;
    std::atomic<int> started{0};
    for (int i = 0; i < 2; ++i) {  // one runs on both threads, one waits
        readers.emplace_back([&] {
            httplib::Client c = small.client();
            c.Get(path.c_str(), [&](const char*, std::size_t) {
                ++started;
                return true;
            });
        });
    }
    // Once both are counted, one holds the threads and the other the single waiting place, so a
    // third request can only be refused.
    ASSERT_TRUE(eventually([&] { return small.server->jobsRunning() == 2; }));
    const auto refused = small.client().Get(path.c_str());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_NE(refused->body.find("busy"), std::string::npos);
    // Ends both jobs and with them the readers' requests; without it the joins would wait for
    // searches far too long to finish.
    small.server->stop();
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_TRUE(eventually([&] { return small.server->jobsRunning() == 0; }));
}

TEST(ServerLimits, APortInUseIsNamed) {
    Running first(fourThreads());
    ServeSettings settings;
    // The port the first server really got, not 0, which would simply pick another free one.
    settings.port = first.server->port();
    ExplorerServer second(settings);
    std::string error;
    EXPECT_FALSE(second.bind(error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
}

// The resident memory of this process (the server's and the clients') after 10,000
// requests of each kind the page makes often.
TEST_F(ServerTest, MemoryStaysFlatOverTenThousandRequests) {
    const auto resident = [] {
        std::ifstream statm("/proc/self/statm");
        long pages = 0, rss = 0;
        statm >> pages >> rss;
        // The second field of statm is the resident size in pages, turned into bytes here.
        return rss * sysconf(_SC_PAGESIZE);
    };
    httplib::Client c = running->client();
    const auto round = [&](int n) {
        for (int i = 0; i < n; ++i) {
            const char* paths[] = {"/api/version", "/api/analyze?m=2%5E31-1&a=48271&dimensions=2",
                                   "/api/sample?distribution=uniform&count=100", "/api/nothing",
                                   "/api/analyze?m=bad"};
            // Cycles through the five paths, so 10,000 requests are 2,000 of each, refusals
            // included.
            const auto answer = c.Get(paths[i % 5]);
            ASSERT_TRUE(answer);
        }
    };
    // A first round lets buffers and the allocator's pools grow to their usual size, so that this
    // growth is not taken for a leak.
    round(1000);
    const long before = resident();
    // The growth allowed over this round is 1 MiB, about 105 bytes a request. Under the address
    // sanitizer, which holds back freed memory, the figures are only printed.
    round(10000);
    const long after = resident();
    std::printf("resident memory: %ld KiB before, %ld KiB after 10,000 requests\n", before / 1024,
                after / 1024);
#if !defined(__SANITIZE_ADDRESS__)
    // The allocator may keep some freed pages; a leak of even 100 bytes a request shows.
    EXPECT_LT(after - before, 1 << 20);
#endif
}
