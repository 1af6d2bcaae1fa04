#include "cli/sample.h"

#include "cli/messages.h"

int sampleCommand(int, const char* const*, std::ostream&, std::ostream& err) {
    return failure(err, "the sample command is not built yet");
}
