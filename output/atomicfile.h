#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// A file that appears whole or not at all: written under a temporary name in the target's
// folder and renamed into place by commit(). Not committed, it is removed, also when a
// signal ends the process. The name "-" is standard output, written directly.
class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file (or takes standard output). On failure returns false with
    // an error that names the folder and the system's reason.
    bool open(std::string_view name, std::string& error);

    // Where to write; nullptr before open() succeeded.
    std::FILE* stream() const { return file; }

    bool isStandardOutput() const { return toStandardOutput; }

    // Flushes, closes and renames the file into place (standard output: flushes it).
    // On failure removes the temporary file and returns false with the error.
    bool commit(std::string& error);

    // Removes the temporary file, if one is open.
    void discard();

  private:
    std::FILE* file = nullptr;
    bool toStandardOutput = false;
    std::string target;
    std::string temporary;
    int slot = -1;
};
