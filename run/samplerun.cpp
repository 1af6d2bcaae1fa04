#include "run/samplerun.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "canvas/plotcanvas.h"
#include "engine/numeric.h"

namespace {

std::size_t copyText(char* out, const char* text) {
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return length;
}

}  // namespace

std::size_t formatNumber(char* out, double value) {
    // Spelled out here so that every platform writes the same words.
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

namespace {

struct Pair {
    double first;
    double second;
};

// One line: first number, ",\t", second number, newline; handed over in one write and
// flushed, so the line is in the file as soon as its sample is done.
bool writeLine(std::ostream& out, Pair pair) {
    char line[2 * kMaxNumberChars + 3];
    std::size_t length = formatNumber(line, pair.first);
    line[length++] = ',';
    line[length++] = '\t';
    length += formatNumber(line + length, pair.second);
    line[length++] = '\n';
    out.write(line, static_cast<std::streamsize>(length));
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace

void SampleRun::generate(std::int32_t count, RunKind kind) {
    if (generator == nullptr) {
        return;
    }
    RandomVariate& g = *generator;
    // 64 bits, so that -count stays defined for the lowest count.
    const std::int64_t n = count;
    const std::int64_t positive = std::max<std::int64_t>(n, 0);

    // Each draw is made before its companion value is read, so the two belong together.
    const auto emit = [this](Pair pair) {
        if (!writeLine(out, pair)) {
            writeFailed = true;
        }
        plotPoint(pair.first, pair.second);
    };
    const auto repeat = [&emit](std::int64_t samples, const auto& draw) {
        for (std::int64_t i = 0; i < samples; ++i) {
            emit(draw());
        }
    };

    switch (kind) {
        case Uniform:
            repeat(positive + 1, [&] {
                const double sample = g.uniform(minValue, maxValue);
                return Pair{sample, g.current()};
            });
            break;
        case Exponential:
            repeat(positive + 1, [&] {
                if (cdfMode) {
                    const double cdf = g.exponentialCdf(minValue, auxValue);
                    return Pair{g.current(), cdf};
                }
                const double sample = g.exponential(minValue, auxValue);
                return Pair{sample, g.current()};
            });
            break;
        case Triangular: {
            const double halfMode = auxValue / 2;
            const double bound = scale * scale;
            // The half mode may lie below minValue although the mode does not; such a
            // block reports that with its first draw and not with every other one.
            const bool halfModeFits =
                RandomVariate::triangularAccepts(minValue, maxValue, halfMode);
            std::optional<ReportMute> mute;
            for (std::int64_t k = std::max<std::int64_t>(-n, 0); static_cast<double>(k) < bound;
                 ++k) {
                const double sample = g.triangular(minValue, maxValue, halfMode);
                emit(Pair{sample, g.current()});
                if (!halfModeFits && !mute) {
                    mute.emplace();
                }
            }
            mute.reset();
            repeat(positive, [&] {
                const double sample = g.triangular(minValue, maxValue, auxValue);
                return Pair{sample, g.current()};
            });
            break;
        }
        case Weibull:
            repeat(positive + 1, [&] {
                if (cdfMode) {
                    const double cdf = g.weibullCdf(minValue, maxValue, auxValue);
                    return Pair{g.current(), cdf};
                }
                const double sample = g.weibull(minValue, maxValue, auxValue);
                return Pair{sample, g.current()};
            });
            break;
        case Normal:
            for (std::int64_t i = 0; i <= positive; ++i) {
                const double sample = g.normal(minValue, maxValue);
                // An accepted attempt never gives NaN: this is the draw giving up.
                if (std::isnan(sample)) {
                    stop = RunStop::NoNormalSample;
                    return;
                }
                emit(Pair{sample, g.lastAccepted()});
            }
            break;
        default:
            break;
    }
}

void SampleRun::plotPoint(double x, double y) {
    if (g_canvas == nullptr) {
        return;
    }
    g_canvas->setPixel(truncToInt32OrMin(x * scale), truncToInt32OrMin(y * scale), kGreen);
}
