#include "cli/generatoroptions.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "cli/messages.h"
#include "cli/options.h"
#include "cli/strictnumber.h"
#include "run/graphcommand.h"
#include "theory/analysis.h"

using namespace pellucine;

namespace {

// Zo, M, A and C of the generator at start-up.
constexpr double kStartUp[] = {7, 160000000, 5, 3};

constexpr std::size_t kConstantCount = 4;
constexpr std::size_t kArithmeticIndex = 4;
constexpr const char* kSymbols[kConstantCount] = {"Zo", "M", "A", "C"};

struct ArithmeticName {
    std::string_view name;
    Arithmetic arithmetic;
};

constexpr ArithmeticName kArithmetics[] = {{"integer", Arithmetic::Integer},
                                           {"dialog", Arithmetic::Dialog}};

std::string optionName(std::size_t i) {
    return "--" + std::string(kGeneratorChoiceSpecs[i].name);
}

std::string optionPrefix(std::size_t i) {
    return "option '" + optionName(i) + "': ";
}

// One constant as the options give it: exactly whole, or (for the dialog only) a real.
struct ConstantText {
    const std::optional<std::string>* typed = nullptr;  // nullptr or empty: the default
    std::optional<WideInt> whole;
    std::optional<double> real;  // read strictly, where whole is missing
    std::string reason;          // why whole is missing
};

// Fractions and negative values, which only the dialog's arithmetic takes.
bool onlyForTheDialog(const std::optional<double>& real) {
    return real && (*real < 0 || *real != std::trunc(*real));
}

std::array<WideInt, kConstantCount> defaultValues(const GeneratorDefaults& d) {
    return {WideInt(d.zo), WideInt(d.m), WideInt(d.a), WideInt(d.c)};
}

// The double holding x exactly, if there is one.
std::optional<double> exactDouble(const WideInt& x) {
    const auto value = static_cast<double>(x);
    if (std::isfinite(value) && WideInt(value) == x) {
        return value;
    }
    return std::nullopt;
}

// The dialog's reading of a field, with a warning where it reads only a part of the text.
double fieldValue(std::size_t i, const std::string& typed, double fallback,
                  std::vector<std::string>& notes) {
    const std::string_view kept = fieldText(typed);
    if (kept.empty()) {
        return fallback;
    }
    const std::size_t read = realLength(kept);
    const double value = parseReal(kept);
    if (read != kept.size() || kept.size() != typed.size()) {
        const std::string how = partialReadReason(typed, kept, read);
        char text[32];
        const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
        notes.push_back("warning: " + optionName(i) + " '" + shown(typed) + "' reads as " +
                        std::string(text, result.ptr) + " (" + how + ", as the dialog reads it)");
    }
    return value;
}

int readDialog(const std::array<ConstantText, kConstantCount>& texts,
               const GeneratorDefaults& defaults, bool fieldRules, std::string_view command,
               GeneratorChoice& choice, std::ostream& err) {
    const std::array<WideInt, kConstantCount> fallback = defaultValues(defaults);
    double values[kConstantCount];
    for (std::size_t i = 0; i < kConstantCount; ++i) {
        const ConstantText& text = texts[i];
        values[i] = static_cast<double>(fallback[i]);  // below 2^53: exact
        if (text.typed == nullptr) {
            continue;
        }
        if (fieldRules) {
            values[i] = fieldValue(i, **text.typed, values[i], choice.notes);
            continue;
        }
        if (text.real) {
            values[i] = *text.real;
            continue;
        }
        if (!text.whole) {
            std::string reason;
            if (!readStrictReal(**text.typed, reason)) {
                return usageError(err, command, optionPrefix(i) + reason);
            }
            return usageError(err, command, optionPrefix(i) + text.reason);
        }
        const std::optional<double> exact = exactDouble(*text.whole);
        if (!exact) {
            return usageError(err, command,
                              optionPrefix(i) + "'" + shown(**text.typed) +
                                  "' has no exact double, which the dialog's arithmetic needs "
                                  "(--arithmetic integer holds it)");
        }
        values[i] = *exact;
    }
    const RandomVariate generator(values[0], values[1], values[2], values[3]);
    GraphFields fields;
    if (fieldRules) {
        std::string GraphFields::*const kFields[] = {&GraphFields::zo, &GraphFields::m,
                                                     &GraphFields::a, &GraphFields::c};
        for (std::size_t i = 0; i < kConstantCount; ++i) {
            if (texts[i].typed != nullptr) {
                fields.*kFields[i] = **texts[i].typed;
            }
        }
    }
    if (const std::string message = checkConstants(fields, generator); !message.empty()) {
        return failure(err, message);
    }
    choice.generator = AnyGenerator(values[0], values[1], values[2], values[3]);
    return kExitOk;
}

int readInteger(const std::array<ConstantText, kConstantCount>& texts,
                const GeneratorDefaults& defaults, std::string_view command,
                GeneratorChoice& choice, std::ostream& err) {
    std::array<WideInt, kConstantCount> values = defaultValues(defaults);
    for (std::size_t i = 0; i < kConstantCount; ++i) {
        if (texts[i].typed == nullptr) {
            continue;
        }
        if (!texts[i].whole) {
            // Fractions and negative values have another arithmetic.
            const char* hint =
                onlyForTheDialog(texts[i].real) ? " (--arithmetic dialog takes it)" : "";
            return usageError(err, command, optionPrefix(i) + texts[i].reason + hint);
        }
        values[i] = *texts[i].whole;
    }
    const WideInt& m = values[1];
    if (m == 0) {
        return failure(err, "M must be at least 1: there is no arithmetic mod 0");
    }
    for (const std::size_t i : {std::size_t{2}, std::size_t{3}, std::size_t{0}}) {
        if (values[i] >= m) {
            choice.notes.push_back("note: " + std::string(kSymbols[i]) + " " +
                                   toDecimal(values[i]) +
                                   " is taken mod M: " + toDecimal(WideInt(values[i] % m)));
        }
    }
    choice.generator = AnyGenerator(IntegerLcg(m, values[2], values[3], values[0]));
    choice.dialogDiffers = !dialogRunsSame(m, values[2], values[3], values[0]);
    if (choice.dialogDiffers) {
        choice.dialogConstants = {static_cast<double>(values[0]), static_cast<double>(values[1]),
                                  static_cast<double>(values[2]), static_cast<double>(values[3])};
    }
    if (choice.dialogDiffers && !choice.explicitArithmetic) {
        choice.arithmeticNote =
            "note: integer arithmetic, exact; the dialog's doubles round A*Z + C beyond 2^53 "
            "and give other values for these constants (--arithmetic dialog runs those)";
    }
    return kExitOk;
}

}  // namespace

int readGenerator(const ParsedOptions& parsed, std::size_t firstIndex, std::string_view command,
                  RandomVariate& generator, std::ostream& err) {
    double constants[std::size(kStartUp)];
    for (std::size_t i = 0; i < std::size(kStartUp); ++i) {
        constants[i] = kStartUp[i];
        const std::optional<std::string>& text = parsed.values.at(firstIndex + i);
        if (!text) {
            continue;
        }
        std::string reason;
        const std::optional<double> value = readStrictReal(*text, reason);
        if (!value) {
            return usageError(
                err, command,
                "option '--" + std::string(kGeneratorOptionSpecs[i].name) + "': " + reason);
        }
        constants[i] = *value;
    }
    generator = RandomVariate(constants[0], constants[1], constants[2], constants[3]);
    // The values are finite here, so only the advance checks can refuse.
    if (const std::string message = checkConstants(GraphFields{}, generator); !message.empty()) {
        return failure(err, message);
    }
    return kExitOk;
}

int readGeneratorChoice(const ParsedOptions& parsed, std::size_t firstIndex,
                        std::string_view command, const GeneratorDefaults& defaults,
                        GeneratorChoice& choice, std::ostream& err) {
    choice.notes.clear();
    choice.arithmeticNote.clear();
    choice.dialogDiffers = false;
    choice.dialogConstants.reset();
    std::optional<Arithmetic> asked;
    if (const std::optional<std::string>& text = parsed.values.at(firstIndex + kArithmeticIndex)) {
        for (const ArithmeticName& entry : kArithmetics) {
            if (entry.name == *text) {
                asked = entry.arithmetic;
            }
        }
        if (!asked) {
            return usageError(err, command,
                              optionPrefix(kArithmeticIndex) + "'" + shown(*text) +
                                  "' is not one of integer, dialog");
        }
    }
    choice.explicitArithmetic = asked.has_value();
    // The field rules read a part of a text, so they apply only where the dialog is asked for.
    const bool fieldRules = defaults.fieldRules && asked == Arithmetic::Dialog;
    std::array<ConstantText, kConstantCount> texts;
    std::optional<std::size_t> notWhole;  // the first constant only the dialog can take
    for (std::size_t i = 0; i < kConstantCount; ++i) {
        const std::optional<std::string>& typed = parsed.values.at(firstIndex + i);
        // An empty field keeps its default under the field rules.
        if (!typed || (fieldRules && fieldText(*typed).empty())) {
            continue;
        }
        ConstantText& text = texts[i];
        text.typed = &typed;
        text.whole = readStrictInteger(*typed, text.reason);
        if (text.whole) {
            continue;
        }
        std::string ignored;
        text.real = readStrictReal(*typed, ignored);
        if (onlyForTheDialog(text.real)) {
            // Only the dialog reads fractions and negative values.
            notWhole = notWhole ? notWhole : i;
        } else if (asked != Arithmetic::Dialog) {
            return usageError(err, command, optionPrefix(i) + text.reason);
        }
    }
    const Arithmetic arithmetic =
        asked.value_or(notWhole ? Arithmetic::Dialog : Arithmetic::Integer);
    if (arithmetic == Arithmetic::Dialog) {
        if (!asked) {
            choice.arithmeticNote = "note: the dialog's arithmetic, as " + optionName(*notWhole) +
                                    " '" + shown(**texts[*notWhole].typed) +
                                    "' is not a whole number from 0 to 2^128";
        }
        return readDialog(texts, defaults, fieldRules, command, choice, err);
    }
    return readInteger(texts, defaults, command, choice, err);
}

std::vector<std::string> GeneratorChoice::allNotes() const {
    std::vector<std::string> all;
    if (!arithmeticNote.empty()) {
        all.push_back(arithmeticNote);
    }
    all.insert(all.end(), notes.begin(), notes.end());
    return all;
}

void printNotes(const std::vector<std::string>& notes, std::ostream& err) {
    for (const std::string& note : notes) {
        err << "pellucine-cli: " << note << "\n";
    }
}

std::string generatorHelp(const GeneratorDefaults& d) {
    const std::string indent(18, ' ');
    return "  --m X, --a X, --c X, --zo X\n" + indent +
           "the generator Z <- (A*Z + C) mod M from Zo; defaults\n" + indent + "M " +
           std::to_string(d.m) + ", A " + std::to_string(d.a) + ", C " + std::to_string(d.c) +
           ", Zo " + std::to_string(d.zo) + "; whole numbers\n" + indent +
           "up to 2^128, read exactly: 1e9, 0x7fffffff, 2^31-1,\n" + indent + "65430*2^31+1\n" +
           "  --arithmetic integer|dialog\n" + indent +
           "integer: exact, A, C and Zo taken mod M; dialog: the dialog's\n" + indent +
           "doubles, for fractions and negative values (default: integer\n" + indent +
           "where all four are whole and non-negative, else dialog)\n";
}

void warnIfRepeats(const AnyGenerator& generator, std::uint64_t units, std::ostream& err) {
    // The cycle theory covers the LCGs only.
    if (units == 0 || generator.family() != nullptr) {
        return;
    }
    const std::optional<WideInt> cycle = seedCycle(generator);
    if (cycle && *cycle < units) {
        err << "pellucine-cli: warning: the generator repeats after " << toDecimal(*cycle)
            << " values; " << units << " asked\n";
    }
}

namespace {

// Indices within kAnyGeneratorSpecs.
enum AnyIndex : std::size_t {
    kZo,
    kM,
    kA,
    kC,
    kArithmetic,
    kGeneratorKind,
    kCoefficients,
    kSeeds,
    kLag,
    kBase,
};

// What each kind takes beside --generator; the rest are refused.
struct KindOptions {
    std::string_view kind;
    std::array<bool, std::size(kAnyGeneratorSpecs)> takes;
};

constexpr KindOptions kKindOptions[] = {
    //        zo     m      a      c      arith  gen   coef   seeds  lag    base
    {"mrg", {false, true, false, false, false, true, true, true, false, false}},
    {"combined", {false, true, false, false, false, true, true, true, false, false}},
    {"mwc", {false, false, true, false, false, true, false, true, true, true}},
    {"preset", {false, false, false, false, false, true, false, true, false, false}},
};

std::string anyOption(std::size_t i) {
    return "--" + std::string(kAnyGeneratorSpecs[i].name);
}

std::string kindList() {
    std::string list = "lcg, mrg, combined, mwc";
    for (const FamilyPreset& preset : familyPresets()) {
        list += ", ";
        list += preset.name;
    }
    return list;
}

// The texts between separators; one empty text for an empty input.
// One whole number with an optional sign, as readStrictInteger reads its magnitude.
std::optional<SignedWide> readSigned(std::string_view text, std::string& reason) {
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view magnitude =
        !text.empty() && (text.front() == '-' || text.front() == '+') ? text.substr(1) : text;
    const std::optional<WideInt> value = readStrictInteger(magnitude, reason);
    if (!value) {
        return std::nullopt;
    }
    return negative ? -SignedWide(*value) : SignedWide(*value);
}

// A list of groups: '/' between components, ',' between values.
template <class Value, class Read>
bool readGroups(const std::string& text, std::size_t option, Read read,
                std::vector<std::vector<Value>>& groups, std::string& reason) {
    groups.clear();
    for (const std::string& group : splitList(text, '/')) {
        groups.emplace_back();
        for (const std::string& item : splitList(group, ',')) {
            std::string why;
            const std::optional<Value> value = read(item, why);
            if (!value) {
                reason = "option '" + anyOption(option) + "': '" + shown(item) + "': " + why;
                return false;
            }
            groups.back().push_back(*value);
        }
    }
    return true;
}

std::optional<WideInt> readWhole(std::string_view text, std::string& reason) {
    return readStrictInteger(text, reason);
}

// Seeds given for a definition of known orders: one group per component, or all in one.
bool placeSeeds(const std::vector<std::vector<WideInt>>& given, FamilyDefinition& d,
                std::string& reason) {
    const std::size_t parts = d.kind == FamilyKind::Mwc ? 1 : d.components.size();
    if (given.size() == parts) {
        d.seeds = given;
        return true;
    }
    if (given.size() != 1) {
        reason = "option '--seeds': " + std::to_string(given.size()) + " groups for " +
                 std::to_string(parts) + " components";
        return false;
    }
    std::size_t total = 0;
    for (std::size_t j = 0; j < parts; ++j) {
        total += stateSize(d, j);
    }
    if (given[0].size() != total) {
        reason = "option '--seeds': " + std::to_string(given[0].size()) +
                 " values where the state holds " + std::to_string(total);
        return false;
    }
    d.seeds.clear();
    auto next = given[0].begin();
    for (std::size_t j = 0; j < parts; ++j) {
        const auto size = static_cast<std::ptrdiff_t>(stateSize(d, j));
        d.seeds.emplace_back(next, next + size);
        next += size;
    }
    return true;
}

int readFamilyOf(const ParsedOptions& parsed, std::size_t first, std::string_view command,
                 std::string_view kind, FamilyDefinition& d, std::ostream& err) {
    const auto text = [&](std::size_t i) -> const std::optional<std::string>& {
        return parsed.values.at(first + i);
    };
    std::string reason;
    if (kind == "mwc") {
        d.kind = FamilyKind::Mwc;
        if (!text(kA) || !text(kLag)) {
            return usageError(err, command, "--generator mwc takes --a and --lag");
        }
        const std::optional<WideInt> a = readStrictInteger(*text(kA), reason);
        if (!a) {
            return usageError(err, command, "option '--a': " + reason);
        }
        const std::optional<std::uint64_t> lag = readStrictCount(*text(kLag), 1000, reason);
        if (!lag) {
            return usageError(err, command, "option '--lag': " + reason);
        }
        d.mwc.multiplier = *a;
        d.mwc.lag = static_cast<int>(*lag);
        if (text(kBase)) {
            const std::optional<WideInt> base = readStrictInteger(*text(kBase), reason);
            if (!base) {
                return usageError(err, command, "option '--base': " + reason);
            }
            d.mwc.base = *base;
        }
        if (d.mwc.lag >= 1 && d.mwc.lag <= kMostOrder) {
            // The digits 1 and the carry 0 by default.
            d.seeds = {std::vector<WideInt>(static_cast<std::size_t>(d.mwc.lag), 1)};
            d.seeds[0].push_back(0);
        }
    } else {
        d.kind = kind == "mrg" ? FamilyKind::Mrg : FamilyKind::Combined;
        if (!text(kM) || !text(kCoefficients)) {
            return usageError(err, command,
                              "--generator " + std::string(kind) + " takes --m and --coefficients");
        }
        std::vector<std::vector<SignedWide>> moduli;
        std::vector<std::vector<SignedWide>> coefficients;
        if (!readGroups<SignedWide>(*text(kM), kM, readSigned, moduli, reason) ||
            !readGroups<SignedWide>(*text(kCoefficients), kCoefficients, readSigned, coefficients,
                                    reason)) {
            return usageError(err, command, reason);
        }
        // The moduli are one list: M for an MRG, M1,-M2,... for a combination, where a minus
        // subtracts that component.
        if (moduli.size() != 1 || (d.kind == FamilyKind::Mrg && moduli[0].size() != 1) ||
            (d.kind == FamilyKind::Mrg && moduli[0][0] < 0)) {
            return usageError(err, command,
                              d.kind == FamilyKind::Mrg
                                  ? "option '--m': --generator mrg takes one modulus"
                                  : "option '--m': the moduli as M1,M2,... ('-' before one "
                                    "subtracts its component)");
        }
        if (coefficients.size() != moduli[0].size()) {
            return usageError(err, command,
                              "option '--coefficients': " + std::to_string(coefficients.size()) +
                                  " groups (separated by '/') for " +
                                  std::to_string(moduli[0].size()) + " moduli");
        }
        for (std::size_t j = 0; j < moduli[0].size(); ++j) {
            const SignedWide& m = moduli[0][j];
            d.components.push_back(
                {WideInt(m < 0 ? SignedWide(-m) : m), coefficients[j], m < 0 ? -1 : 1});
            d.seeds.emplace_back(coefficients[j].size(), 1);
        }
    }
    return kExitOk;
}

}  // namespace

int readFamilyDefinition(const ParsedOptions& parsed, std::size_t firstIndex,
                         std::string_view command, bool primeModuli,
                         std::optional<FamilyDefinition>& family, std::ostream& err) {
    family.reset();
    const auto text = [&](std::size_t i) -> const std::optional<std::string>& {
        return parsed.values.at(firstIndex + i);
    };
    const std::string kind = text(kGeneratorKind).value_or("lcg");
    if (kind == "lcg") {
        for (const std::size_t i : {kCoefficients, kSeeds, kLag, kBase}) {
            if (text(i)) {
                return usageError(err, command,
                                  "option '" + anyOption(i) +
                                      "' is for --generator mrg, combined, mwc or a preset");
            }
        }
        return kExitOk;
    }
    std::optional<FamilyDefinition> preset = presetDefinition(kind);
    const bool known = preset || kind == "mrg" || kind == "combined" || kind == "mwc";
    if (!known) {
        return usageError(
            err, command,
            "option '--generator': '" + shown(kind) + "' is not one of " + kindList());
    }
    const std::string_view rules = preset ? std::string_view("preset") : std::string_view(kind);
    for (const KindOptions& entry : kKindOptions) {
        if (entry.kind != rules) {
            continue;
        }
        for (std::size_t i = 0; i < std::size(kAnyGeneratorSpecs); ++i) {
            if (text(i) && !entry.takes[i]) {
                return usageError(err, command,
                                  "option '" + anyOption(i) + "' does not apply to --generator " +
                                      kind + (preset ? " (its constants are fixed)" : ""));
            }
        }
    }
    FamilyDefinition d;
    if (preset) {
        d = *preset;
    } else if (const int code = readFamilyOf(parsed, firstIndex, command, kind, d, err);
               code != kExitOk) {
        return code;
    }
    if (text(kSeeds)) {
        std::vector<std::vector<WideInt>> seeds;
        std::string reason;
        if (!readGroups<WideInt>(*text(kSeeds), kSeeds, readWhole, seeds, reason)) {
            return usageError(err, command, reason);
        }
        // Counts are checked against the orders once those are known to be sound.
        if (d.kind != FamilyKind::Mwc || (d.mwc.lag >= 1 && d.mwc.lag <= kMostOrder)) {
            if (!placeSeeds(seeds, d, reason)) {
                return usageError(err, command, reason);
            }
        }
    }
    if (const std::string problem = definitionProblem(d, primeModuli); !problem.empty()) {
        return usageError(err, command, "--generator " + kind + ": " + problem);
    }
    family = std::move(d);
    return kExitOk;
}

int readAnyGenerator(const ParsedOptions& parsed, std::size_t firstIndex, std::string_view command,
                     const GeneratorDefaults& defaults, GeneratorChoice& choice,
                     std::ostream& err) {
    std::optional<FamilyDefinition> family;
    if (const int code = readFamilyDefinition(parsed, firstIndex, command, false, family, err);
        code != kExitOk) {
        return code;
    }
    if (!family) {
        return readGeneratorChoice(parsed, firstIndex, command, defaults, choice, err);
    }
    choice = GeneratorChoice{};
    choice.generator = AnyGenerator(FamilyGenerator(*family));
    return kExitOk;
}

std::string familyHelp() {
    const std::string indent(18, ' ');
    std::string presets;
    for (const FamilyPreset& preset : familyPresets()) {
        presets +=
            indent + "  " + std::string(preset.name) + ": " + std::string(preset.title) + "\n";
    }
    return "  --generator lcg|mrg|combined|mwc|NAME\n" + indent +
           "the family (default lcg: --m, --a, --c, --zo); NAME a preset:\n" + presets + indent +
           "with its default seeds (12345 each) unless --seeds is given\n" +
           "  --coefficients A1,...,AK\n" + indent +
           "mrg: x_n = (A1 x_{n-1} + ... + AK x_{n-K}) mod M, K up to 32,\n" + indent +
           "-M < Ai < M, with --m M; combined: a group per component,\n" + indent +
           "'/' between, with --m M1,-M2,... ('-' subtracts a component;\n" + indent +
           "u = z/(M1+1) for z the signed sum mod M1, 0 read as M1)\n" + "  --seeds X1,...\n" +
           indent + "the state, oldest first, '/' between components (default: all 1;\n" + indent +
           "mwc: the R digits, then the carry, default digits 1, carry 0)\n" +
           "  --a A, --lag R, --base B\n" + indent +
           "mwc: x_n = (A x_{n-R} + c) mod B, carry floor(.../B); B default\n" + indent +
           "2^32; the LCG M = A*B^R - 1, A = B^-1 mod M it equals is named\n";
}
