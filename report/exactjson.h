#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/anygenerator.h"
#include "engine/wideint.h"

namespace pellucine {

// JSON with whole numbers of any size up to 2^256 as integer literals: nlohmann's numbers
// stop at 64 bits, so wider ones travel as marked strings that dumpExact writes as digits.

// The marker that starts such a string: two control bytes and letters drawn at random once
// per process, so that no outside text (a file name in a report) can pass for one.
const std::string& wideMarker();

// x as a JSON value: a number below 2^64, otherwise a marked string of its digits.
template <class Json>
Json exactInteger(const WideInt& x) {
    if (x <= UINT64_MAX) {
        return static_cast<std::uint64_t>(x);
    }
    return wideMarker() + toDecimal(x);
}

// A signed x as a JSON value: a number within 64 bits, otherwise a marked string.
template <class Json>
Json exactSigned(__int128 x) {
    if (x >= INT64_MIN && x <= INT64_MAX) {
        return static_cast<std::int64_t>(x);
    }
    const bool negative = x < 0;
    // The magnitude of the most negative value is still an unsigned 128-bit number.
    const unsigned __int128 magnitude =
        negative ? 0 - static_cast<unsigned __int128>(x) : static_cast<unsigned __int128>(x);
    return wideMarker() + (negative ? "-" : "") + toDecimal(magnitude);
}

// The SAX reader behind parseExactJson: the parser hands integers beyond 64 bits over as
// floats with their text, which is kept as a string of digits.
template <class Json>
class ExactIntegerSax : public nlohmann::detail::json_sax_dom_parser<Json> {
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;

  public:
    explicit ExactIntegerSax(Json& root) : Base(root, false) {}
    bool number_float(double value, const std::string& text) {
        const std::size_t digits = text.starts_with('-') ? 1 : 0;
        if (text.size() > digits &&
            text.find_first_not_of("0123456789", digits) == std::string::npos) {
            return Base::string(const_cast<std::string&>(text));
        }
        return Base::number_float(value, text);
    }
};

// A JSON text read back with whole numbers beyond 64 bits as strings of their digits;
// nullopt where it does not parse.
template <class Json>
std::optional<Json> parseExactJson(const std::string& text) {
    Json root;
    ExactIntegerSax<Json> sax(root);
    if (!Json::sax_parse(text, &sax) || root.is_discarded()) {
        return std::nullopt;
    }
    return root;
}

// A family's generator as {"family", "name", "components": [{"m", "coefficients", "sign"}]
// or the MWC's "a", "lag", "base" with its "equivalent" LCG, "seeds" and "state": a list of
// exact integers per component, "offset": the steps from the seeds to the state}.
template <class Json>
Json familyJson(const FamilyGenerator& generator) {
    const FamilyDefinition& d = generator.definition();
    Json json;
    json["family"] = familyKindName(d.kind);
    json["name"] = d.name;
    if (d.kind == FamilyKind::Mwc) {
        json["a"] = exactInteger<Json>(d.mwc.multiplier);
        json["lag"] = d.mwc.lag;
        json["base"] = exactInteger<Json>(d.mwc.base);
        const MwcEquivalent e = mwcEquivalent(d.mwc, d.seeds[0]);
        json["equivalent"] = {{"m", exactInteger<Json>(e.modulus)},
                              {"a", exactInteger<Json>(e.multiplier)},
                              {"zo", exactInteger<Json>(e.state)}};
    }
    Json components = Json::array();
    for (const MrgComponent& c : d.components) {
        Json coefficients = Json::array();
        for (const SignedWide& a : c.coefficients) {
            const WideInt magnitude(a < 0 ? SignedWide(-a) : a);
            coefficients.push_back(a < 0 && magnitude > (WideInt(1) << 63)
                                       ? Json(wideMarker() + "-" + toDecimal(magnitude))
                                   : a < 0 ? Json(-static_cast<std::int64_t>(magnitude - 1) - 1)
                                           : exactInteger<Json>(magnitude));
        }
        components.push_back({{"m", exactInteger<Json>(c.modulus)},
                              {"coefficients", coefficients},
                              {"sign", c.sign}});
    }
    if (d.kind != FamilyKind::Mwc) {
        json["components"] = components;
    }
    const auto lists = [](const std::vector<std::vector<WideInt>>& all) {
        Json json = Json::array();
        for (const std::vector<WideInt>& values : all) {
            Json list = Json::array();
            for (const WideInt& x : values) {
                list.push_back(exactInteger<Json>(x));
            }
            json.push_back(list);
        }
        return json;
    };
    json["seeds"] = lists(d.seeds);
    json["state"] = lists(generator.state());
    json["offset"] = exactInteger<Json>(generator.offset());
    return json;
}

// The generator as {"arithmetic", "zo", "m", "a", "c"}: exact integers, or the dialog's
// doubles (whole ones as integers); a family's as familyJson with its arithmetic.
template <class Json>
Json generatorJson(const AnyGenerator& generator) {
    Json json;
    json["arithmetic"] = arithmeticName(generator.arithmetic());
    if (const FamilyGenerator* family = generator.family()) {
        json.update(familyJson<Json>(*family));
        return json;
    }
    const char* names[] = {"zo", "m", "a", "c"};
    if (const IntegerLcg* lcg = generator.integer()) {
        const WideInt values[] = {toWide(lcg->seed()), lcg->modulus(), toWide(lcg->multiplier()),
                                  toWide(lcg->increment())};
        for (int i = 0; i < 4; ++i) {
            json[names[i]] = exactInteger<Json>(values[i]);
        }
        return json;
    }
    for (int i = 0; i < 4; ++i) {
        const double value = generator.dialogValues()[static_cast<std::size_t>(i)];
        // Within +-2^53 the conversion is exact and defined.
        const bool whole = value >= -0x1p53 && value <= 0x1p53 && value == std::trunc(value);
        json[names[i]] = whole ? Json(static_cast<std::int64_t>(value)) : Json(value);
    }
    return json;
}

// Replaces each marked string of a dumped text, the marker followed by DIGITS (with a leading
// minus where there is one), by DIGITS; any other string stays as it is.
std::string spliceWideIntegers(std::string text);

// json.dump(indent) with invalid UTF-8 replaced and the marked strings spliced.
template <class Json>
std::string dumpExact(const Json& json, int indent) {
    return spliceWideIntegers(json.dump(indent, ' ', false, Json::error_handler_t::replace));
}

}  // namespace pellucine
