#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One option of a command: its name without the leading "--", and whether a value follows.
struct OptionSpec {
    std::string_view name;
    bool takesValue;
};

// What the words gave: the value of each option by the index of its spec (nullopt when not
// given, "" for a flag given), and whether help was asked for.
struct ParsedOptions {
    std::vector<std::optional<std::string>> values;
    bool help = false;
};

// Reads `--name value`, `--name=value` and `--flag`, each name at most once. `--help` or `-h`
// anywhere before `--` asks for help and wins over every error; `--` ends the options; a
// value that looks like a long option is a missing value. On a usage error returns false
// with the reason, argument bytes shown escaped; an unknown option is told with the options
// it may have meant.
bool readOptions(int argc, const char* const* args, std::span<const OptionSpec> specs,
                 ParsedOptions& parsed, std::string& reason);

// The parts of text between separators, empty ones included ("a,,b" gives "a", "", "b"): the
// items of an option's list.
std::vector<std::string> splitList(std::string_view text, char separator = ',');
