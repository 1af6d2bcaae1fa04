#include "library/pellucine.h"

namespace pellucine {

const char* pellucineVersion() {
    return PELLUCINE_VERSION;
}

}  // namespace pellucine
