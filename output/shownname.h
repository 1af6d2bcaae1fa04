#pragma once

#include <string>
#include <string_view>

namespace pellucine {

// How a message names a file or says why a write failed, for the library's own messages.

// The bytes with every control byte written as \xNN, so an echoed name cannot drive a
// terminal.
std::string shownName(std::string_view bytes);

// A value echoed in a message: shownName of at most its first 80 bytes, "..." where cut.
std::string shownValue(std::string_view bytes);

// The system's reason for an error number, with what a file-size limit means.
std::string writeFailureReason(int error);

}  // namespace pellucine
