// The strict number reader against std::from_chars on the whole text: a number exactly
// when from_chars reads all of it (after one optional '+') to a finite value, the same
// value, and a count exactly when that value is whole and within the bound. A refusal has
// a reason, with no raw control byte in it.
//
// Input: the first byte picks the bound of the count, the rest is the text.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "cli/strictnumber.h"

namespace {

constexpr std::uint64_t kBounds[] = {0,
                                     1,
                                     1000,
                                     2147483647,
                                     std::uint64_t{1} << 53,
                                     (std::uint64_t{1} << 53) + 1,
                                     std::uint64_t{1} << 63,
                                     UINT64_MAX};

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "%s for \"", what);
    for (const char c : text) {
        std::fprintf(stderr, "\\x%02x", static_cast<unsigned char>(c));
    }
    std::fprintf(stderr, "\"\n");
    std::abort();
}

std::optional<double> reference(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) {
            return std::nullopt;
        }
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

bool plainReason(const std::string& reason) {
    for (const char c : reason) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            return false;
        }
    }
    return !reason.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint64_t bound = kBounds[data[0] % std::size(kBounds)];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::string reason;
    const std::optional<double> got = readStrictReal(text, reason);
    const std::optional<double> want = reference(text);
    if (got.has_value() != want.has_value()) {
        fail(got ? "accepted" : "refused", text);
    }
    if (got && std::memcmp(&*got, &*want, sizeof(double)) != 0) {
        fail("another value", text);
    }
    if (!got && !plainReason(reason)) {
        fail("reason", text);
    }

    reason.clear();
    const std::optional<std::uint64_t> count = readStrictCount(text, bound, reason);
    // A text of the constants' forms is its exact value; any other whole double up to the
    // bound is within it; a double above 2^64 never is.
    std::string ignored;
    const std::optional<WideInt> exact = readStrictInteger(text, ignored);
    const bool whole = want && *want == std::trunc(*want) && *want >= 0 && *want < 0x1p64;
    const bool within =
        exact ? *exact <= WideInt(bound) : whole && static_cast<std::uint64_t>(*want) <= bound;
    if (count.has_value() != within) {
        fail(count ? "count accepted" : "count refused", text);
    }
    if (count && *count != (exact ? static_cast<std::uint64_t>(*exact)
                                  : static_cast<std::uint64_t>(*want))) {
        fail("another count", text);
    }
    if (!count && !plainReason(reason)) {
        fail("count reason", text);
    }
    return 0;
}
