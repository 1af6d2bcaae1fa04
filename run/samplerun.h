#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "engine/draws.h"
#include "engine/randomvariate.h"

namespace pellucine {

enum RunKind : std::int32_t {
    Uniform = 0,
    Exponential = 1,
    Triangular = 2,
    Weibull = 3,
    Normal = 5,
};

// Longest text formatNumber writes, without a terminator.
inline constexpr std::size_t kMaxNumberChars = 24;

// General notation, six significant digits, exactly as a default std::ostream writes a
// double; "inf", "-inf", "nan", "-nan"; exponents of at least two digits. out must have
// room for kMaxNumberChars, which it may use beyond the text. Returns the length of the
// text (no terminator).
std::size_t formatNumber(char* out, double value);

// formatNumber by the library's exact conversion alone; formatNumber takes a faster road
// where a double scaling decides the digits beyond doubt, with the same bytes.
std::size_t formatNumberExactly(char* out, double value);

// Longest line of a run's file.
inline constexpr std::size_t kMaxLineChars = 2 * kMaxNumberChars + 3;

// One line of a run's file, also the point it plots.
struct SamplePair {
    double first;
    double second;
};

// One line of a run's file: first number, ",\t", second number, newline. Returns the
// number of characters written (no terminator).
std::size_t formatLine(char* out, SamplePair pair);

// Why a run ended before its last sample.
enum class RunStop {
    Completed,
    NoNormalSample,  // a normal draw gave up: no attempt accepted
    Stopped,         // the sink asked to stop
};

// Where a run's pairs go in place of its stream, in order. Returns false to end the run
// after this pair, which counts as written and is plotted.
class PairSink {
  public:
    virtual ~PairSink() = default;
    virtual bool put(SamplePair pair) = 0;
};

class SampleRun {
  public:
    SampleRun(std::ostream& out, double count);
    ~SampleRun() = default;

    void setGenerator(RandomVariate* value) { generator = value; }
    void setCdfMode(bool value) { cdfMode = value; }
    // With a sink the pairs go to it and the stream is not used.
    void setSink(PairSink* value) { sink = value; }
    void generate(std::int32_t count, RunKind kind);
    void plotPoint(double x, double y);

    double scale;
    bool cdfMode;
    RandomVariate* generator = nullptr;
    PairSink* sink = nullptr;
    std::ostream& out;
    double minValue = 0;
    double maxValue = 0;
    double auxValue = 0;

    // Outcome of generate(), for the caller to tell the user.
    bool writeFailed = false;
    RunStop stop = RunStop::Completed;
};

// Whether each sample of the kind takes exactly one advance of the generator, so that the
// p-th line of a run is drawn from the state p advances after the run's start.
bool oneAdvancePerSample(RunKind kind);

// The lines of a run of such a kind one at a time, in any order: what generate() writes,
// from a generator placed at the line's position; the normal's by the attempts that give
// them.
class SampleDraws {
  public:
    // The run's parameters, scale and cdfMode as generate() would read them.
    SampleDraws(const SampleRun& run, std::int32_t count, RunKind kind);

    // Lines the run writes.
    std::int64_t lines() const { return firstBlock + secondBlock; }
    // Triangular: the lines drawn with the half mode, which come first.
    std::int64_t halfModeLines() const { return firstBlock; }
    // Triangular: whether the half mode passes the draw's precondition.
    bool halfModeFits() const;

    // The pair of line p, drawn from a generator that stands p advances after the start.
    SamplePair draw(RandomVariate& g, std::int64_t p) const {
        switch (kind) {
            case Uniform: {
                const double sample = g.uniform(minValue, maxValue);
                return {sample, g.current()};
            }
            case Exponential:
                if (cdfMode) {
                    const double cdf = g.exponentialCdf(minValue, auxValue);
                    return {g.current(), cdf};
                } else {
                    const double sample = g.exponential(minValue, auxValue);
                    return {sample, g.current()};
                }
            case Triangular: {
                const double sample =
                    g.triangular(minValue, maxValue, p < firstBlock ? auxValue / 2 : auxValue);
                return {sample, g.current()};
            }
            default:
                if (cdfMode) {
                    const double cdf = g.weibullCdf(minValue, maxValue, auxValue);
                    return {g.current(), cdf};
                } else {
                    const double sample = g.weibull(minValue, maxValue, auxValue);
                    return {sample, g.current()};
                }
        }
    }

    // Normal: the lines come from attempts of the rejection, three advances each, of which
    // some give no line; a line gives up after kNormalMaxAttempts rejected in a row.
    bool byAttempts() const { return kind == Normal; }
    // Normal: one attempt from a generator that stands 3j advances after the start for the
    // j-th; true, with the line's pair, where it accepts.
    bool attempt(RandomVariate& g, SamplePair& pair) const {
        return normalAttempt(g, pair.first, pair.second);
    }

    // The plotted pixel of a pair, as plotPoint() computes it.
    std::int32_t column(SamplePair pair) const;
    std::int32_t row(SamplePair pair) const;

  private:
    RunKind kind;
    bool cdfMode;
    double scale;
    double minValue;
    double maxValue;
    double auxValue;
    std::int64_t firstBlock = 0;
    std::int64_t secondBlock = 0;
};

}  // namespace pellucine
