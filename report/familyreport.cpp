/*
 * Turns the analysis of a generator family into two documents, an ordered JSON object and a text
 * for reading, from the same definition and analysis. Optional parts of the analysis decide which
 * sections appear; where the text leaves one out, the JSON keeps its key with null. Small
 * converters at the top serve the JSON and turn integers beyond 64 bits into marked strings, so
 * that no digits are lost, while the text prints its numbers through toDecimal and general. Both
 * documents share verdictText and latticeModulus, so they agree on the verdict's wording and on
 * the modulus of the projections.
 */
#include "report/familyreport.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "report/exactjson.h"
#include "report/projectionsreport.h"
#include "report/text.h"

namespace pellucine {

namespace {

using Json = nlohmann::ordered_json;

// Six significant digits: 0.1234567 gives "0.123457" and 1e-7 gives "1e-07". Even with a sign and
// a three-digit exponent the text stays well under the buffer's 32 characters.
std::string general(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    return buffer;
}

Json wide(const WideInt& value) {
    return exactInteger<Json>(value);
}

// Beyond 256 bits too: a marked string of digits.
Json big(const BigInt& value) {
    // 18446744073709551615 is the last value written as a plain JSON number; one more and the
    // digits go into a string behind wideMarker().
    if (value <= UINT64_MAX) {
        return static_cast<std::uint64_t>(value);
    }
    return wideMarker() + bigDecimal(value);
}

Json optionalBig(const std::optional<BigInt>& value) {
    // A missing value becomes null, which keeps it apart from a known value of 0.
    return value ? big(*value) : Json(nullptr);
}

Json signedWide(const SignedWide& value) {
    // Both ends belong to the plain range: INT64_MIN is still a JSON number, while INT64_MIN - 1
    // becomes a string with its minus sign after the marker.
    if (value >= INT64_MIN && value <= INT64_MAX) {
        return static_cast<std::int64_t>(value);
    }
    return wideMarker() + value.str();
}

std::string vectorText(const std::vector<Int128>& s) {
    std::string result = "(";
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The magnitude is taken in unsigned arithmetic because negating the smallest Int128 would
        // overflow. For -5 the cast gives 2^128 - 5, and 0 minus that wraps round to 5; the sign
        // is printed apart.
        const UInt128 magnitude =
            s[i] < 0 ? 0 - static_cast<UInt128>(s[i]) : static_cast<UInt128>(s[i]);
        result += (i == 0 ? "" : ", ") + std::string(s[i] < 0 ? "-" : "") + toDecimal(magnitude);
    }
    return result + ")";
}

// The grade's numeric value is the index, so the names must stand in the order of the enumerators,
// and a new grade needs its name here too.
const char* gradeName(SpectralGrade grade) {
    constexpr const char* kNames[] = {"passes", "passes with reservations", "fails"};
    return kNames[static_cast<int>(grade)];
}

// Indexed as in gradeName: seven names for the values 0 to 6, in the enumerators' order.
const char* conditionName(PeriodCondition condition) {
    constexpr const char* kNames[] = {
        "holds",          "modulus not prime", "last coefficient zero", "reducible",
        "constant order", "quotient order",    "factors unknown"};
    return kNames[static_cast<int>(condition)];
}

std::string verdictText(const SpectralFigures& figures) {
    const SpectralVerdict& verdict = figures.verdict;
    const std::string range = "t = 2 to " + std::to_string(verdict.lastJudged);
    // A pass returns before the row lookup because it singles out no dimension; the subtraction
    // below needs a real one, at least kSpectralLeast.
    if (verdict.grade == SpectralGrade::Passes) {
        return "passes: mu_t >= 0.1 for " + range;
    }
    // The rows start at dimension kSpectralLeast and rise by one, so the difference is the row's
    // index. That row must have a mu, since it is dereferenced here.
    const std::size_t index = static_cast<std::size_t>(verdict.dimension - kSpectralLeast);
    const std::string mu =
        "mu_" + std::to_string(verdict.dimension) + " = " + general(*figures.dimensions[index].mu);
    if (verdict.grade == SpectralGrade::PassesWithReservations) {
        return "passes with reservations: " + mu + " is below 0.1, though mu_t >= 0.01 for " +
               range;
    }
    return "fails in " + std::to_string(verdict.dimension) + " dimensions: " + mu +
           " is below 0.01";
}

// The modulus and the order of the lattice the figures are of.
WideInt latticeModulus(const FamilyAnalysis& analysis, const FamilyDefinition& definition) {
    // The order of the choices matters: an equivalent LCG or MRG has a modulus of its own, and the
    // first component's modulus stands for the lattice only when there is neither. That last case
    // needs at least one component.
    if (analysis.lcg) {
        return analysis.lcg->modulus;
    }
    return analysis.equivalent ? analysis.equivalent->m : definition.components.front().modulus;
}

Json componentJson(const MrgComponent& component) {
    // Starting from Json::array() makes an empty list come out as [], where a default Json would
    // be null.
    Json coefficients = Json::array();
    for (const SignedWide& a : component.coefficients) {
        coefficients.push_back(signedWide(a));
    }
    return {
        {"m", wide(component.modulus)}, {"coefficients", coefficients}, {"sign", component.sign}};
}

Json generatorJson(const FamilyDefinition& definition) {
    Json json;
    json["generator"] = familyKindName(definition.kind);
    json["name"] = definition.name.empty() ? Json(nullptr) : Json(definition.name);
    // The keys depend on the kind: lag, a and base for multiply-with-carry, a list of components
    // otherwise. A reader of the JSON has to look at "generator" first.
    if (definition.kind == FamilyKind::Mwc) {
        json["lag"] = definition.mwc.lag;
        json["a"] = wide(definition.mwc.multiplier);
        json["base"] = wide(definition.mwc.base);
    } else {
        Json components = Json::array();
        for (const MrgComponent& component : definition.components) {
            components.push_back(componentJson(component));
        }
        json["components"] = components;
    }
    // The seed lists stay nested rather than joined, so a reader can still tell which values
    // belong together.
    Json seeds = Json::array();
    for (const std::vector<WideInt>& list : definition.seeds) {
        Json values = Json::array();
        for (const WideInt& x : list) {
            values.push_back(wide(x));
        }
        seeds.push_back(values);
    }
    json["seeds"] = seeds;
    return json;
}

// The period, witness and cofactor are null where the analysis has none, so the set of keys is the
// same whatever the verdict.
Json periodJson(const MrgPeriod& period) {
    return {{"order", period.order},
            {"verdict", std::string(periodVerdictName(period.verdict))},
            {"condition", conditionName(period.condition)},
            {"maximal", big(period.maximal)},
            {"period", optionalBig(period.period)},
            {"witness", optionalBig(period.witness)},
            {"cofactor", optionalBig(period.cofactor)},
            {"text", period.text}};
}

}  // namespace

Json familyAnalysisJson(const FamilyDefinition& definition, const FamilyAnalysis& analysis) {
    Json json;
    json["generator"] = generatorJson(definition);
    Json components = Json::array();
    for (const MrgPeriod& period : analysis.components) {
        components.push_back(periodJson(period));
    }
    json["period"] = {{"verdict", std::string(periodVerdictName(analysis.verdict))},
                      {"period", optionalBig(analysis.period)},
                      {"text", analysis.periodText},
                      {"components", components}};
    // Set to null first and replaced below, so the key exists even when there is no equivalent.
    json["equivalent"] = nullptr;
    // The equivalent MRG is looked at before the LCG. differenceBound has to be set along with it,
    // as it is dereferenced here and again in the text.
    if (analysis.equivalent) {
        Json coefficients = Json::array();
        for (const SignedWide& a : analysis.equivalent->a) {
            coefficients.push_back(signedWide(a));
        }
        json["equivalent"] = {{"kind", "mrg"},
                              {"m", wide(analysis.equivalent->m)},
                              {"coefficients", coefficients},
                              {"differenceBound", *analysis.differenceBound}};
    } else if (analysis.lcg) {
        // The constant term is written as a literal 0: the equivalent LCG is purely
        // multiplicative, as the text's "C = 0" says too.
        json["equivalent"] = {{"kind", "lcg"},
                              {"m", wide(analysis.lcg->modulus)},
                              {"a", wide(analysis.lcg->multiplier)},
                              {"c", 0},
                              {"zo", wide(analysis.lcg->state)}};
    }
    // Reserves the keys before the figures are looked at. An ordered_json keeps a key where it was
    // first inserted, so a later assignment replaces the null in place, and a refused lattice
    // still leaves all five keys.
    for (const char* key :
         {"spectral", "figureOfMerit", "normalization", "verdict", "projections"}) {
        json[key] = nullptr;
    }
    json["latticeRefused"] =
        analysis.latticeRefused ? Json(*analysis.latticeRefused) : Json(nullptr);
    if (const std::optional<SpectralFigures>& figures = analysis.spectral) {
        Json spectral = Json::array();
        for (const SpectralRow& row : figures->dimensions) {
            Json vector = Json::array();
            for (Int128 x : row.vector) {
                vector.push_back(exactSigned<Json>(x));
            }
            // A row without a mu gets null here and "-" in the text.
            spectral.push_back({{"dimension", row.dimension},
                                {"nuSquared", wide(row.nuSquared)},
                                {"vector", vector},
                                {"spacing", row.spacing},
                                {"hyperplanes", wide(row.hyperplanes)},
                                {"normalized", row.normalized},
                                {"mu", row.mu ? Json(*row.mu) : Json(nullptr)}});
        }
        json["spectral"] = spectral;
        json["figureOfMerit"] = figures->figureOfMerit;
        json["normalization"] = {
            {"name", std::string(normalizationName(figures->normalization))},
            {"source", std::string(normalizationSource(figures->normalization))}};
        // Dimension 0 means that the verdict names none, so it becomes null rather than a number a
        // reader could take for a dimension.
        json["verdict"] = {
            {"grade", gradeName(figures->verdict.grade)},
            {"dimension",
             figures->verdict.dimension != 0 ? Json(figures->verdict.dimension) : Json(nullptr)},
            {"text", verdictText(*figures)}};
    }
    // Both parts are needed, since the criterion supplies the bounds of the projections. They may
    // come without spectral rows, and the normalization then falls back to Best.
    // familyAnalysisText builds the same argument, so a change belongs in both places.
    if (analysis.projections && analysis.criterion) {
        json["projections"] = projectionsJson(ProjectionsFigures{
            analysis.criterion->bounds(),
            analysis.spectral ? analysis.spectral->normalization : Normalization::Best,
            latticeModulus(analysis, definition), *analysis.projections});
    }
    return json;
}

std::string familyAnalysisText(const FamilyDefinition& definition, const FamilyAnalysis& analysis) {
    std::ostringstream out;
    out << "Generator: "
        << (definition.name.empty() ? familyKindName(definition.kind) : definition.name.c_str());
    if (definition.kind == FamilyKind::Mwc) {
        out << ", multiply-with-carry of lag " << definition.mwc.lag
            << ", a = " << toDecimal(definition.mwc.multiplier) << ", base "
            << toDecimal(definition.mwc.base) << "\n";
    } else {
        out << "\n";
        for (std::size_t j = 0; j < definition.components.size(); ++j) {
            const MrgComponent& component = definition.components[j];
            // The component's number appears only when there are several: "x_n" for a single one,
            // "x1_n" and "x2_n" for two.
            out << "  x" << (definition.components.size() > 1 ? std::to_string(j + 1) : "")
                << "_n = (";
            // The sign is written as an operator and the magnitude after it: coefficients 3 and -5
            // with modulus 7 give "x_n = (3*x_(n-1) - 5*x_(n-2)) mod 7". A zero coefficient is
            // printed as well.
            for (std::size_t i = 0; i < component.coefficients.size(); ++i) {
                const SignedWide& a = component.coefficients[i];
                out << (i == 0 ? (a < 0 ? "-" : "") : (a < 0 ? " - " : " + "))
                    << boost::multiprecision::abs(a).str() << "*x_(n-" << i + 1 << ")";
            }
            out << ") mod " << toDecimal(component.modulus) << "\n";
        }
    }
    if (analysis.lcg) {
        out << "Equivalent LCG: M = a*b^r - 1 = " << toDecimal(analysis.lcg->modulus)
            << ", A = b^-1 mod M = " << toDecimal(analysis.lcg->multiplier) << ", C = 0\n";
    }
    for (std::size_t j = 0; j < analysis.components.size(); ++j) {
        out << "Period"
            << (analysis.components.size() > 1 ? " of component " + std::to_string(j + 1)
                                               : std::string())
            << ": " << periodVerdictName(analysis.components[j].verdict) << ": "
            << analysis.components[j].text << "\n";
    }
    // With exactly one component its own line has already told the period. With several this line
    // gives the period of the whole, and with none it is the only period line.
    if (analysis.components.size() != 1) {
        out << "Period: " << periodVerdictName(analysis.verdict) << ": " << analysis.periodText
            << "\n";
    }
    if (analysis.equivalent) {
        out << "Lattice: the exact sum of the components' outputs mod 1 is the MRG of modulus m = "
            << toDecimal(analysis.equivalent->m) << " and coefficients (";
        for (std::size_t i = 0; i < analysis.equivalent->a.size(); ++i) {
            out << (i == 0 ? "" : ", ") << analysis.equivalent->a[i].str();
        }
        out << ");\n  the output differs from it by at most " << general(*analysis.differenceBound)
            << "\n";
    }
    if (analysis.latticeRefused) {
        out << "Spectral test: does not apply (" << *analysis.latticeRefused << ")\n";
    }
    if (const std::optional<SpectralFigures>& figures = analysis.spectral) {
        // Columns as wide as their widest number: nu_t^2 reaches m^2 up to t = k.
        std::size_t nuWidth = 20;
        std::size_t planesWidth = 12;
        for (const SpectralRow& row : figures->dimensions) {
            // The 2 added keeps two spaces before the longest number: a nu_t^2 of 25 digits widens
            // its column from 20 to 27.
            nuWidth = std::max(nuWidth, toDecimal(row.nuSquared).size() + 2);
            planesWidth = std::max(planesWidth, toDecimal(row.hyperplanes).size() + 2);
        }
        // back() needs at least one row, so spectral figures must not come with an empty list. The
        // fixed headings match the widths used for the rows: 4 for t, 14 for 1/nu_t, 13 for S_t
        // and 14 for mu_t.
        out << "Spectral test: t = 2 to " << figures->dimensions.back().dimension << "\n"
            << "   t" << paddedLeft("nu_t^2", nuWidth) << "        1/nu_t"
            << paddedLeft("planes <=", planesWidth) << "          S_t          mu_t  vector s\n";
        for (const SpectralRow& row : figures->dimensions) {
            out << paddedLeft(std::to_string(row.dimension), 4)
                << paddedLeft(toDecimal(row.nuSquared), nuWidth)
                << paddedLeft(general(row.spacing), 14)
                << paddedLeft(toDecimal(row.hyperplanes), planesWidth)
                << paddedLeft(general(row.normalized), 13)
                << paddedLeft(row.mu ? general(*row.mu) : "-", 14) << "  " << vectorText(row.vector)
                << "\n";
        }
        // In the printed formula the exponent of m depends on the state's size: for k = 2 it is 1
        // at t = 2 and 2/3 at t = 3.
        out << "  s is a shortest non-zero vector with s_1*C_1 + ... + s_t*C_t = 0 mod m, C_j the "
               "coefficients of x_j\n  over the k values of the state; S_t = nu_t / "
               "(gamma_t^(1/2) * m^(min(k,t)/t)), gamma_t from\n  "
            << normalizationSource(figures->normalization) << " ("
            << normalizationName(figures->normalization) << ").\n";
        // The figure is named after the last dimension tested, so rows up to t = 8 give "M_8".
        out << "Figure of merit: M_" << figures->dimensions.back().dimension << " = "
            << general(figures->figureOfMerit) << ", the least S_t\n";
        out << "Spectral verdict: " << verdictText(*figures) << "\n";
    }
    if (analysis.projections && analysis.criterion) {
        out << projectionsText(ProjectionsFigures{
            analysis.criterion->bounds(),
            analysis.spectral ? analysis.spectral->normalization : Normalization::Best,
            latticeModulus(analysis, definition), *analysis.projections});
    }
    return out.str();
}

}  // namespace pellucine
