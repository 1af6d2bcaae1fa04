#include "serve/server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "cli/analyze.h"
#include "serve/access.h"
#include "serve/budget.h"
#include "serve/pagefiles.h"
#include "serve/query.h"

namespace pellucine {

namespace {

using Json = nlohmann::ordered_json;
using Command = int (*)(int argc, const char* const* args, std::ostream& out, std::ostream& err);

constexpr std::string_view kTokenCookie = "pellucine_token";
constexpr std::string_view kTokenHeader = "X-Pellucine-Token";
constexpr std::size_t kValueMost = 1024;

// The server's own parameters, read beside any endpoint's.
constexpr std::string_view kServerNames[] = {"token", "format", "events", "job"};

// What the generator is: the options shared by every endpoint that takes one.
#define PELLUCINE_GENERATOR_PARAMETERS \
    {"zo"}, {"m"}, {"a"}, {"c"}, { "arithmetic" }

constexpr QueryParameter kAnalyzeParameters[] = {
    PELLUCINE_GENERATOR_PARAMETERS, {"dimensions"}, {"normalize"}, {"projections"}};

void sendError(httplib::Response& response, int status, std::string_view message) {
    response.status = status;
    response.set_content(Json{{"error", message}}.dump(), "application/json");
}

// The message a command wrote on its error stream, without the tool's name before each
// line or the hint to its help.
std::string commandMessage(const std::string& err) {
    std::string message;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Try 'pellucine-cli")) {
            continue;
        }
        if (line.starts_with("pellucine-cli: ")) {
            line.erase(0, 15);
        }
        message += (message.empty() ? "" : "\n") + line;
    }
    return message.empty() ? "the command failed without a message" : message;
}

// Decodes %XX and '+' (a space, as a form encodes one) in a query's name or value.
std::string decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        if (text[i] == '%' && i + 2 < text.size() + 0 && hex(text[i + 1]) >= 0 &&
            hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else if (text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// The parameters of the request's query in their order; a body is never read as them.
std::vector<std::pair<std::string, std::string>> queryOf(const httplib::Request& request) {
    std::vector<std::pair<std::string, std::string>> parameters;
    const std::size_t mark = request.target.find('?');
    if (mark == std::string::npos) {
        return parameters;
    }
    std::string_view rest = std::string_view(request.target).substr(mark + 1);
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('&'), rest.size());
        const std::string_view pair = rest.substr(0, end);
        if (!pair.empty()) {
            const std::size_t equals = std::min(pair.find('='), pair.size());
            parameters.emplace_back(
                decoded(pair.substr(0, equals)),
                equals < pair.size() ? decoded(pair.substr(equals + 1)) : std::string());
        }
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return parameters;
}

struct CommandOutcome {
    int code = 0;
    std::string out;
    std::string err;
};

CommandOutcome runWords(Command command, const std::vector<std::string>& words) {
    std::vector<const char*> args;
    for (const std::string& word : words) {
        args.push_back(word.c_str());
    }
    args.push_back(nullptr);
    std::ostringstream out;
    std::ostringstream err;
    CommandOutcome outcome;
    outcome.code = command(static_cast<int>(words.size()), args.data(), out, err);
    outcome.out = std::move(out).str();
    outcome.err = std::move(err).str();
    return outcome;
}

// A command's exit as an HTTP status: a usage error is the request's fault (400), a
// refusal of the values 422.
int statusOf(int code) { return code == 2 ? 400 : code == 1 ? 422 : 500; }

}  // namespace

struct ExplorerServer::State {
    ServeSettings settings;
    AccessRules rules;
    httplib::Server http;
    ThreadBudget budget;
    int port = 0;
    std::atomic<bool> stopping{false};

    explicit State(ServeSettings given)
        : settings(std::move(given)),
          budget(settings.threads, settings.waitingJobs) {}

    // The checks every request passes before its route: room, Host, Origin, size, token.
    httplib::Server::HandlerResponse admit(const httplib::Request& request,
                                           httplib::Response& response) {
        if (BoundedTaskQueue::overflowing()) {
            response.set_header("Connection", "close");
            sendError(response, 503, "busy: every connection thread is taken; try again");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!hostAllowed(rules, request.get_header_value("Host"))) {
            sendError(response, 403, "the Host header does not name this server");
            return httplib::Server::HandlerResponse::Handled;
        }
        const std::optional<std::string> origin =
            request.has_header("Origin") ? std::optional(request.get_header_value("Origin"))
                                         : std::nullopt;
        if (!originAllowed(rules, origin)) {
            sendError(response, 403, "the request comes from another site's page");
            return httplib::Server::HandlerResponse::Handled;
        }
        const std::size_t mark = request.target.find('?');
        if (mark != std::string::npos && request.target.size() - mark - 1 > settings.queryMost) {
            sendError(response, 400,
                      "the query is over " + std::to_string(settings.queryMost) + " bytes");
            return httplib::Server::HandlerResponse::Handled;
        }
        const std::string token = tokenOf(request);
        if (request.path.starts_with("/api/") && !tokenMatches(rules, token)) {
            sendError(response, 403,
                      token.empty() ? "the token is missing: open the address the server printed"
                                    : "the token is wrong: open the address the server printed");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    }

    std::string tokenOf(const httplib::Request& request) const {
        if (request.has_header(std::string(kTokenHeader).c_str())) {
            return request.get_header_value(std::string(kTokenHeader).c_str());
        }
        for (const auto& [name, value] : queryOf(request)) {
            if (name == "token") {
                return value;
            }
        }
        if (const std::optional<std::string> cookie =
                cookieValue(request.get_header_value("Cookie"), kTokenCookie)) {
            return *cookie;
        }
        return {};
    }

    void servePage(const httplib::Request& request, httplib::Response& response) {
        const std::string name = request.path == "/" ? "index.html" : request.path.substr(1);
        const PageFile* file = pageFileNamed(name);
        if (file == nullptr) {
            sendError(response, 404, "no such page file");
            return;
        }
        for (const auto& [key, value] : queryOf(request)) {
            if (key != "token") {
                continue;
            }
            if (!tokenMatches(rules, value)) {
                sendError(response, 403, "the token is wrong: open the address the server printed");
                return;
            }
            response.set_header("Set-Cookie", std::string(kTokenCookie) + "=" + value +
                                                  "; Path=/; HttpOnly; SameSite=Strict");
        }
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_header("Cache-Control", "no-store");
        response.set_content(std::string(file->bytes), std::string(contentTypeOf(name)).c_str());
    }

    // Reads the query against the endpoint's parameters; false with the 400 sent.
    bool readQuery(const httplib::Request& request, httplib::Response& response,
                   std::span<const QueryParameter> allowed, QueryWords& words) {
        words = queryWords(queryOf(request), allowed, kServerNames, kValueMost);
        if (words.problem) {
            sendError(response, 400, *words.problem);
            return false;
        }
        return true;
    }

    // A command's JSON document for the query, computed on one thread of the budget.
    void serveDocument(const httplib::Request& request, httplib::Response& response,
                       std::span<const QueryParameter> allowed, Command command,
                       std::vector<std::string> words) {
        QueryWords query;
        if (!readQuery(request, response, allowed, query)) {
            return;
        }
        words.insert(words.end(), query.words.begin(), query.words.end());
        const BudgetHold hold(budget, 1);
        if (!hold) {
            sendError(response, 503, "busy: every thread is taken and the line is full");
            return;
        }
        const CommandOutcome outcome = runWords(command, words);
        if (outcome.code != 0) {
            sendError(response, statusOf(outcome.code), commandMessage(outcome.err));
            return;
        }
        response.set_content(outcome.out, "application/json");
    }

    void route() {
        http.set_pre_routing_handler(
            [this](const httplib::Request& request, httplib::Response& response) {
                return admit(request, response);
            });
        http.set_error_handler([](const httplib::Request&, httplib::Response& response) {
            if (response.body.empty()) {
                const std::string reason =
                    response.status == 413   ? "the body is over the bound"
                    : response.status == 404 ? "no such path"
                    : response.status == 414 ? "the address is too long"
                                             : "the request is malformed";
                sendError(response, response.status, reason);
            }
        });
        http.set_exception_handler(
            [](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
                std::string reason = "the server failed";
                try {
                    std::rethrow_exception(error);
                } catch (const std::bad_alloc&) {
                    reason = "out of memory";
                } catch (const std::exception& e) {
                    reason = e.what();
                } catch (...) {
                }
                sendError(response, 500, reason);
            });
        http.Get("/api/version", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(Json{{"version", settings.version}}.dump(), "application/json");
        });
        http.Get("/api/analyze",
                 [this](const httplib::Request& request, httplib::Response& response) {
                     serveDocument(request, response, kAnalyzeParameters, analyzeCommand,
                                   {"--json"});
                 });
        http.Get(R"(/[A-Za-z0-9._-]*)",
                 [this](const httplib::Request& request, httplib::Response& response) {
                     servePage(request, response);
                 });
    }
};

ExplorerServer::ExplorerServer(ServeSettings settings) {
    if (settings.threads == 0) {
        settings.threads = std::max(1u, std::thread::hardware_concurrency());
    }
    if (settings.connectionThreads == 0) {
        settings.connectionThreads = std::max<std::size_t>(8, 2 * settings.threads);
    }
    if (settings.token.empty()) {
        settings.token = freshToken();
    }
    state = std::make_unique<State>(std::move(settings));
    const ServeSettings& s = state->settings;
    state->http.new_task_queue = [threads = s.connectionThreads, pending = s.pendingConnections] {
        return new BoundedTaskQueue(threads, pending);
    };
    state->http.set_payload_max_length(s.bodyMost);
    state->http.set_read_timeout(5, 0);
    state->http.set_write_timeout(5, 0);
    state->http.set_keep_alive_timeout(5);
    state->route();
}

ExplorerServer::~ExplorerServer() { stop(); }

bool ExplorerServer::bind(std::string& error) {
    const ServeSettings& s = state->settings;
    int port = s.port;
    if (s.port == 0) {
        port = state->http.bind_to_any_port(s.host);
        if (port <= 0) {
            error = "cannot listen on " + s.host + ": " + std::strerror(errno);
            return false;
        }
    } else if (!state->http.bind_to_port(s.host, s.port)) {
        const int reason = errno;
        error = reason == EADDRINUSE
                    ? "port " + std::to_string(s.port) + " on " + s.host +
                          " is in use: stop what holds it or give another with --port"
                    : "cannot listen on " + s.host + " port " + std::to_string(s.port) + ": " +
                          std::strerror(reason);
        return false;
    }
    state->port = port;
    std::vector<std::string> names = s.extraNames;
    state->rules = accessRules(port, names, s.token);
    return true;
}

int ExplorerServer::port() const { return state->port; }

const std::string& ExplorerServer::token() const { return state->settings.token; }

std::string ExplorerServer::address() const {
    const std::string& host = state->settings.host;
    const bool six = host.find(':') != std::string::npos;
    return "http://" + (six ? "[" + host + "]" : host) + ":" + std::to_string(state->port) +
           "/?token=" + state->settings.token;
}

void ExplorerServer::run() { state->http.listen_after_bind(); }

void ExplorerServer::stop() {
    state->stopping = true;
    state->http.stop();
}

}  // namespace pellucine
