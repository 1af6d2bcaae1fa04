#pragma once

// How a caller other than the terminal drives a long command: its own stop, its progress,
// and each step of a battery as it ends (the server's jobs use it; the terminal's commands
// stop on the interrupt flag).

#include <atomic>
#include <cstdint>
#include <functional>

#include "battery/schedule.h"

struct CommandControl {
    const std::atomic<bool>* stop = nullptr;     // nullptr: the interrupt flag
    std::atomic<std::int64_t>* done = nullptr;   // nullptr: not kept
    std::atomic<std::int64_t>* total = nullptr;  // set, where known, to what done reaches
    std::function<void(const pellucine::BatteryReport&)> onStep;  // test: after each step
};
