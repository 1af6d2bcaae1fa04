#include "engine/randomvariate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/draws.h"
#include "engine/modular.h"
#include "engine/numeric.h"

namespace pellucine {

RandomVariate g_generator(7, 160000000, 5, 3);
double g_lastAccepted = 0;

namespace {

void writeToStderr(const char* module, const char* text) {
    std::fprintf(stderr, "%s: %s\n", module, text);
}

ReportHandler g_reportHandler = writeToStderr;
int g_reportMutes = 0;

constexpr double kTwoTo53 = 9007199254740992.0;
constexpr std::uint64_t kTwoTo53Integer = std::uint64_t{1} << 53;
constexpr double kTwoTo63 = 9223372036854775808.0;

// One advance of z. Returns nullptr, or the report text when there is no result; z then
// stays as it was.
const char* advance(double& z, double M, double A, double C) {
    const std::optional<std::int64_t> divisor = truncToInt64(M);
    if (!divisor) {
        return kReportNoSum;
    }
    if (*divisor == 0) {
        return kReportNoModulus;
    }
    // Two roundings, product then sum, whatever the compiler would contract.
    const double product = A * z;
    const double sum = product + C;
    const std::optional<std::int64_t> dividend = truncToInt64(sum);
    if (!dividend) {
        return kReportNoSum;
    }
    z = static_cast<double>(remainderToward(*dividend, *divisor));
    return nullptr;
}

// Truncates a value that the callers have checked to lie in [0, 2^63).
std::uint64_t toUnsigned(double x) {
    return static_cast<std::uint64_t>(truncToInt64(x).value_or(0));
}

bool isWhole(double x) {
    return std::isfinite(x) && x == std::trunc(x);
}

void checkTriangular(double xMin, double xMax, double C) {
    if (!RandomVariate::triangularAccepts(xMin, xMax, C)) {
        report("xMin < xMax && xMin <= C && C <= xMax");
    }
}

void checkScale(double b) {
    if (!(0 < b)) {
        report("b > 0");
    }
}

void checkScaleShape(double b, double c) {
    if (!(0 < b && 0 < c)) {
        report("b > 0.0 && c > 0.0");
    }
}

void checkBounds(double a, double b) {
    if (!(a < b)) {
        RandomVariate::reportBounds();
    }
}

}  // namespace

ReportHandler setReportHandler(ReportHandler handler) {
    const ReportHandler previous = g_reportHandler;
    g_reportHandler = handler ? handler : writeToStderr;
    return previous;
}

void report(const char* text) {
    if (g_reportMutes == 0) {
        g_reportHandler("randomvariate", text);
    }
}

ReportMute::ReportMute() {
    ++g_reportMutes;
}

ReportMute::~ReportMute() {
    --g_reportMutes;
}

RandomVariate::ExactForm RandomVariate::ExactForm::of(double M, double A, double C) {
    ExactForm form;
    // Below 2^63 M has its 64-bit value; A*(M - 1) + C <= 2^53 keeps every product and sum
    // of the advance an exact double, so that the double arithmetic is integer arithmetic.
    if (!(isWhole(M) && isWhole(A) && isWhole(C) && M >= 1 && M < kTwoTo63 && A >= 0 && C >= 0 &&
          C <= kTwoTo53 && (M == 1 || A <= kTwoTo53))) {
        return form;
    }
    const std::uint64_t m = toUnsigned(M);
    // With M = 1 the only state is 0, whatever A multiplies it by.
    const std::uint64_t a = m == 1 ? 0 : toUnsigned(A);
    const std::uint64_t c = toUnsigned(C);
    const unsigned __int128 largestSum = static_cast<unsigned __int128>(a) * (m - 1) + c;
    if (largestSum <= kTwoTo53Integer) {
        form = {true, a, c, ModReducer(m)};
    }
    return form;
}

double RandomVariate::advancedByDefinition(double z, double M, double A, double C) {
    if (const char* failure = advance(z, M, A, C)) {
        report(failure);
    }
    return z;
}

std::uint64_t RandomVariate::exactState(double z, double M) {
    // Called after every advance outside the domain: compares only, no call of trunc.
    if (!(z >= 0 && z < M && z < kTwoTo63)) {
        return kNoExactState;
    }
    const auto whole = static_cast<std::uint64_t>(z);  // in range, checked above
    return static_cast<double>(whole) == z ? whole : kNoExactState;
}

bool RandomVariate::skipAhead(std::uint64_t n) {
    if (!exact) {
        return false;
    }
    if (n != 0) {
        z = jumpAhead(z, n, form.reducer.modulus(), form.multiplier, form.increment);
        Zi = static_cast<double>(z);
    }
    return true;
}

AdvanceStatus RandomVariate::advanceStatus() const {
    const std::optional<std::int64_t> divisor = truncToInt64(M);
    if (!divisor) {
        return AdvanceStatus::NoSum;
    }
    if (*divisor == 0) {
        return AdvanceStatus::NoModulus;
    }
    // The next sum is the one from the present Zi; every later one starts from a
    // remainder, |Z| <= |trunc M| - 1. Rounding is monotone, so the rounded ends of
    // C -/+ |A|*(|trunc M| - 1) bound every rounded sum of the later advances.
    const double product = A * Zi;
    if (!truncToInt64(product + C)) {
        return AdvanceStatus::NoSum;
    }
    const std::uint64_t magnitude = *divisor < 0 ? 0 - static_cast<std::uint64_t>(*divisor)
                                                 : static_cast<std::uint64_t>(*divisor);
    const double largestProduct = std::fabs(A) * static_cast<double>(magnitude - 1);
    if (!truncToInt64(C - largestProduct) || !truncToInt64(C + largestProduct)) {
        return AdvanceStatus::NoSum;
    }
    return AdvanceStatus::Defined;
}

void RandomVariate::reportBounds() {
    report("b > a");
}

double RandomVariate::exponential(double a, double b) {
    checkScale(b);
    return drawExponential(*this, a, b);
}

double RandomVariate::exponentialCdf(double a, double b) {
    checkScale(b);
    const double x = uniform(0, 1);
    return 1 - std::exp(-(x - a) / b);
}

bool RandomVariate::triangularAccepts(double xMin, double xMax, double C) {
    return xMin < xMax && xMin <= C && C <= xMax;
}

double RandomVariate::triangular(double xMin, double xMax, double C) {
    checkTriangular(xMin, xMax, C);
    return drawTriangular(*this, xMin, xMax, C);
}

double RandomVariate::weibull(double a, double b, double c) {
    checkScaleShape(b, c);
    return drawWeibull(*this, a, b, c);
}

double RandomVariate::weibullCdf(double a, double b, double c) {
    checkScaleShape(b, c);
    const double x = uniform(0, 1);
    if (a < x) {
        return 1 - std::exp(-std::pow((x - a) / b, c));
    }
    return 0;
}

double RandomVariate::normal(double, double) {
    const double sample = drawNormal(*this, kNormalMaxAttempts, g_lastAccepted);
    if (std::isnan(sample)) {
        report(kReportNoAcceptance);
    }
    return sample;
}

double RandomVariate::lastAccepted() const {
    return g_lastAccepted;
}

double RandomVariate::valueAt(std::int32_t n) const {
    if (n <= 0) {
        return valueAtByLoop(n);
    }
    // Exact jump-ahead: whole non-negative constants and every sum below 2^53, where the
    // double arithmetic of the advance is integer arithmetic modulo M.
    const bool whole = isWhole(Zo) && isWhole(M) && isWhole(A) && isWhole(C);
    if (!whole || Zo < 0 || M < 1 || A < 0 || C < 0 || !(Zo < kTwoTo53) || !(M < kTwoTo53) ||
        !(C < kTwoTo53)) {
        return valueAtByLoop(n);
    }
    const double product = A * std::max(Zo, M);
    if (!(product + C < kTwoTo53)) {
        return valueAtByLoop(n);
    }
    return static_cast<double>(jumpAhead(toUnsigned(Zo), static_cast<std::uint64_t>(n),
                                         toUnsigned(M), toUnsigned(A), toUnsigned(C)));
}

double RandomVariate::valueAtByLoop(std::int32_t n) const {
    if (n < 0) {
        return 1;
    }
    double z = Zo;
    for (std::int32_t k = 0; k < n; ++k) {
        const double before = z;
        if (const char* failure = advance(z, M, A, C)) {
            // Every later step would fail the same way.
            report(failure);
            break;
        }
        if (z == before) {
            break;  // a fixed point: the rest of the chain stays here
        }
    }
    return z;
}

double RandomVariate::uniformAt(std::int32_t n) const {
    return valueAt(n) / M;
}

double RandomVariate::uniformAt(double a, double b, std::int32_t n) const {
    checkBounds(a, b);
    return a + uniformAt(n) * (b - a);
}

double RandomVariate::exponentialAt(double a, double b, std::int32_t n) const {
    checkScale(b);
    const double d = a - b;
    return d * std::log(uniformAt(0, 1, n));
}

double RandomVariate::triangularAt(double xMin, double xMax, double C, std::int32_t n) const {
    checkTriangular(xMin, xMax, C);
    return triangularOfUnit(uniformAt(0, 1, n), xMin, xMax, C);
}

double RandomVariate::weibullAt(double a, double b, double c, std::int32_t n) const {
    checkScaleShape(b, c);
    const double U = uniformAt(n);
    return b * std::pow(-std::log(U), 1 / c) + a;
}

double RandomVariate::factorial(double x) {
    if (!(x > 1)) {
        return 1;  // NaN too
    }
    // Above this every product of x, x - 1, ... down to a factor in (1, 2] exceeds the
    // largest double, and x - 1 may equal x, so the factors could not be listed.
    constexpr int kMostFactors = 172;
    if (x > kMostFactors) {
        return std::numeric_limits<double>::infinity();
    }
    // The same factors as x * factorial(x - 1), multiplied from the smallest up.
    std::array<double, kMostFactors + 1> factors{};
    int count = 0;
    for (double f = x; f > 1; f = f - 1) {
        factors[count++] = f;
    }
    double product = 1;
    while (count > 0) {
        product = factors[--count] * product;
    }
    return product;
}

double RandomVariate::goldenRatio() {
    return 1.618033987;
}

double RandomVariate::sectionRatio(double a, double b) {
    if (!(a > b)) {
        report("a > b");
    }
    return (a + b) / a;
}

}  // namespace pellucine
