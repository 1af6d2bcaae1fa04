// The numbers of a run's lines against a default std::ostream, which is what they must
// read like: any double, six significant digits in general notation.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "run/samplerun.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < sizeof(double)) {
        return 0;
    }
    double value;
    std::memcpy(&value, data, sizeof value);
    char text[kMaxNumberChars];
    const std::size_t length = formatNumber(text, value);
    std::ostringstream stream;
    stream << value;
    if (length > kMaxNumberChars || std::string(text, length) != stream.str()) {
        std::fprintf(stderr, "formatNumber(%a) gave \"%.*s\", the stream \"%s\"\n", value,
                     static_cast<int>(length), text, stream.str().c_str());
        std::abort();
    }
    return 0;
}
