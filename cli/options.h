#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The value of each named option, by the index of its name; nullopt for one not given.
using OptionValues = std::vector<std::optional<std::string>>;

// Reads words of the form `--name value` or `--name=value`, each name at most once.
// On a usage error returns false with the reason.
bool readOptions(int argc, const char* const* args, std::span<const std::string_view> names,
                 OptionValues& values, std::string& reason);
