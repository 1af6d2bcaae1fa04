#pragma once

namespace pellucine {

// The number theory keeps caches per thread (the factoring library's); a worker thread
// that used it calls this before it ends, or they outlive it.
void endTheoryThread();

}  // namespace pellucine
