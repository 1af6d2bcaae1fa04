#include "cli/fit.h"

#include "cli/messages.h"

int fitCommand(int, const char* const*, std::ostream&, std::ostream& err) {
    return failure(err, "the fit command is not built yet");
}
