#pragma once

namespace pellucine {

// Descriptors 0, 1 and 2 that are closed at start, each reopened on /dev/null read-only
// before any file is opened: a file cannot take their number, and writing to a closed
// standard output still fails (EBADF). Returns false when /dev/null could not be opened.
bool reopenClosedStandardDescriptors();

// Whether descriptor is a pipe, a FIFO or a socket whose reader has gone away.
bool readerGone(int descriptor);

// Ignores SIGPIPE and SIGXFSZ, so that a reader that goes away and a file-size limit reach
// the writer as EPIPE and EFBIG, which it can answer with whole lines and a message.
void ignoreWriteSignals();

}  // namespace pellucine
