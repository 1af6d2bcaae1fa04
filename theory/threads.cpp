#include "theory/threads.h"

#include <flint/flint.h>

namespace pellucine {

void endTheoryThread() {
    flint_cleanup();
}

}  // namespace pellucine
