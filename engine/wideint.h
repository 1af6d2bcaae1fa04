#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/multiprecision/cpp_int.hpp>

namespace pellucine {

// Whole numbers of the integer generator: states, multipliers and increments below 2^128 as
// UInt128, and moduli up to 2^128 itself (and products of two states) as WideInt.
using UInt128 = unsigned __int128;
using WideInt = boost::multiprecision::uint256_t;

// The largest modulus the integer generator takes.
inline const WideInt kLargestModulus = WideInt(1) << 128;

// x as UInt128; x must be below 2^128.
inline UInt128 toUInt128(const WideInt& x) {
    const auto low = static_cast<std::uint64_t>(x & UINT64_MAX);
    const auto high = static_cast<std::uint64_t>((x >> 64) & UINT64_MAX);
    return (static_cast<UInt128>(high) << 64) | low;
}

inline WideInt toWide(UInt128 x) {
    return (WideInt(static_cast<std::uint64_t>(x >> 64)) << 64) |
           WideInt(static_cast<std::uint64_t>(x));
}

// Decimal digits of x.
std::string toDecimal(UInt128 x);
std::string toDecimal(const WideInt& x);

}  // namespace pellucine
