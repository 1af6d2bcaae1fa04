/*
 * Serves the explorer's page and its JSON API over HTTP, calling the command-line tools' functions
 * inside this process. A request passes admit, then its handler turns the query into command
 * words, checks the server's bounds, takes threads from the shared ThreadBudget and answers with
 * what the command wrote. Search, test and, when asked, sample run as a Job on a thread of its
 * own, whose events a streaming response passes on. The handlers share State, where stopping and
 * each job's stop flag carry the wish to end. The server must be bound before it runs, as binding
 * settles the port and the access rules.
 */
#include "serve/server.h"

// g++ 12 warns of overlapping copies in std::string concatenations that cannot overlap
// (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <algorithm>
#include <charconv>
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

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>

#include "serve/dialogpairs.h"
#include "cli/analyze.h"
#include "cli/fit.h"
#include "cli/generatoroptions.h"
#include "cli/options.h"
#include "cli/projectionsreport.h"
#include "cli/sample.h"
#include "cli/search.h"
#include "cli/strictnumber.h"
#include "cli/test.h"
#include "output/descriptors.h"
#include "theory/generatoranalysis.h"
#include "theory/projections.h"
#include "theory/threads.h"
#include "serve/access.h"
#include "serve/budget.h"
#include "serve/pagefiles.h"
#include "serve/query.h"

namespace pellucine {

namespace {

using Json = nlohmann::ordered_json;
using Command = int (*)(int argc, const char* const* args, std::ostream& out, std::ostream& err);

// servePage sets this cookie and tokenOf reads it back, which lets the page's later requests carry
// the token without repeating it in each address.
constexpr std::string_view kTokenCookie = "pellucine_token";
constexpr std::string_view kTokenHeader = "X-Pellucine-Token";
constexpr std::size_t kValueMost = 1024;

// The server's own parameters, read beside any endpoint's.
constexpr std::string_view kServerNames[] = {"token", "format", "events", "job"};

// What the generator is: the options shared by every endpoint that takes one.
#define PELLUCINE_GENERATOR_PARAMETERS \
    {"zo"}, {"m"}, {"a"}, {"c"}, {     \
        "arithmetic"                   \
    }

// A name here must be the command's own option name, since queryWords puts it after two dashes and
// hands it on. An option left out of the list cannot be reached through the query.
constexpr QueryParameter kAnalyzeParameters[] = {
    PELLUCINE_GENERATOR_PARAMETERS, {"dimensions"}, {"normalize"}, {"projections"}};
constexpr QueryParameter kSampleParameters[] = {PELLUCINE_GENERATOR_PARAMETERS,
                                                {"distribution"},
                                                {"count"},
                                                {"min"},
                                                {"max"},
                                                {"mean"},
                                                {"mode"},
                                                {"scale"},
                                                {"shape"},
                                                {"sd"},
                                                {"rate"},
                                                {"location"}};
// There is no input among these: serveFit itself points --input at the memory file holding the
// body, so a query cannot name a file for fit to open.
constexpr QueryParameter kFitParameters[] = {PELLUCINE_GENERATOR_PARAMETERS,
                                             {"distribution"},
                                             {"count"},
                                             {"min"},
                                             {"max"},
                                             {"mean"},
                                             {"mode"},
                                             {"scale"},
                                             {"shape"},
                                             {"sd"},
                                             {"rate"},
                                             {"location"},
                                             {"bins"},
                                             {"column"},
                                             {"input-format"},
                                             {"estimate", false},
                                             {"estimate-bounds", false},
                                             {"bootstrap"},
                                             {"bootstrap-seed"},
                                             {"alpha"}};
constexpr QueryParameter kSearchParameters[] = {
    {"m"},           {"c"},           {"multiplicative", false},
    {"projections"}, {"dimensions"},  {"normalize"},
    {"best"},        {"from"},        {"to"},
    {"random"},      {"random-seed"}, {"near-sqrt"},
    {"threads"},     {"shard"}};
constexpr QueryParameter kTestParameters[] = {
    PELLUCINE_GENERATOR_PARAMETERS, {"level"}, {"tests"}, {"max-values"}, {"threads"}};
constexpr QueryParameter kLatticeParameters[] = {
    PELLUCINE_GENERATOR_PARAMETERS, {"dimension"}, {"count"}, {"lags"}, {"zoom"}};
// The dialog's own fields, read as the dialog reads them.
constexpr QueryParameter kPairsParameters[] = {{"zo"},           {"m"},          {"a"},    {"c"},
                                               {"distribution"}, {"iterations"}, {"min"},  {"max"},
                                               {"mean"},         {"mode"},       {"shape"}};

// Values a single answer holds at most: a sample's count, a lattice's points.
constexpr std::uint64_t kSampleMost = std::uint64_t{1} << 20;
// 2^20 is 1048576 points; at three float32 coordinates each, the largest body is 12582912 bytes.
constexpr std::uint64_t kLatticeMost = std::uint64_t{1} << 20;
// Work per request: the values a battery reads, the multipliers a search looks at.
constexpr std::uint64_t kTestValuesMost = std::uint64_t{1} << 32;
constexpr std::uint64_t kSearchWorkMost = 100000000;
// Projections of a criterion (24,64,16,12,10 has 478), and a fit's resamples.
constexpr std::size_t kProjectionsServed = 5000;
constexpr std::uint64_t kBootstrapMost = 100000;

// Refusals go out in one shape, an object with the member error. The body left here also tells the
// error handler in route() that the answer is complete and must not be replaced.
void sendError(httplib::Response& response, int status, std::string_view message) {
    response.status = status;
    response.set_content(Json{{"error", message}}.dump(), "application/json");
}

// The message a command wrote on its error stream, without the tool's name before each
// line or the hint to its help.
std::string commandMessage(const std::string& err) {
    // From "pellucine-cli: bad value" followed by a line starting "Try 'pellucine-cli" this makes
    // "bad value". Several messages keep lines of their own, and an empty stream still yields a
    // sentence, so an error answer is never blank.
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
    // A '%' without two hex digits after it is no error and stays as typed: "%2B" becomes '+' (2 *
    // 16 + 11 = 43), while "%zz" and a final "%4" are kept. As a plain '+' turns into a space,
    // queryWords can tell by the space that it was not encoded.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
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
    // The raw target is cut at '&' and '=' first and each piece decoded afterwards, so that an
    // encoded %26 or %3D stays part of its value. Only the first '=' divides a pair: "x=a=b" gives
    // x the value "a=b", and "x" alone gives it an empty one. Empty pairs, as in "a=1&&b=2", are
    // passed over. Repeated names are kept, for queryWords to refuse.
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

// Calls a command in this process as main would. args points into words, which must stay unchanged
// during the call, and ends with a null pointer that the count leaves out, as argv does. Two
// string streams stand in for standard output and error, so that the caller can turn them into an
// answer. An exception from the command passes through to the caller.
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
int statusOf(int code) {
    return code == 2 ? 400 : code == 1 ? 422 : 500;
}

// The value of an option among the words (--name=value), if given.
std::optional<std::string> wordValue(const std::vector<std::string>& words, std::string_view name) {
    // The '=' belongs to the prefix, so that asking for m does not find --mean=2. A flag has no
    // '=' and is never found here. The first match is enough because queryWords refuses a repeated
    // name.
    const std::string prefix = "--" + std::string(name) + "=";
    for (const std::string& word : words) {
        if (word.starts_with(prefix)) {
            return word.substr(prefix.size());
        }
    }
    return std::nullopt;
}

// A bound on a count the command reads: the reason where a readable count exceeds it (a
// text the command cannot read is left to its own message).
std::optional<std::string> overBound(const std::vector<std::string>& words, std::string_view name,
                                     std::uint64_t most) {
    const std::optional<std::string> text = wordValue(words, name);
    if (!text) {
        return std::nullopt;
    }
    std::string why;
    // The limit is UINT64_MAX and not most, so that a count over the bound is still read and can
    // be told from an unreadable text. With most at 100000, "100001" is refused here while "abc"
    // goes on to the command.
    const std::optional<std::uint64_t> value = readStrictCount(*text, UINT64_MAX, why);
    if (value && *value > most) {
        return "parameter '" + std::string(name) + "': " + *text + " is over the server's bound " +
               std::to_string(most);
    }
    return std::nullopt;
}

// A criterion with more projections than one request may evaluate: the reason (a text the
// command cannot read is left to its own message).
std::optional<std::string> tooManyProjections(const std::vector<std::string>& words) {
    const std::optional<std::string> text = wordValue(words, "projections");
    if (!text) {
        return std::nullopt;
    }
    std::string why;
    const std::optional<std::vector<int>> bounds = readProjectionBounds(*text, why);
    if (!bounds) {
        return std::nullopt;
    }
    try {
        // The criterion is built only to count its projections. Bounds it throws on are treated
        // like unreadable ones and passed to the command.
        if (MeritCriterion(*bounds).projections().size() <= kProjectionsServed) {
            return std::nullopt;
        }
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    return "parameter 'projections': " + *text + " has more projections than the server's bound " +
           std::to_string(kProjectionsServed);
}

// One server-sent event; each line of data on its own data: line.
std::string eventText(std::string_view name, std::string_view data) {
    std::string text = "event: " + std::string(name) + "\n";
    // For "a\nb" this gives the event line, "data: a", "data: b" and the blank line that ends an
    // event. The break below keeps a final line break from adding an empty data line, while empty
    // data still gets one, since at is 0 then. Without the split, the text after a line break
    // would be read as a field of its own and not as data.
    std::size_t at = 0;
    while (at <= data.size()) {
        const std::size_t end = std::min(data.find('\n', at), data.size());
        if (end == data.size() && at == end && at != 0) {
            break;
        }
        text += "data: ";
        text.append(data.substr(at, end - at));
        text += "\n";
        at = end + 1;
    }
    return text + "\n";
}

// A long job on its own thread: its stop, its progress and the events it has to send.
struct Job {
    std::string id;
    // Read by the budget's wait and by commands that take a CommandControl; set by the stream, by
    // cancel, by the server's stop and by the destructor. It only asks: the worker ends by itself
    // once it notices.
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> done{0};
    std::atomic<std::int64_t> total{0};
    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by mutex, as is finished. push and finish append, and the stream takes the whole
    // queue at once.
    std::deque<std::string> events;
    bool finished = false;
    std::thread worker;

    void push(std::string event) {
        {
            const std::lock_guard lock(mutex);
            events.push_back(std::move(event));
        }
        changed.notify_all();
    }
    // The last event and the flag are set under one lock, so a reader that sees finished also has
    // that event. The worker must get here however it ends, or the stream would go on sending
    // progress.
    void finish(std::string event) {
        {
            const std::lock_guard lock(mutex);
            events.push_back(std::move(event));
            finished = true;
        }
        changed.notify_all();
    }
    // Joins the worker, which uses this object through a plain pointer, so the object outlives it.
    // It follows that the last shared_ptr must not be dropped on the worker's own thread, which
    // would then wait for itself, and that dropping it elsewhere can take as long as the work
    // needs to notice stop.
    ~Job() {
        stop = true;
        if (worker.joinable()) {
            worker.join();
        }
    }
};

// A command's output without its last line break; each of its lines becomes a data: line.
std::string withoutLastBreak(std::string out) {
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

}  // namespace

// What the server's threads share. The handlers, job workers and streams reach it through plain
// pointers, so it must outlive them. settings, rules and port are set before serving starts and
// only read afterwards; stopping, inRun, nextJob and running are atomics, and jobs is guarded by
// jobsMutex. settings stands before budget because members are built in that order and budget is
// filled from the settings already moved in.
struct ExplorerServer::State {
    ServeSettings settings;
    AccessRules rules;
    httplib::Server http;
    ThreadBudget budget;
    int port = 0;
    // Set by stop() and never cleared, so a stopped server cannot be run again.
    std::atomic<bool> stopping{false};
    std::atomic<bool> inRun{false};
    std::mutex jobsMutex;
    // Weak, so that cancel and stop() can find a job without keeping it alive: the streaming
    // response owns it. Entries of jobs that have gone are swept out when the next job starts.
    std::map<std::string, std::weak_ptr<Job>> jobs;
    std::atomic<std::uint64_t> nextJob{1};
    std::atomic<std::size_t> running{0};

    explicit State(ServeSettings given)
        : settings(std::move(given)), budget(settings.threads, settings.waitingJobs) {}

    // The checks every request passes before its route: room, Host, Origin, size, token.
    httplib::Server::HandlerResponse admit(const httplib::Request& request,
                                           httplib::Response& response) {
        // Room is tested first, since with a full pool this runs on the accepting thread, which
        // takes in no other connection meanwhile. Closing the connection frees that thread instead
        // of letting it wait for a further request.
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
        // Only paths under /api/ need the token. Page files go out without it, and servePage
        // checks a token only where the query brings one.
        if (request.path.starts_with("/api/") && !tokenMatches(rules, token)) {
            sendError(response, 403,
                      token.empty() ? "the token is missing: open the address the server printed"
                                    : "the token is wrong: open the address the server printed");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    }

    // Looks in the header, then the query, then the cookie, and the first one present decides: a
    // wrong token in the query is not made up for by a right cookie. An empty result means that
    // none was found or an empty one was sent, and admit reports both as missing.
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
        // The route's pattern admits a single path segment, so substr(1) leaves a bare file name.
        // It is looked up in the embedded table, not on disk.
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
            // Set only once the value has passed tokenMatches, so a wrong token never replaces a
            // good cookie. HttpOnly hides the cookie from scripts, and SameSite=Strict keeps the
            // browser from sending it with requests that other sites start.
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
        // Refusals come before the hold, so a request that cannot run does not wait in line for a
        // thread.
        if (const std::optional<std::string> bound = tooManyProjections(query.words)) {
            sendError(response, 400, *bound);
            return;
        }
        words.insert(words.end(), query.words.begin(), query.words.end());
        // Waits here, on the connection thread, until the budget has a thread to give. The
        // destructor gives it back on each return and when the command throws.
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

    // sample's values as a JSON array, or as little-endian doubles with format=f64.
    void serveSample(const httplib::Request& request, httplib::Response& response) {
        QueryWords query;
        if (!readQuery(request, response, kSampleParameters, query)) {
            return;
        }
        if (const std::optional<std::string> bound = overBound(query.words, "count", kSampleMost)) {
            sendError(response, 400, *bound);
            return;
        }
        // events=1 turns the request into a streamed job. This stands before format is read, as a
        // job sends its values as JSON whatever format says. With another value of events the
        // answer is a plain one.
        if (const auto events = query.server.find("events"); events != query.server.end()) {
            if (events->second == "1") {
                serveJob(request, response, query, sampleJob(query));
                return;
            }
        }
        const auto format = query.server.find("format");
        const bool f64 = format != query.server.end() && format->second == "f64";
        if (format != query.server.end() && !f64 && format->second != "json") {
            sendError(response, 400,
                      "parameter 'format': '" + format->second + "' is not one of json, f64");
            return;
        }
        const BudgetHold hold(budget, 1);
        if (!hold) {
            sendError(response, 503, "busy: every thread is taken and the line is full");
            return;
        }
        std::vector<std::string> words = query.words;
        words.push_back("--quiet");
        const CommandOutcome outcome = runWords(sampleCommand, words);
        if (outcome.code != 0) {
            sendError(response, statusOf(outcome.code), commandMessage(outcome.err));
            return;
        }
        if (f64) {
            response.set_content(valuesAsDoubles(outcome.out), "application/octet-stream");
        } else {
            response.set_content(valuesAsJson(outcome.out), "application/json");
        }
    }

    // The lines of sample, each the shortest text of its double, as a JSON array.
    static std::string valuesAsJson(const std::string& lines) {
        std::string text = "[";
        std::istringstream in(lines);
        for (std::string line; std::getline(in, line);) {
            if (text.size() > 1) {
                text += ',';
            }
            // JSON has no infinities or NaN; sample writes its values as C does.
            const double value = std::strtod(line.c_str(), nullptr);
            text += std::isfinite(value) ? line : std::string("null");
        }
        return text + "]";
    }

    // Each line becomes eight bytes in the machine's own byte order with nothing between them, so
    // the number of values is the body's size over 8. Infinities and NaN go through as doubles,
    // where the JSON form writes null.
    static std::string valuesAsDoubles(const std::string& lines) {
        std::string bytes;
        std::istringstream in(lines);
        for (std::string line; std::getline(in, line);) {
            const double value = std::strtod(line.c_str(), nullptr);
            char raw[sizeof value];
            std::memcpy(raw, &value, sizeof value);
            bytes.append(raw, sizeof raw);
        }
        return bytes;
    }

    // fit --json over the body's samples, read through a memory file as fit reads a file.
    void serveFit(const httplib::Request& request, httplib::Response& response) {
        QueryWords query;
        if (!readQuery(request, response, kFitParameters, query)) {
            return;
        }
        if (const std::optional<std::string> bound =
                overBound(query.words, "bootstrap", kBootstrapMost)) {
            sendError(response, 400, *bound);
            return;
        }
        // The file lives in memory and goes when its last descriptor is closed, so no temporary
        // file has to be removed. MFD_CLOEXEC keeps the descriptor out of programs this process
        // starts.
        const int memory = memfd_create("pellucine-fit", MFD_CLOEXEC);
        if (memory < 0) {
            sendError(response, 503, std::string("busy: no memory file: ") + std::strerror(errno));
            return;
        }
        std::size_t written = 0;
        // write may take fewer bytes than it is given, so the loop goes on from what was written.
        // An empty body writes nothing, and fit is left to judge the empty input.
        while (written < request.body.size()) {
            const ssize_t n =
                write(memory, request.body.data() + written, request.body.size() - written);
            if (n <= 0) {
                close(memory);
                sendError(response, 503, "busy: the samples could not be held");
                return;
            }
            written += static_cast<std::size_t>(n);
        }
        // On Linux, opening a descriptor through /proc/self/fd gives a fresh open file at offset
        // 0, so the samples are read from their beginning although this descriptor stands at their
        // end.
        const std::string path = "/proc/self/fd/" + std::to_string(memory);
        std::vector<std::string> words = {"--json", "--quiet", "--input=" + path};
        words.insert(words.end(), query.words.begin(), query.words.end());
        CommandOutcome outcome;
        {
            const BudgetHold hold(budget, 1);
            if (!hold) {
                close(memory);
                sendError(response, 503, "busy: every thread is taken and the line is full");
                return;
            }
            outcome = runWords(fitCommand, words);
        }
        close(memory);
        // The samples came as the body, as standard input would bring them.
        const auto unnamed = [&](std::string text) {
            // Each round replaces one occurrence, and "-" cannot contain the path, so the loop
            // ends. The document and the error message both pass through here, as either may name
            // the input.
            for (std::size_t at; (at = text.find(path)) != std::string::npos;) {
                text.replace(at, path.size(), "-");
            }
            return text;
        };
        if (outcome.code != 0) {
            sendError(response, statusOf(outcome.code), unnamed(commandMessage(outcome.err)));
            return;
        }
        response.set_content(unnamed(outcome.out), "application/json");
    }

    // The dialog's Graph command on the typed fields: its pairs as little-endian doubles,
    // its scale and its message in headers, its refusal as a 400 with the dialog's words.
    void servePairs(const httplib::Request& request, httplib::Response& response) {
        QueryWords query;
        if (!readQuery(request, response, kPairsParameters, query)) {
            return;
        }
        DialogPairsRequest pairs;
        // -1 marks a distribution not given yet; the struct's default of 0 would stand for Uniform
        // without being asked for.
        pairs.selection = -1;
        // Maps a query name to the member it fills. Apart from distribution, the names readQuery
        // lets through are all in this map. A field not given keeps what GraphFields starts with.
        const std::map<std::string_view, std::string GraphFields::*> fields = {
            {"zo", &GraphFields::zo},
            {"m", &GraphFields::m},
            {"a", &GraphFields::a},
            {"c", &GraphFields::c},
            {"iterations", &GraphFields::iterations},
            {"min", &GraphFields::minValue},
            {"max", &GraphFields::maxValue},
            {"mean", &GraphFields::mean},
            {"mode", &GraphFields::mode},
            {"shape", &GraphFields::shape}};
        for (const std::string& word : query.words) {
            const std::size_t equals = word.find('=');
            // Takes the name from between the dashes and the '=': "--zo=7" has its '=' at 4, so
            // substr(2, 2) is "zo".
            const std::string name = word.substr(2, equals - 2);
            const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
            if (name == "distribution") {
                for (int i = 0; i < kDistributionCount; ++i) {
                    std::string listed = kDistributionNames[i];
                    std::string given = value;
                    for (std::string* text : {&listed, &given}) {
                        for (char& c : *text) {
                            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                        }
                    }
                    // The list says "Weilbull"; the other commands say weibull.
                    if (given == listed || (i == 3 && given == "weibull")) {
                        pairs.selection = i;
                    }
                }
                if (pairs.selection < 0) {
                    sendError(response, 400,
                              "parameter 'distribution': '" + value +
                                  "' is not uniform, exponential, triangular, weibull or normal");
                    return;
                }
            } else if (const auto field = fields.find(name); field != fields.end()) {
                pairs.fields.*(field->second) = value;
            }
        }
        if (pairs.selection < 0) {
            sendError(response, 400, "parameter 'distribution' is missing");
            return;
        }
        const BudgetHold hold(budget, 1);
        if (!hold) {
            sendError(response, 503, "busy: every thread is taken and the line is full");
            return;
        }
        const DialogPairs result = dialogPairs(pairs, static_cast<std::int64_t>(kSampleMost));
        if (result.refused) {
            sendError(response, 400, result.message);
            return;
        }
        std::string bytes(result.pairs.size() * 2 * sizeof(double), '\0');
        char* at = bytes.data();
        for (const SamplePair& pair : result.pairs) {
            std::memcpy(at, &pair.first, sizeof(double));
            std::memcpy(at + sizeof(double), &pair.second, sizeof(double));
            at += 2 * sizeof(double);
        }
        char scale[32];
        // to_chars writes the shortest text that reads back as the same double, which fits in 32
        // characters, and adds no terminator, so written.ptr marks the end.
        const auto written = std::to_chars(scale, scale + sizeof scale, result.scale);
        response.set_header("X-Scale", std::string(scale, written.ptr));
        std::string message = result.message;
        // A header value cannot run over a line break, so breaks inside the message become spaces.
        std::replace_if(
            message.begin(), message.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        response.set_header("X-Message", message);
        response.set_content(bytes, "application/octet-stream");
    }

    // The lattice picture's points as float32, each coordinate scaled from the corner to [0, 1).
    void serveLattice(const httplib::Request& request, httplib::Response& response) {
        QueryWords query;
        if (!readQuery(request, response, kLatticeParameters, query)) {
            return;
        }
        // The query's words are split in two: four of them shape the picture and are read here,
        // while the rest stay whole, dashes included, for the generator's option reader below.
        std::vector<std::string> generatorWords;
        std::optional<std::string> dimensionText, countText, lagsText, zoomText;
        for (const std::string& word : query.words) {
            const std::size_t equals = word.find('=');
            const std::string name = word.substr(2, equals - 2);
            const std::string value = word.substr(equals + 1);
            if (name == "dimension")
                dimensionText = value;
            else if (name == "count")
                countText = value;
            else if (name == "lags")
                lagsText = value;
            else if (name == "zoom")
                zoomText = value;
            else
                generatorWords.push_back(word);
        }
        std::string why;
        int dimension = 2;
        if (dimensionText) {
            const std::optional<std::uint64_t> value = readStrictCount(*dimensionText, 3, why);
            if (!value || *value < 2) {
                sendError(response, 400,
                          "parameter 'dimension': '" + *dimensionText + "' is not 2 or 3");
                return;
            }
            dimension = static_cast<int>(*value);
        }
        std::uint64_t count = kLatticeMost;
        if (countText) {
            const std::optional<std::uint64_t> value =
                readStrictCount(*countText, kLatticeMost, why);
            if (!value || *value < 1) {
                sendError(response, 400,
                          "parameter 'count': '" + *countText +
                              "' is not a whole number from 1 to the server's bound " +
                              std::to_string(kLatticeMost));
                return;
            }
            count = *value;
        }
        PictureRequest picture;
        picture.lags = dimension == 2 ? std::vector<int>{1, 2} : std::vector<int>{1, 2, 3};
        if (lagsText) {
            std::vector<int> lags;
            std::string_view rest = *lagsText;
            bool good = true;
            // Each round reads one lag up to the next comma, and the loop ends at the first that
            // is unreadable, below 1 or not above the one before. With dimension 2, "1,5" passes,
            // "5,1" fails on its second lag and "1,5,9" fails on the number of lags below.
            while (good) {
                const std::size_t comma = std::min(rest.find(','), rest.size());
                const std::optional<std::uint64_t> lag =
                    readStrictCount(std::string(rest.substr(0, comma)), kProjectionIndexMost, why);
                good = lag && *lag >= 1 && (lags.empty() || static_cast<int>(*lag) > lags.back());
                if (good) {
                    lags.push_back(static_cast<int>(*lag));
                }
                if (comma == rest.size()) {
                    break;
                }
                rest.remove_prefix(comma + 1);
            }
            if (!good || lags.size() != static_cast<std::size_t>(dimension)) {
                sendError(response, 400,
                          "parameter 'lags': '" + *lagsText + "' is not " +
                              std::to_string(dimension) + " ascending lags from 1 to " +
                              std::to_string(kProjectionIndexMost));
                return;
            }
            picture.lags = lags;
        }
        if (zoomText) {
            const std::optional<std::uint64_t> zoom =
                readStrictCount(*zoomText, std::uint64_t{1} << 40, why);
            if (!zoom || *zoom < 1) {
                sendError(
                    response, 400,
                    "parameter 'zoom': '" + *zoomText + "' is not a whole number from 1 to 2^40");
                return;
            }
            picture.zoom = *zoom;
        }
        std::vector<const char*> args;
        for (const std::string& word : generatorWords) {
            args.push_back(word.c_str());
        }
        ParsedOptions parsed;
        if (!readOptions(static_cast<int>(args.size()), args.data(), kGeneratorChoiceSpecs, parsed,
                         why)) {
            sendError(response, 400, why);
            return;
        }
        std::ostringstream err;
        GeneratorChoice choice;
        if (const int code =
                readGeneratorChoice(parsed, 0, "analyze", kStartUpGenerator, choice, err);
            code != 0) {
            sendError(response, statusOf(code), commandMessage(err.str()));
            return;
        }
        AnalysisRequest analysis;
        analysis.generator = choice.generator;
        analysis.dimensions = kSpectralLeast;
        analysis.picture = picture;
        const BudgetHold hold(budget, 1);
        if (!hold) {
            sendError(response, 503, "busy: every thread is taken and the line is full");
            return;
        }
        // This runs on the connection thread and not as a job, so there is no job's stop flag to
        // hand over; the server's stopping takes its place.
        const AnalysisReport report = analyzeGenerator(analysis, RunControl{&stopping, nullptr});
        if (report.pictureRefused || !report.picture) {
            sendError(response, 422,
                      "the triples lie on no lattice's planes here: " +
                          report.pictureRefused.value_or("no picture"));
            return;
        }
        const std::vector<std::array<double, 3>>& points = report.picture->points;
        // The picture may hold fewer points than asked for, so X-Point-Count gives the number
        // sent. The body has n * dimension * 4 bytes: 1000 points in two dimensions make 8000.
        const std::size_t n = std::min<std::size_t>(points.size(), count);
        std::string bytes;
        bytes.reserve(n * dimension * sizeof(float));
        const double zoom = static_cast<double>(picture.zoom);
        for (std::size_t i = 0; i < n; ++i) {
            for (int k = 0; k < dimension; ++k) {
                const float value =
                    static_cast<float>(std::min(points[i][k] * zoom, std::nextafter(1.0, 0.0)));
                char raw[sizeof value];
                std::memcpy(raw, &value, sizeof value);
                bytes.append(raw, sizeof raw);
            }
        }
        response.set_header("X-Point-Count", std::to_string(n));
        response.set_content(bytes, "application/octet-stream");
    }

    using JobWork = std::function<void(Job&)>;

    // Runs a command as a job; its result event carries the document, an error event the
    // command's message.
    JobWork commandJob(int (*command)(int, const char* const*, std::ostream&, std::ostream&,
                                      const CommandControl&),
                       std::vector<std::string> words, bool steps) {
        // words moves into the closure, so the c_str pointers made when the job runs stay valid
        // for the whole command, after the handler that built the words has returned. The command
        // does not start until the worker calls the closure.
        return [command, words = std::move(words), steps](Job& job) {
            std::vector<const char*> args;
            for (const std::string& word : words) {
                args.push_back(word.c_str());
            }
            args.push_back(nullptr);
            CommandControl control;
            control.stop = &job.stop;
            control.done = &job.done;
            control.total = &job.total;
            if (steps) {
                control.onStep = [&job](const BatteryReport& report) {
                    Json row = {{"values", report.lastStep}, {"tests", Json::array()}};
                    for (const TestReport& test : report.tests) {
                        // A test that has no finding at this step still carries an older last
                        // step. Comparing its values with lastStep leaves it out, so a row holds
                        // only the findings of this step.
                        if (!test.steps.empty() && test.steps.back().values == report.lastStep) {
                            const StepFinding& step = test.steps.back();
                            row["tests"].push_back({{"name", test.kind->name},
                                                    {"values", step.values},
                                                    {"statistic", step.finding.statistic},
                                                    {"p", step.p},
                                                    {"grade", gradeName(step.grade)}});
                        }
                    }
                    job.push(eventText("step", row.dump()));
                };
            }
            std::ostringstream out;
            std::ostringstream err;
            const int code =
                command(static_cast<int>(words.size()), args.data(), out, err, control);
            // stop is asked first: a stopped command may still return a code and some output, and
            // neither is to pass for a result. Code 3 counts as a result only with steps, that is
            // for test, and its output is then sent like that of code 0.
            if (job.stop) {
                job.finish(eventText("error", Json{{"error", "stopped"}}.dump()));
            } else if (code == 0 || (code == 3 && steps)) {
                job.finish(eventText("result", withoutLastBreak(out.str())));
            } else {
                job.finish(eventText("error", Json{{"error", commandMessage(err.str())}}.dump()));
            }
        };
    }

    // runWords hands over no CommandControl, so this job's progress stays at 0 of 0 and stop is
    // looked at only while it waits in line. serveSample has checked the count against its bound
    // beforehand.
    JobWork sampleJob(const QueryWords& query) {
        std::vector<std::string> words = query.words;
        return [words](Job& job) {
            std::vector<std::string> all = words;
            all.push_back("--quiet");
            const CommandOutcome outcome = runWords(sampleCommand, all);
            if (outcome.code == 0) {
                job.finish(eventText("result", valuesAsJson(outcome.out)));
            } else {
                job.finish(eventText("error", Json{{"error", commandMessage(outcome.err)}}.dump()));
            }
        };
    }

    // The thread holds the job by plain pointer: with a shared_ptr it could become the last owner,
    // and ~Job would join the thread from itself. place is shared because it must live until it is
    // left. If creating the thread throws, no work has run and serveJob undoes its own part.
    void startWorker(Job* job, std::shared_ptr<ThreadBudget::Place> place, JobWork work) {
        job->worker = std::thread([this, job, place, work = std::move(work)] {
            // The wait happens here and not in the handler, so the stream can already send the
            // job's id and progress. When wait returns false the place is out of the line, so
            // nothing is left to give back.
            if (budget.wait(*place, &job->stop)) {
                // An exception leaving a thread's function ends the whole process, so it is turned
                // into an error event here. leave stands after the catch and gives the threads
                // back in both cases.
                try {
                    work(*job);
                } catch (const std::exception& error) {
                    job->finish(eventText("error", Json{{"error", error.what()}}.dump()));
                }
                budget.leave(*place);
            } else {
                job->finish(eventText("error", Json{{"error", "stopped"}}.dump()));
            }
            endTheoryThread();
            --running;
        });
    }

    // Streams a job's events; the job holds threads from the budget, and stops when the
    // client goes away, asks to cancel or the server stops.
    void serveJob(const httplib::Request&, httplib::Response& response, const QueryWords& query,
                  JobWork work, unsigned threads = 1) {
        (void)query;
        auto job = std::make_shared<Job>();
        job->id = std::to_string(nextJob++) + "-" + freshToken().substr(0, 8);
        auto place = std::make_shared<ThreadBudget::Place>();
        place->threads = threads;
        // Entered before the stream starts: once a stream is under way its status cannot change,
        // so a full line must be answered 503 here. This enter is capped, unlike that of
        // BudgetHold, as a job may hold its connection for long.
        if (!budget.enter(*place)) {
            sendError(response, 503, "busy: every thread is taken and the line is full");
            return;
        }
        {
            const std::lock_guard lock(jobsMutex);
            for (auto it = jobs.begin(); it != jobs.end();) {
                it = it->second.expired() ? jobs.erase(it) : std::next(it);
            }
            jobs[job->id] = job;
        }
        // Queued before the worker exists, so the client learns the id it needs for cancel ahead
        // of every other event.
        job->push(eventText("job", Json{{"job", job->id}}.dump()));
        // Counted before the thread starts; otherwise a quick worker could subtract first and take
        // the unsigned count below zero.
        ++running;
        try {
            startWorker(job.get(), place, std::move(work));
        } catch (const std::system_error&) {
            // With no thread started, the worker's own closing steps never come, so the count and
            // the place are given back here.
            --running;
            budget.leave(*place);
            sendError(response, 503, "busy: the system refused a thread");
            return;
        }
        response.set_header("Cache-Control", "no-store");
        // httplib calls the provider again and again on the connection thread until sink.done() or
        // a false return, so a stream takes up one of those threads for its whole life. Both
        // lambdas own the job; when they are dropped and nobody else holds it, ~Job stops and
        // joins the worker.
        response.set_chunked_content_provider(
            "text/event-stream",
            [this, job](std::size_t, httplib::DataSink& sink) {
                std::deque<std::string> ready;
                bool finished = false;
                {
                    // Waits at most 250 ms, so that a silent job still gets a progress event about
                    // four times a second; writing it is also how a departed client is noticed.
                    // The queue and finished are read under one lock, and the writing is done
                    // outside it so that a slow client does not hold up the worker.
                    std::unique_lock lock(job->mutex);
                    job->changed.wait_for(lock, std::chrono::milliseconds(250),
                                          [&] { return !job->events.empty() || job->finished; });
                    ready.swap(job->events);
                    finished = job->finished;
                }
                if (stopping) {
                    job->stop = true;
                }
                if (!finished) {
                    // Placed behind the events just taken, and left out once finished, so that the
                    // result or error is the last event sent.
                    ready.push_back(eventText(
                        "progress",
                        Json{{"done", job->done.load()}, {"total", job->total.load()}}.dump()));
                }
                for (const std::string& event : ready) {
                    if (!sink.write(event.data(), event.size())) {
                        job->stop = true;
                        return false;
                    }
                }
                if (finished) {
                    sink.done();
                }
                return true;
            },
            [job](bool) { job->stop = true; });
    }

    void cancel(const httplib::Request& request, httplib::Response& response) {
        QueryWords query;
        if (!readQuery(request, response, {}, query)) {
            return;
        }
        const auto id = query.server.find("job");
        // The job is looked up under the lock and used after it, the shared_ptr keeping it alive
        // meanwhile. No job parameter, an unknown id and a job already gone all end in the same
        // 404.
        std::shared_ptr<Job> job;
        if (id != query.server.end()) {
            const std::lock_guard lock(jobsMutex);
            if (const auto found = jobs.find(id->second); found != jobs.end()) {
                job = found->second.lock();
            }
        }
        if (!job) {
            sendError(response, 404, "no such job running");
            return;
        }
        // Only raises the flag: the answer does not wait for the worker, and the job's own stream
        // tells how it ended.
        job->stop = true;
        response.set_content(Json{{"job", job->id}, {"stopped", true}}.dump(), "application/json");
    }

    // A job's command words: its JSON, quietly, on the threads the budget gives it.
    static std::vector<std::string> jobWords(const QueryWords& query, unsigned threads) {
        std::vector<std::string> words = {"--json", "--quiet",
                                          "--threads=" + std::to_string(threads)};
        // The query's own --threads is dropped in favour of the number asked of the budget, so
        // that the two agree: with a budget of 8, --threads=99 reaches the command as --threads=8.
        for (const std::string& word : query.words) {
            if (!word.starts_with("--threads=")) {
                words.push_back(word);
            }
        }
        return words;
    }

    unsigned jobThreads(const QueryWords& query) const {
        std::string why;
        const std::optional<std::string> given = wordValue(query.words, "threads");
        // A missing or unreadable count means the whole budget, and a larger one is cut to it. The
        // comparison is made in 64 bits, so a huge count is cut before it is narrowed to unsigned.
        const std::optional<std::uint64_t> threads =
            given ? readStrictCount(*given, UINT64_MAX, why) : std::nullopt;
        return static_cast<unsigned>(
            std::min<std::uint64_t>(threads.value_or(budget.threads()), budget.threads()));
    }

    void route() {
        http.set_pre_routing_handler(
            [this](const httplib::Request& request, httplib::Response& response) {
                return admit(request, response);
            });
        http.set_error_handler([](const httplib::Request&, httplib::Response& response) {
            // httplib calls this for its own refusals and also for error statuses set by handlers.
            // The latter already have a body from sendError, which must be kept.
            if (response.body.empty()) {
                const std::string reason = response.status == 413   ? "the body is over the bound"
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
                    // Rethrowing is the way to learn the type behind an exception_ptr. bad_alloc
                    // is caught first because it is itself a std::exception.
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
        http.Get(
            "/api/analyze", [this](const httplib::Request& request, httplib::Response& response) {
                serveDocument(request, response, kAnalyzeParameters, analyzeCommand, {"--json"});
            });
        http.Get("/api/sample",
                 [this](const httplib::Request& request, httplib::Response& response) {
                     serveSample(request, response);
                 });
        http.Post("/api/fit", [this](const httplib::Request& request, httplib::Response& response) {
            serveFit(request, response);
        });
        http.Get("/api/lattice",
                 [this](const httplib::Request& request, httplib::Response& response) {
                     serveLattice(request, response);
                 });
        http.Get("/api/pairs",
                 [this](const httplib::Request& request, httplib::Response& response) {
                     servePairs(request, response);
                 });
        http.Get("/api/search", [this](const httplib::Request& request,
                                       httplib::Response& response) {
            QueryWords query;
            if (!readQuery(request, response, kSearchParameters, query)) {
                return;
            }
            if (const std::optional<std::string> bound = tooManyProjections(query.words)) {
                sendError(response, 400, *bound);
                return;
            }
            for (const char* name : {"random", "near-sqrt"}) {
                if (const std::optional<std::string> bound =
                        overBound(query.words, name, kSearchWorkMost)) {
                    sendError(response, 400, *bound);
                    return;
                }
            }
            const std::optional<std::string> from = wordValue(query.words, "from");
            const std::optional<std::string> to = wordValue(query.words, "to");
            std::string why;
            const std::optional<WideInt> low = from ? readStrictInteger(*from, why) : std::nullopt;
            const std::optional<WideInt> high = to ? readStrictInteger(*to, why) : std::nullopt;
            // The distance is looked at only when both ends are readable and in order; other cases
            // are left to the command. From 1 to 100000001 is exactly the bound and passes, while
            // one more is refused.
            if (low && high && *high > *low && *high - *low > kSearchWorkMost) {
                sendError(response, 400,
                          "parameters 'from' to 'to': more multipliers than the "
                          "server's bound " +
                              std::to_string(kSearchWorkMost));
                return;
            }
            // Computed once and used twice, so that the command's --threads and the place in the
            // budget start from the same number.
            const unsigned threads = jobThreads(query);
            serveJob(request, response, query,
                     commandJob(searchCommand, jobWords(query, threads), false), threads);
        });
        http.Get("/api/test", [this](const httplib::Request& request, httplib::Response& response) {
            QueryWords query;
            if (!readQuery(request, response, kTestParameters, query)) {
                return;
            }
            if (const std::optional<std::string> bound =
                    overBound(query.words, "max-values", kTestValuesMost)) {
                sendError(response, 400, *bound);
                return;
            }
            if (wordValue(query.words, "level") == "large") {
                sendError(response, 400,
                          "parameter 'level': large is over the server's bound of " +
                              std::to_string(kTestValuesMost) + " values");
                return;
            }
            const unsigned threads = jobThreads(query);
            serveJob(request, response, query,
                     commandJob(testCommand, jobWords(query, threads), true), threads);
        });
        http.Post("/api/cancel",
                  [this](const httplib::Request& request, httplib::Response& response) {
                      cancel(request, response);
                  });
        // The pattern has no second '/', so paths under /api/ cannot match it. The '*' also lets
        // "/" through, which servePage turns into index.html.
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
        // A connection holds its thread while a slow client sends (up to the read timeout)
        // and while a job streams, so there are more of them than of computing threads.
        settings.connectionThreads = std::max<std::size_t>(32, 4 * settings.threads);
    }
    if (settings.token.empty()) {
        settings.token = freshToken();
    }
    // A pipe or socket closed under a write must fail the write, not end the process.
    ignoreWriteSignals();
    state = std::make_unique<State>(std::move(settings));
    const ServeSettings& s = state->settings;
    state->http.new_task_queue = [threads = s.connectionThreads, pending = s.pendingConnections] {
        return new BoundedTaskQueue(threads, pending, endTheoryThread);
    };
    // httplib's default also sets SO_REUSEPORT, with which a second server could share a port
    // in use; SO_REUSEADDR alone lets a restart take its port back at once.
    state->http.set_socket_options([](socket_t socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    state->http.set_payload_max_length(s.bodyMost);
    state->http.set_read_timeout(5, 0);
    state->http.set_write_timeout(5, 0);
    state->http.set_keep_alive_timeout(5);
    state->route();
}

ExplorerServer::~ExplorerServer() {
    // stop() waits for a run() in progress to return, so the state is not destroyed under the
    // serving thread.
    stop();
}

bool ExplorerServer::bind(std::string& error) {
    const ServeSettings& s = state->settings;
    int port = s.port;
    if (s.port == 0) {
        // Port 0 lets the system choose; the result is the port it chose, which address() and the
        // rules then use in place of the setting.
        port = state->http.bind_to_any_port(s.host);
        if (port <= 0) {
            error = "cannot listen on " + s.host + ": " + std::strerror(errno);
            return false;
        }
    } else if (!state->http.bind_to_port(s.host, s.port)) {
        // errno is copied at once, since building the text may change it.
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
    // The rules need the real port, so they can only be made after binding, and they must be in
    // place before run() lets requests in.
    state->rules = accessRules(port, names, s.token);
    return true;
}

std::size_t ExplorerServer::jobsRunning() const {
    return state->running.load();
}

int ExplorerServer::port() const {
    return state->port;
}

const std::string& ExplorerServer::token() const {
    return state->settings.token;
}

std::string ExplorerServer::address() const {
    const std::string& host = state->settings.host;
    // An IPv6 host has colons of its own, which would run into the port's, so "::1" is written as
    // "[::1]".
    const bool six = host.find(':') != std::string::npos;
    return "http://" + (six ? "[" + host + "]" : host) + ":" + std::to_string(state->port) +
           "/?token=" + state->settings.token;
}

void ExplorerServer::run() {
    // The order matters: inRun is raised before stopping is read, while stop() sets stopping
    // before it reads inRun. However the two threads meet, either this call sees stopping and does
    // not listen, or stop() sees inRun and waits.
    state->inRun = true;
    if (!state->stopping) {
        state->http.listen_after_bind();
    }
    state->inRun = false;
}

void ExplorerServer::stop() {
    // stopping goes first, so that the streams and a running lattice analysis can see it; then the
    // jobs on record are told directly, which also reaches those still waiting in line. Calling
    // this again does no harm, and with no run() in progress it does not wait.
    state->stopping = true;
    {
        const std::lock_guard lock(state->jobsMutex);
        for (const auto& [id, weak] : state->jobs) {
            if (const std::shared_ptr<Job> job = weak.lock()) {
                job->stop = true;
            }
        }
    }
    // httplib's stop does nothing until its loop has started, so ask until run() returns.
    while (state->inRun) {
        state->http.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace pellucine
