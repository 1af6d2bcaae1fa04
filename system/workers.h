#pragma once

#include <functional>
#include <thread>

namespace pellucine {

// Worker threads where the system may refuse some (an address-space or thread limit): the
// work goes on with those that start, on the caller's thread alone where none does.

// Starts a thread that runs body; throws (std::system_error, std::bad_alloc) when the
// system refuses one.
using ThreadStart = std::function<std::thread(std::function<void()> body)>;

// The system's own start; also throws std::system_error when the new thread finds too
// little address space left for its work, as under a tight ulimit -v.
std::thread startThread(std::function<void()> body);

// Starts up to helpers threads running helper, runs caller(started) on the calling thread,
// then joins every thread started. A start that throws ends the starting: the rest go
// without. The caller's exception, else the first a helper threw, is rethrown once all
// have joined. Returns how many helpers started.
unsigned runWithHelpers(unsigned helpers, const std::function<void()>& helper,
                        const std::function<void(unsigned started)>& caller,
                        const ThreadStart& start = startThread);

// Runs work on up to threads threads at once, the caller's among them; returns how many
// ran it, at least 1.
unsigned runOnThreads(unsigned threads, const std::function<void()>& work,
                      const ThreadStart& start = startThread);

}  // namespace pellucine
