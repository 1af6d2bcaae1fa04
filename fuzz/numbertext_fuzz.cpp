// The numbers of a run's lines, by the fast road and by the exact conversion alone, against
// a default std::ostream, which is what they must read like: any double, six significant
// digits in general notation. Besides raw doubles,
// the input can name a short decimal nudged by a few ulps, which lands next to the
// boundaries where six digits round up a decade or notation switches.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "run/samplerun.h"

using namespace pellucine;

namespace {

double valueFrom(FuzzedDataProvider& input) {
    if (input.ConsumeBool()) {
        const std::uint64_t bits = input.ConsumeIntegral<std::uint64_t>();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    const auto digits = input.ConsumeIntegralInRange<std::int64_t>(-99999999, 99999999);
    const int exponent = input.ConsumeIntegralInRange(-330, 310);
    const std::string text = std::to_string(digits) + "e" + std::to_string(exponent);
    double value = std::strtod(text.c_str(), nullptr);
    const int nudge = input.ConsumeIntegralInRange(-3, 3);
    for (int i = 0; i < std::abs(nudge); ++i) {
        value = std::nextafter(value, nudge < 0 ? -INFINITY : INFINITY);
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const double value = valueFrom(input);
    char text[kMaxNumberChars];
    const std::size_t length = formatNumber(text, value);
    std::ostringstream stream;
    stream << value;
    char exact[kMaxNumberChars];
    const std::size_t exactLength = formatNumberExactly(exact, value);
    if (length > kMaxNumberChars || std::string(text, length) != stream.str() ||
        std::string(exact, exactLength) != stream.str()) {
        std::fprintf(stderr,
                     "formatNumber(%a) gave \"%.*s\", exactly \"%.*s\", the stream \"%s\"\n", value,
                     static_cast<int>(length), text, static_cast<int>(exactLength), exact,
                     stream.str().c_str());
        std::abort();
    }
    return 0;
}
