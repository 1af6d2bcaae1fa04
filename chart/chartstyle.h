#pragma once

#include <cstdint>

namespace pellucine {

// Colours of the histogram chart as 0xRRGGBB.
inline constexpr std::uint32_t kChartBackground = 0xFFFFFF;
inline constexpr std::uint32_t kChartBarFill = 0x9ECAE1;
inline constexpr std::uint32_t kChartBarEdge = 0x3C7FB1;
inline constexpr std::uint32_t kChartCurve = 0xD62728;
inline constexpr std::uint32_t kChartAxis = 0x333333;
inline constexpr std::uint32_t kChartGrid = 0xE6E6E6;
inline constexpr std::uint32_t kChartText = 0x1A1A1A;

// Largest picture side, in pixels.
inline constexpr int kChartMaxSide = 8192;

}  // namespace pellucine
