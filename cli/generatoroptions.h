#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "engine/anygenerator.h"
#include "engine/generatorfamily.h"
#include "engine/randomvariate.h"

using namespace pellucine;

// --zo, --m, --a, --c in this order, to append to a command's own options.
inline constexpr OptionSpec kGeneratorOptionSpecs[] = {
    {"zo", true}, {"m", true}, {"a", true}, {"c", true}};

// The same four and --arithmetic, for commands that take either arithmetic.
inline constexpr OptionSpec kGeneratorChoiceSpecs[] = {
    {"zo", true}, {"m", true}, {"a", true}, {"c", true}, {"arithmetic", true}};

// --generator and the options of the families beyond the LCG (engine/generatorfamily.h).
inline constexpr OptionSpec kFamilySpecs[] = {
    {"generator", true}, {"coefficients", true}, {"seeds", true}, {"lag", true}, {"base", true}};

// kGeneratorChoiceSpecs then kFamilySpecs, for commands that take any generator: append to
// a command's own options and read with readAnyGenerator.
inline constexpr OptionSpec kAnyGeneratorSpecs[] = {
    {"zo", true},        {"m", true},     {"a", true},   {"c", true},   {"arithmetic", true},
    {"generator", true}, {"coefficients", true}, {"seeds", true}, {"lag", true}, {"base", true}};

// Sets generator to the start-up constants with each given one read strictly and stored,
// restarted at Zo, and checks that it can advance as `run` does. firstIndex is the index of
// --zo among the command's specs; command names the help a usage error points to. Returns kExitOk,
// or prints the reason and returns kExitUsage (not a number) or kExitFailure (no sound run).
int readGenerator(const ParsedOptions& parsed, std::size_t firstIndex, std::string_view command,
                  RandomVariate& generator, std::ostream& err);

// The constants a command starts from where they are not given, and how it reads texts.
struct GeneratorDefaults {
    std::uint64_t zo = 1;
    std::uint64_t m = 2147483647;
    std::uint64_t a = 48271;
    std::uint64_t c = 0;
    // With --arithmetic dialog given, read the texts as the dialog reads its fields (the
    // longest number at the start, an empty text keeping the default) and warn about what is
    // left; elsewhere texts are read strictly.
    bool fieldRules = false;
};

// A sound generator: the one sample, fit and stream start from.
inline constexpr GeneratorDefaults kSoundGenerator{};
// The dialog's start-up constants, which analyze keeps.
inline constexpr GeneratorDefaults kStartUpGenerator{7, 160000000, 5, 3, true};

struct GeneratorChoice {
    AnyGenerator generator;
    bool explicitArithmetic = false;  // --arithmetic given
    bool dialogDiffers = false;       // integer, and the dialog's doubles would give other values
    // Where dialogDiffers: Zo, M, A and C as the dialog's fields would hold the same values
    // (rounded to doubles where they must be).
    std::optional<std::array<double, 4>> dialogConstants;
    std::vector<std::string> notes;  // one line each, for standard error unless quiet
    // The one line that names an arithmetic chosen by default where it matters ("" for none).
    std::string arithmeticNote;
    // The notes, with the arithmetic's first.
    std::vector<std::string> allNotes() const;
};

// Reads --zo, --m, --a, --c and --arithmetic (kGeneratorChoiceSpecs from firstIndex) over
// defaults. Without --arithmetic the integer arithmetic is chosen where the four constants
// are whole and non-negative, the dialog's otherwise. Integer texts are read exactly (see
// readStrictInteger), dialog texts strictly or by the field rules. Returns kExitOk, or
// prints the reason naming the option and returns kExitUsage (a text the arithmetic cannot
// read exactly) or kExitFailure (constants that cannot give a sound generator).
int readGeneratorChoice(const ParsedOptions& parsed, std::size_t firstIndex,
                        std::string_view command, const GeneratorDefaults& defaults,
                        GeneratorChoice& choice, std::ostream& err);

// Reads --generator and the family's options from kAnyGeneratorSpecs at firstIndex: family
// gets the definition (a preset with its seeds or those of --seeds, or mrg, combined, mwc from
// --m, --coefficients, --a, --lag, --base, --seeds), or none for --generator lcg or none
// given. Options that the kind does not take are refused, and with primeModuli a modulus
// that is not prime. Returns kExitOk, or prints the reason and returns kExitUsage.
int readFamilyDefinition(const ParsedOptions& parsed, std::size_t firstIndex,
                         std::string_view command, bool primeModuli,
                         std::optional<FamilyDefinition>& family, std::ostream& err);

// readFamilyDefinition, then the family's generator into choice, or readGeneratorChoice's
// LCG where --generator is lcg or not given.
int readAnyGenerator(const ParsedOptions& parsed, std::size_t firstIndex, std::string_view command,
                     const GeneratorDefaults& defaults, GeneratorChoice& choice, std::ostream& err);

// The help lines of --generator and the family options, each ending in a newline.
std::string familyHelp();

// Writes each note on err after "pellucine-cli: ".
void printNotes(const std::vector<std::string>& notes, std::ostream& err);

// The help lines of the five options with the defaults, each ending in a newline.
std::string generatorHelp(const GeneratorDefaults& defaults);

// Warns once on err ("the generator repeats after 2048 values; 1000000 asked") when a command
// that consumes at least units unit values from the seed passes the seed's cycle; says
// nothing where the cycle is unknown.
void warnIfRepeats(const AnyGenerator& generator, std::uint64_t units, std::ostream& err);
