#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "engine/randomvariate.h"
#include "run/samplerun.h"

namespace pellucine {

// The rules of the Graph command that need no window: reading a field's text into a
// number, the defaults, the checks and their messages. The dialog and the command-line
// tool both go through them, so the same texts give the same run.

// Characters of a field that count (the dialog reads into a buffer of 32).
inline constexpr std::size_t kFieldChars = 31;

// The first kFieldChars characters of a typed text.
std::string_view fieldText(std::string_view typed);

// atoi: leading white space, an optional sign, the longest run of decimal digits; no
// number gives 0; beyond the int32_t range saturates to the nearest bound.
std::int32_t parseInteger(std::string_view text);

// atof: leading white space, an optional sign, the longest decimal prefix (digits, a
// full stop, an exponent); no hexadecimal, "inf" or "nan"; no number gives 0.
double parseReal(std::string_view text);

// The characters at the start of text that parseInteger and parseReal read, leading
// white space included; 0 when they find no number.
std::size_t integerLength(std::string_view text);
std::size_t realLength(std::string_view text);

// The texts of the dialog's fields, as typed; an empty text is an empty field.
struct GraphFields {
    std::string zo;
    std::string m;
    std::string a;
    std::string c;
    std::string iterations;
    std::string minValue;
    std::string maxValue;
    std::string mean;
    std::string mode;
    std::string shape;
};

// The entries of the distribution list, in list order.
inline constexpr int kDistributionCount = 5;
inline constexpr const char* kDistributionNames[kDistributionCount] = {
    "Uniform", "Exponential", "Triangular", "Weilbull", "Normal"};

// A list selection names a distribution when it is 0 to 4.
bool isDistribution(int selection);
// "Uniform.txt", ...; nullptr for a selection that names none.
const char* outputFileName(int selection);

// Stores each non-empty generator field in the generator; a non-empty Zo also
// restarts the stream at it.
void storeConstants(RandomVariate& generator, const GraphFields& fields);

struct RunSetup {
    RunKind kind = Uniform;
    std::int32_t count = 1000;
    double minValue = 0;
    double maxValue = 0;
    double auxValue = 0;
    bool cdfMode = false;
};

// Either a run to perform or the message that refuses it.
struct FieldCheck {
    RunSetup setup;
    std::string message;  // empty when the run may go ahead
};

// Reads the fields of the selected distribution with their defaults and checks them,
// then checks that the generator can advance. The selection must name a distribution.
FieldCheck checkRunFields(int selection, const GraphFields& fields, const RandomVariate& generator);

// The checks of the generator constants, the last of checkRunFields: a non-empty constant
// field that is not a finite number, then whether the generator can advance. "" when
// they pass.
std::string checkConstants(const GraphFields& fields, const RandomVariate& generator);

struct RunOutcome {
    bool writeFailed = false;
    RunStop stop = RunStop::Completed;
};

// Gives a run its generator and the setup's bounds and mode.
void configureRun(SampleRun& run, const RunSetup& setup, RandomVariate& generator);

// One run of the setup on an open stream, plotted on g_canvas.
RunOutcome performRun(const RunSetup& setup, RandomVariate& generator, std::ostream& out);

// The message to show after a run, or "" when all went well.
std::string outcomeMessage(const RunOutcome& outcome, const char* fileName);

}  // namespace pellucine
