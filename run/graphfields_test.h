#pragma once

// Shorthand for the field texts of test cases: with({{kMode, "0.5"}}).

#include <initializer_list>
#include <string>
#include <utility>

#include "run/graphcommand.h"

using namespace pellucine;

inline GraphFields with(
    std::initializer_list<std::pair<std::string GraphFields::*, const char*>> set) {
    GraphFields fields;
    for (const auto& [field, text] : set) {
        fields.*field = text;
    }
    return fields;
}

inline constexpr auto kZo = &GraphFields::zo;
inline constexpr auto kM = &GraphFields::m;
inline constexpr auto kA = &GraphFields::a;
inline constexpr auto kC = &GraphFields::c;
inline constexpr auto kIterations = &GraphFields::iterations;
inline constexpr auto kMin = &GraphFields::minValue;
inline constexpr auto kMax = &GraphFields::maxValue;
inline constexpr auto kMean = &GraphFields::mean;
inline constexpr auto kMode = &GraphFields::mode;
inline constexpr auto kShape = &GraphFields::shape;
