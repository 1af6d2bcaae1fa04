#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "output/shownname.h"

// Exit codes of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // values that cannot give a sound run, a failed write
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

// The bytes with every control byte written as \xNN, so echoed input cannot drive a terminal.
std::string shown(std::string_view bytes);

// A value the user gave, as a message echoes it (cut after 80 characters so that a pasted
// page does not bury the reason; file names are shown whole): output/shownname's shownValue.

// The system's reason for an error number, with what a file-size limit means.
std::string systemReason(int error);

// Whether the output name is standard output ("-") and its reader went away.
bool readerLeft(std::string_view name);

// Why a dialog field reads only part of its typed text, for the warnings that say so: kept is
// the part the field keeps (its first characters), read how many of those form the number.
std::string partialReadReason(std::string_view typed, std::string_view kept, std::size_t read);

// Prints "pellucine-cli: message" on err and returns kExitFailure.
int failure(std::ostream& err, std::string_view message);

// Prints "pellucine-cli: reason" and a hint to the command's help, and returns kExitUsage.
int usageError(std::ostream& err, std::string_view command, std::string_view reason);

// Flushes out; a report that could not be written is an error (message on err, kExitFailure),
// unless the reader of standard output went away; otherwise returns code.
int finishOutput(std::ostream& out, std::ostream& err, int code);
