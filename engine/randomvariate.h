#pragma once

#include <cstdint>

#include "engine/draws.h"
#include "engine/modular.h"

namespace pellucine {

// Reports of the module "randomvariate": a violated precondition, named by the text
// of its expression. The default handler writes "randomvariate: <text>" to stderr.
using ReportHandler = void (*)(const char* module, const char* text);

// Installs a handler; nullptr restores the default. Returns the previous handler.
ReportHandler setReportHandler(ReportHandler handler);

// Sends one report through the installed handler, unless reports are muted.
void report(const char* text);

// While one of these lives, report() does nothing. Used where a caller has already
// reported a condition once and repeats the draw many times.
class ReportMute {
  public:
    ReportMute();
    ~ReportMute();
    ReportMute(const ReportMute&) = delete;
    ReportMute& operator=(const ReportMute&) = delete;
};

// Texts of the engine's own reports beyond the preconditions.
inline constexpr const char* kReportNoModulus = "trunc(M) != 0";
inline constexpr const char* kReportNoSum = "A * Zi + C and M have 64-bit values";
inline constexpr const char* kReportNoAcceptance = "normal: no attempt accepted";

// Attempts that one normal draw makes before it gives up and returns NaN.
inline constexpr int kNormalMaxAttempts = 1000;

enum class AdvanceStatus {
    Defined,
    NoModulus,  // trunc(M) is 0
    NoSum,      // M, or a sum that can occur, has no 64-bit value
};

class RandomVariate {
  public:
    RandomVariate() : RandomVariate(7, 160000000, 5, 3) {}
    RandomVariate(double Zo, double M, double A, double C)
        : Zo(Zo), M(M), A(A), C(C), Zi(Zo), form(ExactForm::of(M, A, C)) {
        chooseState();
    }
    ~RandomVariate() = default;

    void setZo(double value) { Zo = value; }
    void setM(double value) {
        M = value;
        chooseArithmetic();
    }
    void setA(double value) {
        A = value;
        chooseArithmetic();
    }
    void setC(double value) {
        C = value;
        chooseArithmetic();
    }
    double getZo() const { return Zo; }
    double getM() const { return M; }
    double getA() const { return A; }
    double getC() const { return C; }

    // Zi = Zo: starts the stream again at the seed.
    void restart() {
        Zi = Zo;
        chooseState();
    }

    // Zi = trunc(A*Zi + C) rem trunc(M), truncating to 64 bits. Where that has no value
    // (trunc(M) is 0, or a value has no 64-bit form) Zi stays and the advance is reported.
    // In the exact domain the same advance runs in integer arithmetic.
    double next() { return exact ? nextExact() : nextByDefinition(); }
    // next() carried out in double arithmetic, whatever the domain.
    double nextByDefinition() {
        Zi = advancedByDefinition(Zi, M, A, C);
        chooseState();
        return Zi;
    }
    // Inline, so that a run's loop divides once for the draw and its unit value.
    double nextUniform() { return next() / M; }
    double current() const { return Zi / M; }
    // Zi itself: the state the next advance starts from.
    double state() const { return Zi; }

    // Whether the advance is exact integer arithmetic modulo M: M, A and C whole and
    // non-negative, M below 2^63, A*(M - 1) + C <= 2^53, and Zi whole in [0, M). Every
    // advance from such a state stays in the domain.
    bool exactDomain() const { return exact; }
    // In the exact domain sets Zi to the state after n advances, in O(log n) steps, and
    // returns true; otherwise returns false and changes nothing.
    bool skipAhead(std::uint64_t n);

    // Whether every advance from the present state with the present constants has a
    // value: trunc(M) != 0, and every sum A*Z + C that can occur has a 64-bit value.
    AdvanceStatus advanceStatus() const;

    double uniform(double a, double b) {
        if (!(a < b)) {
            reportBounds();
        }
        return drawUniform(*this, a, b);
    }
    // The report of the bounds' precondition, out of line.
    static void reportBounds();
    double exponential(double a, double b);
    double exponentialCdf(double a, double b);
    double triangular(double xMin, double xMax, double C);
    // The precondition of triangular and triangularAt: the mode C within [xMin, xMax].
    static bool triangularAccepts(double xMin, double xMax, double C);
    double weibull(double a, double b, double c);
    double weibullCdf(double a, double b, double c);
    // NaN when kNormalMaxAttempts attempts all reject; g_lastAccepted is then unchanged.
    double normal(double a, double b);
    double lastAccepted() const;

    double valueAt(std::int32_t n) const;
    // The definition carried out step by step; valueAt jumps ahead where that is exact.
    double valueAtByLoop(std::int32_t n) const;
    double uniformAt(std::int32_t n) const;
    double uniformAt(double a, double b, std::int32_t n) const;
    double exponentialAt(double a, double b, std::int32_t n) const;
    double triangularAt(double xMin, double xMax, double C, std::int32_t n) const;
    double weibullAt(double a, double b, double c, std::int32_t n) const;

    static double factorial(double x);
    static double goldenRatio();
    static double sectionRatio(double a, double b);

  private:
    // Integer forms of M, A and C where they allow the exact domain.
    struct ExactForm {
        bool holds = false;
        std::uint64_t multiplier = 0;
        std::uint64_t increment = 0;
        ModReducer reducer;

        static ExactForm of(double M, double A, double C);
    };

    // The out-of-line work takes and returns values, never the generator's address, so that
    // a local generator can live in registers.

    // z after one advance in double arithmetic; z itself, reported, where that has no value.
    static double advancedByDefinition(double z, double M, double A, double C);
    // The integer form of a state in the exact domain's range, whole in [0, M);
    // kNoExactState for any other.
    static std::uint64_t exactState(double z, double M);
    static constexpr std::uint64_t kNoExactState = UINT64_MAX;

    // Called whenever M, A or C changes.
    void chooseArithmetic() {
        form = ExactForm::of(M, A, C);
        chooseState();
    }
    // Called whenever Zi changes outside the exact advance.
    void chooseState() {
        const std::uint64_t whole = form.holds ? exactState(Zi, M) : kNoExactState;
        exact = whole != kNoExactState;
        z = exact ? whole : 0;
    }

    double nextExact() {
        z = form.reducer.reduce(form.multiplier * z + form.increment);
        // z < 2^63: the signed conversion is one instruction.
        Zi = static_cast<double>(static_cast<std::int64_t>(z));
        return Zi;
    }

    double Zo;
    double M;
    double A;
    double C;
    double Zi;
    ExactForm form;
    // Zi's integer form, valid while exact is true.
    std::uint64_t z = 0;
    bool exact = false;
};

extern RandomVariate g_generator;
extern double g_lastAccepted;

}  // namespace pellucine
