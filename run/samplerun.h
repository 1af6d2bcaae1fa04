#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "engine/randomvariate.h"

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
// double; "inf", "-inf", "nan", "-nan"; exponents of at least two digits. Returns the
// number of characters written to out (no terminator).
std::size_t formatNumber(char* out, double value);

// Why a run ended before its last sample.
enum class RunStop {
    Completed,
    NoNormalSample,  // a normal draw gave up: no attempt accepted
};

class SampleRun {
  public:
    SampleRun(std::ostream& out, double count);
    ~SampleRun() = default;

    void setGenerator(RandomVariate* value) { generator = value; }
    void setCdfMode(bool value) { cdfMode = value; }
    void generate(std::int32_t count, RunKind kind);
    void plotPoint(double x, double y);

    double scale;
    bool cdfMode;
    RandomVariate* generator = nullptr;
    std::ostream& out;
    double minValue = 0;
    double maxValue = 0;
    double auxValue = 0;

    // Outcome of generate(), for the caller to tell the user.
    bool writeFailed = false;
    RunStop stop = RunStop::Completed;
};
