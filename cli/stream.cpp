#include "cli/stream.h"

#include "cli/messages.h"

int streamCommand(int, const char* const*, std::ostream&, std::ostream& err) {
    return failure(err, "the stream command is not built yet");
}
