#pragma once

#include <atomic>

namespace pellucine {

// Ctrl-C and termination for the command-line tool. By default a SIGINT, SIGTERM, SIGHUP or
// SIGQUIT removes the temporary files registered here and ends the process with 130 at
// once. While an InterruptScope lives, the first signal only raises a flag, so that a loop
// can finish the block it is on, write it and end by itself; a second signal always ends
// at once.

// Installs the handlers for SIGINT, SIGTERM, SIGHUP and SIGQUIT.
void installInterruptHandlers();

// Whether a signal arrived while an InterruptScope lived.
bool interruptRequested();

// The flag behind interruptRequested(), for a library call's RunControl::stop.
const std::atomic<bool>& interruptFlag();

// A descriptor that turns readable once interruptRequested() does, for a wait on input to
// poll beside its own; -1 before installInterruptHandlers or where no pipe could be made.
int interruptDescriptor();

class InterruptScope {
  public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;
};

// Registers a file to remove when a signal ends the process; returns its slot, or -1 when
// every slot is taken (the file then stays on such an exit).
int registerTemporary(const char* path);

// Forgets the file of a slot that registerTemporary gave; -1 is ignored.
void unregisterTemporary(int slot);

}  // namespace pellucine
