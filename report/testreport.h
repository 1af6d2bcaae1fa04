#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "battery/batteryrun.h"

namespace pellucine {

// The documents of a battery run: its JSON object, its text, the line after each step and
// the message that refuses a run that cannot be reported.

// The run as one JSON object (wide integers marked for dumpExact).
nlohmann::ordered_json batteryJson(const BatteryRun& run);

// The run as text: the source, each test's result beside its predicted failure, the ending.
std::string batteryText(const BatteryRun& run);

// The verdict in one line: consistent within the values read, or the tests that reject it
// and the values read through its first failing step.
std::string verdictText(const BatteryRun& run);

// One line for the report's last step: the tests that did not pass, or "all pass".
std::string stepLine(const BatteryReport& report);

// Why the run has no report, for a message: its problem, or that no step ran; empty where
// it has one.
std::string batteryRefusal(const BatteryRun& run);

}  // namespace pellucine
