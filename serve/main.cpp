// pellucine-serve: the server behind `pellucine-cli serve`, a program of its own so that the
// other commands do not load the HTTP library and what it brings.
#include <iostream>
#include <new>
#include <stdexcept>

#include "cli/messages.h"
#include "output/descriptors.h"
#include "output/interrupt.h"
#include "system/resources.h"
#include "serve/servecommand.h"

using namespace pellucine;

int main(int argc, char** argv) {
    if (!reopenClosedStandardDescriptors()) {
        return kExitFailure;
    }
    oneArenaUnderAddressLimit();
    ignoreWriteSignals();
    installInterruptHandlers();
    int code = kExitFailure;
    try {
        code = serveCommand(argc - 1, argv + 1, std::cout, std::cerr);
    } catch (const std::bad_alloc&) {
        code = failure(std::cerr, "serve: out of memory");
    } catch (const std::exception& error) {
        code = failure(std::cerr, std::string("serve: ") + error.what());
    }
    return finishOutput(std::cout, std::cerr, code);
}
