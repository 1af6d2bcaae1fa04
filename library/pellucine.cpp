#include "library/pellucine.h"

const char* pellucineVersion() {
    return PELLUCINE_VERSION;
}
