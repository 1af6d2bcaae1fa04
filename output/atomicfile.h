#pragma once

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

#include "output/outputpath.h"

namespace pellucine {

// A file that appears whole or not at all: written under a temporary name in the target's
// folder and renamed into place by commit(). Not committed, it is removed, also when a
// signal ends the process. The name "-" is standard output, written directly. A link is
// followed, so the link stays and its target is replaced; a device or a FIFO is written
// in place, as nothing could take its place; a socket or a folder is refused. A replaced
// file keeps its permissions and, where the process may set them, its owner and group.
class OutputFile {
  public:
    // Notes (a FIFO that waits for its reader, hard links that keep the earlier contents)
    // go to notes when given.
    explicit OutputFile(std::ostream* notes = nullptr) : notes(notes) {}
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file (or opens the device, or takes standard output). On
    // failure returns false with an error that names the path and the system's reason.
    bool open(std::string_view name, std::string& error);

    // Where to write; nullptr before open() succeeded.
    std::FILE* stream() const { return file; }

    bool isStandardOutput() const { return toStandardOutput; }

    // Whether the bytes go straight to their target (standard output, a device, a FIFO),
    // so that discard() cannot take them back.
    bool writesInPlace() const { return toStandardOutput || temporary.empty(); }

    // Flushes, closes and renames the file into place (in place: flushes and closes it).
    // On failure removes the temporary file and returns false with the error.
    bool commit(std::string& error);

    // Removes the temporary file, if one is open.
    void discard();

  private:
    std::ostream* notes;
    std::FILE* file = nullptr;
    bool toStandardOutput = false;
    std::string target;
    std::string temporary;
    int slot = -1;
};

}  // namespace pellucine
