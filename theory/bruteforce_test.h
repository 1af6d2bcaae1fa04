#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <unordered_map>

#include "engine/randomvariate.h"
#include "theory/cycles.h"

using namespace pellucine;

// Tail and cycle of a generator's stream from its seed, by remembering every state with
// the advance that reached it until one comes back. Only for streams with few states.
inline CycleFigures bruteForceCycle(double Zo, double M, double A, double C) {
    RandomVariate generator(Zo, M, A, C);
    std::unordered_map<double, std::uint64_t> seen;
    double state = Zo;
    std::uint64_t advances = 0;
    while (seen.find(state) == seen.end()) {
        seen.emplace(state, advances++);
        state = generator.next();
    }
    return {seen[state], advances - seen[state]};
}

// A double written so that it reads back exactly, for the text of an option.
inline std::string exactText(double value) {
    std::ostringstream stream;
    stream.precision(17);
    stream << value;
    return stream.str();
}
