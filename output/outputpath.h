#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pellucine {

// What an output path names once its links are followed, and how it may be written.
enum class OutputKind {
    New,      // nothing there yet: a new file
    Regular,  // a regular file: replaced by a rename, or written in place by a run
    InPlace,  // a device or a FIFO: written as it is, never replaced
};

struct OutputTarget {
    std::string path;  // the file itself: the last link's target
    OutputKind kind = OutputKind::New;
    struct stat status {};  // of the file; zero for a new one
};

// Follows the links of name, at every component, to the file they lead to; the target's
// path holds no link. Refuses a link that the sticky-folder rule forbids (in a world-writable
// sticky folder, a link owned by neither the user nor the folder's owner), whether it names a
// folder on the way or the file, a socket, a folder, and more than 40 links. On a refusal
// returns false with a message that names the path and the link.
bool resolveOutputTarget(const std::string& name, OutputTarget& target, std::string& error);

// Opens a path that holds no link, as resolveOutputTarget gives it, following none: a link
// put on the way since is refused with ELOOP (on a kernel without openat2, only a link as
// the last part). Returns the descriptor, close-on-exec, or -1 with errno set.
int openWithoutLinks(const std::string& path, int flags, mode_t mode = 0);

// Creates a file in the target's folder exclusively and without following a link on the
// way, under a hidden name with random letters; returns its descriptor (owner-only) with its
// path, or -1 with errno set.
// claim, when given, is called with each name before the file is made, so that a signal
// in between finds the name registered for removal.
int createTemporary(const std::string& targetPath, std::string& temporaryPath,
                    const std::function<void(const std::string&)>& claim = nullptr);

// Gives a new file the target's permissions (less set-user-ID and set-group-ID) and, where
// the process may, its owner and group; a new target gets 0666 less the umask. Group bits
// are dropped when the group could not be kept.
void takeOverAttributes(int descriptor, const OutputTarget& target);

// Opens a device or a FIFO for writing only. A FIFO without a reader blocks until one
// comes, after a note on notes (when given). Returns the descriptor, or -1 with an error.
int openInPlace(const OutputTarget& target, std::ostream* notes, std::string& error);

// Whether a regular target has other hard links, which a rename leaves with the earlier
// contents.
bool hasOtherLinks(const OutputTarget& target);

// The same file (device and inode) as the path names, when both exist.
bool sameFileAs(const struct stat& status, const std::string& path);

// A file a command reads or writes, by the option that names it: "-" is standard input among
// the inputs and standard output among the outputs; an empty name, of an option not given,
// names none.
struct NamedFile {
    std::string option;  // "--input", or what the file is ("standard output")
    std::string name;
};

// The refusal of an output that is one of the inputs: the same device and inode once links
// are followed, so a link, a hard link or another spelling is caught. Only a file that keeps
// what is written (a regular file, a block device) counts: a terminal, /dev/null or a FIFO
// does not. Returns a message that names both options, or nothing when none clash.
std::optional<std::string> outputOverInput(const std::vector<NamedFile>& inputs,
                                           const std::vector<NamedFile>& outputs);

// The files an option names, one for each name.
std::vector<NamedFile> namedFiles(const std::string& option, const std::vector<std::string>& names);

}  // namespace pellucine
