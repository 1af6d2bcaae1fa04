#include "cli/analyze.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "canvas/plotcanvas.h"
#include "cli/analyze_theory.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/pngwriter.h"
#include "engine/numeric.h"
#include "engine/randomvariate.h"
#include "run/graphcommand.h"
#include "run/samplerun.h"

namespace {

using u64 = std::uint64_t;

constexpr const char* kUsage =
    "usage: pellucine-cli analyze [--zo T] [--m T] [--a T] [--c T] [--png FILE]\n";

// Beyond 2^53 a double no longer holds every whole number, so the generator's own
// arithmetic may round and the number theory would describe another generator.
constexpr u64 kExactBound = u64{1} << 53;
constexpr u64 kSearchBound = 10000000;
constexpr int kPictureSize = 400;
constexpr u64 kPicturePairs = u64{1} << 20;

struct Options {
    std::optional<std::string> zo;
    std::optional<std::string> m;
    std::optional<std::string> a;
    std::optional<std::string> c;
    std::optional<std::string> png;
    bool help = false;
};

bool isWhole(double value) {
    return std::isfinite(value) && std::trunc(value) == value;
}

std::string number(double value) {
    char text[32];
    // Whole values in full: 160000000, not 1.6e+08.
    auto result = isWhole(value) && std::fabs(value) < 1e18
                      ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
                      : std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string decimal(double value) {
    char text[kMaxNumberChars];
    return std::string(text, formatNumber(text, value));
}

std::string plural(u64 count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// An option not given is an empty field, which keeps the start-up constant.
double fieldValue(const std::optional<std::string>& typed, double startUp) {
    if (!typed) {
        return startUp;
    }
    std::string_view text = fieldText(*typed);
    return text.empty() ? startUp : parseReal(text);
}

// A whole, non-negative value below 2^63.
std::optional<u64> wholeValue(double value) {
    if (!isWhole(value) || value < 0) {
        return std::nullopt;
    }
    std::optional<std::int64_t> whole = truncToInt64(value);
    if (!whole) {
        return std::nullopt;
    }
    return static_cast<u64>(*whole);
}

struct Constants {
    u64 m = 0;
    u64 a = 0;
    u64 c = 0;
};

// M, A and C when the generator is exactly the map Z -> (A*Z + C) mod M on 0 .. M-1;
// otherwise the reason why not.
std::optional<Constants> exactConstants(double M, double A, double C, std::string& reason) {
    struct Field {
        const char* name;
        double value;
        double least;
    };
    for (Field field : {Field{"M", M, 1}, Field{"A", A, 0}, Field{"C", C, 0}}) {
        if (!isWhole(field.value)) {
            reason = std::string(field.name) + " is not a whole number";
            return std::nullopt;
        }
        if (field.value < field.least) {
            reason = std::string(field.name) + (field.least == 0 ? " is negative" : " is below 1");
            return std::nullopt;
        }
    }
    std::optional<u64> m = wholeValue(M);
    std::optional<u64> a = wholeValue(A);
    std::optional<u64> c = wholeValue(C);
    if (!m || !a || !c || *m > kExactBound ||
        static_cast<unsigned __int128>(*a) * (*m - 1) + *c > kExactBound) {
        reason =
            "M or A*(M - 1) + C exceeds 2^53, beyond which the generator's double "
            "arithmetic rounds";
        return std::nullopt;
    }
    return Constants{*m, *a, *c};
}

std::string factorText(u64 m) {
    std::vector<PrimePower> factors = factorize(m);
    if (factors.size() == 1 && factors[0].exponent == 1) {
        return "M is prime";
    }
    std::string text = "M =";
    for (std::size_t i = 0; i < factors.size(); ++i) {
        text += i == 0 ? " " : " * ";
        text += std::to_string(factors[i].prime);
        if (factors[i].exponent > 1) {
            text += '^';
            text += std::to_string(factors[i].exponent);
        }
    }
    return factors.empty() ? text + " 1" : text;
}

std::string verdictText(const FullPeriodVerdict& verdict, u64 m, u64 c) {
    if (verdict.full()) {
        return "yes (C and M are coprime, every prime factor of M divides A - 1, and 4 divides "
               "A - 1 where 4 divides M): from every seed the stream runs through all M states";
    }
    std::string text = "no";
    auto add = [&](const std::string& failure) { text += "; " + failure; };
    if (verdict.sharedFactor != 1) {
        add(c % m == 0 ? std::string("C = 0 mod M, not coprime to M")
                       : "C and M share the factor " + std::to_string(verdict.sharedFactor));
    }
    for (u64 p : verdict.primesMissing) {
        add(std::to_string(p) + " divides M but not A - 1");
    }
    if (verdict.fourMissing) {
        add("4 divides M but not A - 1");
    }
    return text;
}

std::string term(std::int64_t coefficient, const char* variable) {
    if (coefficient == 1) {
        return variable;
    }
    if (coefficient == -1) {
        return std::string("-") + variable;
    }
    return std::to_string(coefficient) + "*" + variable;
}

std::string lineEquation(std::int64_t n1, std::int64_t n2) {
    if (n1 == 0) {
        return term(n2, "V");
    }
    if (n2 == 0) {
        return term(n1, "U");
    }
    return term(n1, "U") + " + " + term(n2, "V");
}

std::string toString(unsigned __int128 value) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

void printSpectralFigure(std::ostream& out, const Constants& k) {
    SpectralFigure figure = spectralFigure(k.m, k.a, k.c);
    double distance = 1 / std::sqrt(static_cast<double>(figure.normSquared));
    out << "Spectral figure: " << plural(figure.lines, "line", "lines") << ", " << decimal(distance)
        << " apart\n";
    std::string norm = toString(figure.normSquared);
    out << "  The pairs (U_k, U_k+1) = (Z, next Z)/M lie on the parallel lines "
        << lineEquation(figure.n1, figure.n2) << " = const, 1/sqrt(" << norm << ") apart, and "
        << figure.lines << " of those lines hold pairs;\n  (" << figure.n1 << ", " << figure.n2
        << ") is a shortest vector of the lattice {(n1, n2): n1 + A*n2 = 0 mod M}, of length^2 "
        << norm << ".\n";
}

void printCycle(std::ostream& out, u64 tail, u64 length, std::optional<u64> states, u64 notStates) {
    out << "Tail: " << tail << "\nCycle: " << length << "\n";
    u64 visited = tail + length - notStates;
    if (tail == 0) {
        out << "  Zo lies on a cycle of " << plural(length, "state", "states") << ": ";
    } else {
        out << "  From Zo the stream reaches its cycle of " << plural(length, "state", "states")
            << " after " << plural(tail, "advance", "advances") << ": ";
    }
    if (!states) {
        out << "it visits " << plural(visited, "state", "distinct states");
    } else if (visited == *states) {
        out << "every state is visited";
    } else {
        out << "only " << visited << " of the " << *states << " states are ever visited";
    }
    out << ", and a run of more than " << plural(length, "sample", "samples")
        << " repeats itself.\n";
}

bool parseOptions(int argc, const char* const* args, Options& options, std::string& problem) {
    constexpr OptionSpec kSpecs[] = {
        {"zo", true}, {"m", true}, {"a", true}, {"c", true}, {"png", true}};
    ParsedOptions parsed;
    if (!readOptions(argc, args, kSpecs, parsed, problem)) {
        return false;
    }
    const auto& values = parsed.values;
    options = Options{values[0], values[1], values[2], values[3], values[4], parsed.help};
    return true;
}

// allPairs: the pairs drawn are every pair the stream ever gives.
bool writePicture(const RandomVariate& generator, double M, u64 pairs, bool allPairs,
                  const std::string& path, std::ostream& out, std::ostream& err) {
    PlotCanvas canvas(kPictureSize, kPictureSize);
    canvas.clear(kBlack);
    RandomVariate stream = generator;
    stream.restart();
    auto cell = [](double unit) {
        return truncToInt32OrMin(std::floor(unit * static_cast<double>(kPictureSize)));
    };
    double u = stream.getZo() / M;
    for (u64 k = 0; k < pairs; ++k) {
        double v = stream.nextUniform();
        // Pairs outside the unit square (negative states) are left out.
        if (u >= 0 && u < 1 && v >= 0 && v < 1) {
            std::int32_t row = kPictureSize - 1 - cell(v);
            canvas.setPixel(cell(u) - canvas.halfWidth, canvas.halfHeight - row, kGreen);
        }
        u = v;
    }
    std::string error;
    if (!writePng(canvas, path, error)) {
        failure(err, error);
        return false;
    }
    out << "Picture: " << path << ", " << kPictureSize << " x " << kPictureSize
        << " pixels: " << (allPairs ? "" : "the first ") << plural(pairs, "pair", "pairs")
        << " (U_k, U_k+1) as green points on black, U_k to the right and U_k+1 upwards over "
           "the unit square.\n";
    return true;
}

}  // namespace

int analyzeCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err) {
    Options options;
    std::string problem;
    if (!parseOptions(argc, args, options, problem)) {
        return usageError(err, "analyze", problem);
    }
    if (options.help) {
        out << kUsage;
        return kExitOk;
    }
    const RandomVariate startUp;
    const double Zo = fieldValue(options.zo, startUp.getZo());
    const double M = fieldValue(options.m, 160000000);
    const double A = fieldValue(options.a, startUp.getA());
    const double C = fieldValue(options.c, startUp.getC());
    const RandomVariate generator(Zo, M, A, C);

    // The refusals of the run command.
    GraphFields fields;
    fields.zo = options.zo.value_or("");
    fields.m = options.m.value_or("");
    fields.a = options.a.value_or("");
    fields.c = options.c.value_or("");
    if (const std::string message = checkConstants(fields, generator); !message.empty()) {
        return failure(err, message);
    }

    out << "Generator: Zo " << number(Zo) << ", M " << number(M) << ", A " << number(A) << ", C "
        << number(C) << "\n";
    std::string reason;
    std::optional<Constants> constants = exactConstants(M, A, C, reason);
    std::optional<u64> start;
    u64 notStates = 0;
    if (constants) {
        std::optional<u64> seed = wholeValue(Zo);
        if (seed && *seed < constants->m) {
            start = seed;
        } else {
            RandomVariate first = generator;
            double state = first.next();
            if (state >= 0) {
                start = wholeValue(state);
                notStates = 1;
            } else {
                reason = "the first advance from Zo gives the negative state " + number(state);
            }
        }
    }

    std::optional<u64> pairs;  // the distinct pairs of the stream, when known
    if (start) {
        out << "Method: number theory on Z <- (" << constants->a << "*Z + " << constants->c
            << ") mod " << constants->m << "; " << factorText(constants->m) << "\n";
        if (notStates != 0) {
            out << "  Zo is not one of the states 0 to M - 1: its first advance leads to the "
                   "state "
                << *start << ", and Zo is never seen again.\n";
        }
        CycleFigures figures = exactCycle(*start, constants->m, constants->a, constants->c);
        figures.tail += notStates;
        printCycle(out, figures.tail, figures.length, constants->m, notStates);
        pairs = figures.tail + figures.length;
    } else {
        out << "Method: cycle detection (Brent) over the generator's own arithmetic, within "
            << kSearchBound << " advances; the number theory does not apply: " << reason << "\n";
        CycleSearch search = searchCycle(generator, kSearchBound);
        if (search.found) {
            printCycle(out, search.tail, search.length, std::nullopt, 0);
            pairs = search.tail + search.length;
        } else {
            out << "Tail: unknown\nCycle: unknown\n  The search reached its bound of "
                << kSearchBound << " advances without finding the cycle.\n";
        }
    }

    if (constants) {
        FullPeriodVerdict verdict = fullPeriodVerdict(constants->m, constants->a, constants->c);
        out << "Full period: " << verdictText(verdict, constants->m, constants->c) << "\n";
        printSpectralFigure(out, *constants);
    } else {
        out << "Full period: does not apply (" << reason << ")\n";
        out << "Spectral figure: does not apply (" << reason << ")\n";
    }

    if (options.png &&
        !writePicture(generator, M, std::min(pairs.value_or(kPicturePairs), kPicturePairs),
                      pairs && *pairs <= kPicturePairs, *options.png, out, err)) {
        return 1;
    }
    return 0;
}
