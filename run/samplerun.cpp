#include "run/samplerun.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "canvas/plotcanvas.h"
#include "engine/numeric.h"

namespace pellucine {

namespace {

std::size_t copyText(char* out, const char* text) {
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return length;
}

}  // namespace

namespace {

// Exact powers of ten as doubles: 10^0 ... 10^22.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kLargestExactPower = 22;

// x * 10^shift in one correctly rounded operation, for |shift| <= kLargestExactPower.
double scaledByPowerOfTen(double x, int shift) {
    return shift >= 0 ? x * kPowersOfTen[shift] : x / kPowersOfTen[-shift];
}

// Six significant digits of x > 0 as a whole number in [100000, 999999] and the decimal
// exponent of the first, when one scaling by an exact power of ten decides the rounding
// beyond doubt; false where only exact arithmetic can (near a halfway point, or far
// from 1).
bool sixDigits(double x, std::uint32_t& digits, int& exponent) {
    // Here the exponents below keep every shift within the exact powers.
    if (!(x >= 1e-16 && x < 1e27)) {
        return false;
    }
    // 2^(binary - 1) <= x < 2^binary with binary from the exponent bits (x is normal here),
    // so floor((binary - 1) * log10(2)) is the decimal exponent or one less; 78913 / 2^18
    // is log10(2) closely enough for these exponents.
    const int binary = static_cast<int>((std::bit_cast<std::uint64_t>(x) >> 52) & 0x7FF) - 1022;
    int e = ((binary - 1) * 78913) >> 18;
    double y = scaledByPowerOfTen(x, 5 - e);
    if (y >= 1e6 || y < 1e5) {
        e += y >= 1e6 ? 1 : -1;
        if (5 - e > kLargestExactPower || e - 5 > kLargestExactPower) {
            return false;
        }
        y = scaledByPowerOfTen(x, 5 - e);
    }
    if (!(y >= 100000 && y < 1000000)) {
        return false;
    }
    // y is positive and below 2^32 here, so the truncation is its floor and is defined.
    const auto truncated = static_cast<std::uint32_t>(y);
    const double whole = static_cast<double>(truncated);
    // |y - exact| <= ulp(y) / 2 < 6e-11, far inside the margin.
    const double fraction = y - whole;  // exact
    constexpr double kMargin = 1e-6;
    if (std::fabs(fraction - 0.5) < kMargin || fraction < kMargin || fraction > 1 - kMargin) {
        return false;
    }
    std::uint32_t n = truncated + (fraction > 0.5 ? 1u : 0u);
    if (n == 1000000) {
        n = 100000;
        ++e;
    }
    digits = n;
    exponent = e;
    return true;
}

constexpr char kTwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

static_assert(std::endian::native == std::endian::little, "digits are packed low byte first");

// The two characters of n < 100, the first in the low byte.
std::uint64_t twoDigits(std::uint32_t n) {
    std::uint16_t pair = 0;
    std::memcpy(&pair, kTwoDigits + 2 * n, 2);
    return pair;
}

// Eight bytes from a register in one store.
void store(char* out, std::uint64_t bytes) {
    std::memcpy(out, &bytes, 8);
}

// bytes with a full stop inserted after the first `whole` of them (1 to 6).
std::uint64_t withPoint(std::uint64_t bytes, int whole) {
    const int bits = 8 * whole;
    const std::uint64_t low = bytes & ((std::uint64_t{1} << bits) - 1);
    return low | (std::uint64_t{'.'} << bits) | ((bytes >> bits) << (bits + 8));
}

// General notation of six significant digits as to_chars writes them: fixed for
// exponents -4 to 5, scientific otherwise, trailing zeros and a bare point dropped.
// The digits are kept in a register and stored eight bytes at a time, so it writes up to
// eight bytes past the returned length, which the callers' buffers hold.
std::size_t writeGeneral(char* out, bool negative, std::uint32_t digits, int exponent) {
    const std::uint64_t packed = twoDigits(digits / 10000) | twoDigits(digits / 100 % 100) << 16 |
                                 twoDigits(digits % 100) << 32;
    // Bytes that are not '0'; the first digit never is, so some bit is set.
    const std::uint64_t notZero = packed ^ 0x303030303030u;
    const int significant = (63 - std::countl_zero(notZero)) / 8 + 1;
    char* p = out;
    *p = '-';
    p += negative ? 1 : 0;
    if (exponent < 0 && exponent >= -4) {
        std::memcpy(p, "0.000000", 8);
        p += 1 - exponent;
        store(p, packed);
        p += significant;
    } else if (exponent >= 0 && exponent < 6) {
        const int whole = exponent + 1;
        if (significant > whole) {
            store(p, withPoint(packed, whole));
            p += significant + 1;
        } else {
            store(p, packed);
            p += whole;
        }
    } else {
        store(p, significant > 1 ? withPoint(packed, 1) : packed);
        p += significant > 1 ? significant + 1 : 1;
        *p++ = 'e';
        *p++ = exponent < 0 ? '-' : '+';
        const auto magnitude = static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent);
        std::memcpy(p, kTwoDigits + 2 * magnitude, 2);
        p += 2;
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace

std::size_t formatNumber(char* out, double value) {
    // Spelled out here so that every platform writes the same words.
    std::uint32_t digits = 0;
    int exponent = 0;
    if (sixDigits(std::fabs(value), digits, exponent)) {  // false for NaN and infinities
        return writeGeneral(out, value < 0, digits, exponent);
    }
    return formatNumberExactly(out, value);
}

std::size_t formatNumberExactly(char* out, double value) {
    if (std::isnan(value)) {
        return copyText(out, std::signbit(value) ? "-nan" : "nan");
    }
    if (std::isinf(value)) {
        return copyText(out, value < 0 ? "-inf" : "inf");
    }
    // Six significant digits in general notation is what a default stream writes.
    const std::to_chars_result result =
        std::to_chars(out, out + kMaxNumberChars, value, std::chars_format::general, 6);
    return static_cast<std::size_t>(result.ptr - out);
}

SampleRun::SampleRun(std::ostream& out, double count)
    : scale(std::sqrt(count)), cdfMode(true), out(out) {}

std::size_t formatLine(char* out, SamplePair pair) {
    std::size_t length = formatNumber(out, pair.first);
    out[length++] = ',';
    out[length++] = '\t';
    length += formatNumber(out + length, pair.second);
    out[length++] = '\n';
    return length;
}

namespace {

// One line: first number, ",\t", second number, newline; handed over in one write and
// flushed, so the line is in the file as soon as its sample is done. Straight to the
// stream's buffer, as write() and flush() would hand it, without their sentries' checks
// on every line; a failure marks the stream as they would.
bool writeLine(std::ostream& out, SamplePair pair) {
    char line[kMaxLineChars];
    const auto length = static_cast<std::streamsize>(formatLine(line, pair));
    if (!out.good()) {
        return false;
    }
    std::streambuf* buffer = out.rdbuf();
    if (buffer == nullptr || buffer->sputn(line, length) != length || buffer->pubsync() == -1) {
        out.setstate(std::ios::badbit);
    }
    return static_cast<bool>(out);
}

}  // namespace

void SampleRun::generate(std::int32_t count, RunKind kind) {
    if (generator == nullptr) {
        return;
    }
    RandomVariate& g = *generator;

    // Each draw is made before its companion value is read, so the two belong together.
    // Returns whether the run goes on.
    const auto emit = [this](SamplePair pair) {
        bool more = true;
        if (sink != nullptr) {
            more = sink->put(pair);
        } else if (!writeLine(out, pair)) {
            writeFailed = true;
        }
        plotPoint(pair.first, pair.second);
        if (!more) {
            stop = RunStop::Stopped;
        }
        return more;
    };

    if (oneAdvancePerSample(kind)) {
        const SampleDraws draws(*this, count, kind);
        // The half mode may lie below minValue although the mode does not; such a block
        // reports that with its first draw and not with every other one.
        const bool muteAfterFirst = kind == Triangular && !draws.halfModeFits();
        std::optional<ReportMute> mute;
        for (std::int64_t p = 0; p < draws.lines(); ++p) {
            if (p == draws.halfModeLines()) {
                mute.reset();
            }
            if (!emit(draws.draw(g, p))) {
                return;
            }
            if (muteAfterFirst && p < draws.halfModeLines() && !mute) {
                mute.emplace();
            }
        }
        return;
    }
    if (kind != Normal) {
        return;
    }
    // 64 bits, so that the count of the lowest count stays defined.
    const std::int64_t positive = std::max<std::int64_t>(count, 0);
    for (std::int64_t i = 0; i <= positive; ++i) {
        const double sample = g.normal(minValue, maxValue);
        // An accepted attempt never gives NaN: this is the draw giving up.
        if (std::isnan(sample)) {
            stop = RunStop::NoNormalSample;
            return;
        }
        if (!emit(SamplePair{sample, g.lastAccepted()})) {
            return;
        }
    }
}

bool oneAdvancePerSample(RunKind kind) {
    return kind == Uniform || kind == Exponential || kind == Triangular || kind == Weibull;
}

SampleDraws::SampleDraws(const SampleRun& run, std::int32_t count, RunKind kind)
    : kind(kind),
      cdfMode(run.cdfMode),
      scale(run.scale),
      minValue(run.minValue),
      maxValue(run.maxValue),
      auxValue(run.auxValue) {
    // 64 bits, so that -count stays defined for the lowest count.
    const std::int64_t n = count;
    const std::int64_t positive = std::max<std::int64_t>(n, 0);
    if (kind != Triangular) {
        secondBlock = positive + 1;
        return;
    }
    // The half-mode block runs k from max(-n, 0) while k < scale^2, a bound that may
    // exceed the count by a rounding; NaN for a negative count gives none.
    const std::int64_t start = std::max<std::int64_t>(-n, 0);
    const double bound = scale * scale;
    constexpr double kLargest = 4.0e18;
    if (bound > static_cast<double>(start)) {
        const double end = std::ceil(std::min(bound, kLargest));
        firstBlock = static_cast<std::int64_t>(end) - start;
    }
    secondBlock = positive;
}

bool SampleDraws::halfModeFits() const {
    return RandomVariate::triangularAccepts(minValue, maxValue, auxValue / 2);
}

std::int32_t SampleDraws::column(SamplePair pair) const {
    return truncToInt32OrMin(pair.first * scale);
}

std::int32_t SampleDraws::row(SamplePair pair) const {
    return truncToInt32OrMin(pair.second * scale);
}

void SampleRun::plotPoint(double x, double y) {
    if (g_canvas == nullptr) {
        return;
    }
    g_canvas->setPixel(truncToInt32OrMin(x * scale), truncToInt32OrMin(y * scale), kGreen);
}

}  // namespace pellucine
