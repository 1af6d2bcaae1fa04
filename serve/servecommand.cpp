/*
 * Runs the browser explorer from the command line until an interrupt ends it. serveCommand reads
 * the options into ServeSettings, binds an ExplorerServer and prints its address, then lets a
 * second thread serve while this one waits for the interrupt. Once woken it stops the server and
 * joins that thread, so the serving has ended when it returns.
 */
#include "serve/servecommand.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <optional>
#include <string>
#include <thread>

#include "cli/messages.h"
#include "cli/options.h"
#include "cli/strictnumber.h"
#include "output/interrupt.h"
#include "serve/server.h"

// POSIX leaves this declaration to the program. openBrowser passes it on so that the browser
// starts with the user's environment, such as its display.
extern char** environ;

using namespace pellucine;

namespace {

constexpr const char* kUsage =
    "usage: pellucine-cli serve [--port N] [--host H] [--open]\n"
    "\n"
    "The explorer in the browser: a local web server with the page and a JSON API over\n"
    "analyze, sample, fit, search and test. Prints the page's address with a token and\n"
    "serves until Ctrl-C. Only requests that name this server in Host, come from its own\n"
    "page (Origin) and carry the token are answered.\n"
    "\n"
    "  --port N   the port, 0 to 65535 (default 8765; 0 picks a free one)\n"
    "  --host H   the address to listen on (default 127.0.0.1); anything but loopback lets\n"
    "             other machines reach the server, with a warning; H is then also a name\n"
    "             the Host header may give\n"
    "  --open     opens the page in the browser (xdg-open)\n"
    "\n"
    "Exit codes: 130 ended by Ctrl-C; 1 the address cannot be bound (a port in use);\n"
    "2 a usage error.\n";

constexpr OptionSpec kSpecs[] = {{"port", true}, {"host", true}, {"open", false}};
// These index parsed.values, so their order must be that of kSpecs.
enum Option : std::size_t { kPort, kHost, kOpen };

bool loopback(const std::string& host) {
    // A comparison of text only: no name is looked up, so another name for this machine counts as
    // beyond it and brings the warning.
    return host == "localhost" || host == "::1" || host.starts_with("127.");
}

// Starts the user's browser on the address, without a shell; a failure is only a note.
void openBrowser(const std::string& address, std::ostream& err) {
    const char* args[] = {"xdg-open", address.c_str(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, const_cast<char* const*>(args),
                     environ) != 0) {
        err << "pellucine-cli: cannot start xdg-open; open the address by hand\n";
        return;
    }
    // Reaped at once where it ends quickly, as xdg-open does once the browser is asked.
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
}

}  // namespace

int serveCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err) {
    ParsedOptions parsed;
    std::string reason;
    if (!readOptions(argc, args, kSpecs, parsed, reason)) {
        return usageError(err, "serve", reason);
    }
    if (parsed.help) {
        out << kUsage;
        return kExitOk;
    }
    ServeSettings settings;
    settings.version = PELLUCINE_VERSION;
    if (const std::optional<std::string>& port = parsed.values[kPort]) {
        const std::optional<std::uint64_t> value = readStrictCount(*port, 65535, reason);
        if (!value) {
            return usageError(
                err, "serve",
                "option '--port': '" + shown(*port) + "' is not a whole number from 0 to 65535");
        }
        settings.port = static_cast<int>(*value);
    }
    if (const std::optional<std::string>& host = parsed.values[kHost]) {
        if (host->empty()) {
            return usageError(err, "serve", "option '--host' needs an address");
        }
        settings.host = *host;
        if (!loopback(*host)) {
            settings.extraNames.push_back(*host);
            err << "pellucine-cli: warning: serving on " << shown(*host)
                << ", beyond this machine; anyone who learns the token can drive it\n";
        }
    }
    ExplorerServer server(settings);
    // Binding comes before the address is printed: with --port 0 the port is known only
    // afterwards, and a taken port must end the command with no address shown.
    if (!server.bind(reason)) {
        return failure(err, reason);
    }
    const InterruptScope scope;
    out << "Serving " << server.address() << std::endl;
    if (parsed.values[kOpen]) {
        openBrowser(server.address(), err);
    }
    std::thread serving([&server] { server.run(); });
    // The signal handler only raises a flag while the scope lives; its pipe wakes this wait.
    const int wake = interruptDescriptor();
    while (!interruptRequested()) {
        pollfd entry{wake, POLLIN, 0};
        // With a pipe the wait has no time limit; without one (wake below 0) poll watches nothing
        // and returns after 200 ms to read the flag again. EINTR only leads back to the flag,
        // while another error ends the loop and so stops the server.
        if (poll(&entry, wake >= 0 ? 1 : 0, wake >= 0 ? -1 : 200) < 0 && errno != EINTR) {
            break;
        }
    }
    server.stop();
    // stop() must come first, or join would wait on a server that keeps running.
    serving.join();
    err << "pellucine-cli: stopped\n";
    return kExitInterrupted;
}
