#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "cli/analyze.h"
#include "cli/fit.h"
#include "cli/messages.h"
#include "cli/runcommand.h"
#include "cli/sample.h"
#include "cli/search.h"
#include "cli/serve.h"
#include "cli/stream.h"
#include "cli/test.h"
#include "output/descriptors.h"
#include "output/interrupt.h"
#include "system/resources.h"

using namespace pellucine;

namespace {

using Command = int (*)(int argc, const char* const* args, std::ostream& out, std::ostream& err);

struct CommandEntry {
    std::string_view name;
    Command command;
    const char* summary;
};

constexpr CommandEntry kCommands[] = {
    {"run", runCommand, "the dialog's run without a window: its file and its plot"},
    {"analyze", analyzeCommand, "what the generator does: period, full period, spectral test"},
    {"sample", sampleCommand, "samples of a distribution, one per line"},
    {"fit", fitCommand, "whether samples follow their distribution: moments and tests"},
    {"stream", streamCommand, "the generator's unit values for test batteries"},
    {"test", testCommand, "the empirical test battery, its sizes doubled until failure"},
    {"search", searchCommand, "the multipliers with the best figure of merit"},
    {"serve", serveCommand, "the explorer in the browser: a local web server and its API"},
};

void printUsage(std::ostream& out) {
    out << "usage: pellucine-cli COMMAND [options]\n\ncommands:\n";
    for (const CommandEntry& entry : kCommands) {
        out << "  " << entry.name << std::string(10 - entry.name.size(), ' ') << entry.summary
            << "\n";
    }
    out << "\n'pellucine-cli COMMAND --help' lists the options of a command;\n"
           "'pellucine-cli --version' prints the version.\n";
}

// Runs a command; memory or a thread the system refuses ends it with a message and exit 1,
// once the stack has unwound (temporary files removed, threads joined).
int runGuarded(const CommandEntry& entry, int argc, const char* const* args) {
    try {
        return entry.command(argc, args, std::cout, std::cerr);
    } catch (const std::bad_alloc&) {
        return failure(std::cerr, std::string(entry.name) + ": out of memory");
    } catch (const std::length_error&) {
        return failure(std::cerr, std::string(entry.name) + ": out of memory");
    } catch (const std::system_error& error) {
        return failure(std::cerr,
                       std::string(entry.name) +
                           ": the system refused a thread or a lock: " + error.code().message());
    } catch (const std::exception& error) {
        // A library's failure that no command foresaw still ends with its reason, not an abort.
        return failure(std::cerr, std::string(entry.name) + ": " + error.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Before any file is opened, so that none takes the number of a closed standard stream.
    if (!reopenClosedStandardDescriptors()) {
        return kExitFailure;
    }
    oneArenaUnderAddressLimit();
    ignoreWriteSignals();
    installInterruptHandlers();
    const std::string_view word = argc > 1 ? argv[1] : "";
    for (const CommandEntry& entry : kCommands) {
        if (word == entry.name) {
            const int code = runGuarded(entry, argc - 2, argv + 2);
            return finishOutput(std::cout, std::cerr, code);
        }
    }
    if (word == "--help" || word == "-h") {
        printUsage(std::cout);
        return finishOutput(std::cout, std::cerr, kExitOk);
    }
    if (word == "--version" || word == "-V") {
        std::cout << "pellucine-cli " << PELLUCINE_VERSION << "\n";
        return finishOutput(std::cout, std::cerr, kExitOk);
    }
    std::cerr << "pellucine-cli: "
              << (word.empty() ? std::string("a command is needed")
                               : "unknown command '" + shown(word) + "'")
              << "\nTry 'pellucine-cli --help'.\n";
    return kExitUsage;
}
