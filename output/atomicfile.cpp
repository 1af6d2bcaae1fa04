#include "output/atomicfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "output/interrupt.h"

namespace {

std::string systemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// The permissions a plain new file gets, as mkstemp's own are owner-only.
mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputFile::~OutputFile() {
    discard();
}

bool OutputFile::open(std::string_view name, std::string& error) {
    discard();
    if (name == "-") {
        toStandardOutput = true;
        file = stdout;
        return true;
    }
    toStandardOutput = false;
    target = std::string(name);
    const std::filesystem::path path(target);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    if (!path.has_filename()) {
        error = "could not write '" + target + "': not a file name";
        return false;
    }
    std::string hidden(1, '.');
    hidden += path.filename().string();
    hidden += ".XXXXXX";
    std::string pattern = (folder / hidden).string();
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) {
        error = systemError("could not write into the folder '" + folder.string() + "'", errno);
        return false;
    }
    fchmod(descriptor, newFileMode());
    temporary = pattern;
    slot = registerTemporary(temporary.c_str());
    file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        const int cause = errno;
        close(descriptor);
        discard();
        error = systemError("could not write '" + target + "'", cause);
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string& error) {
    if (file == nullptr) {
        error = "no file is open";
        return false;
    }
    if (toStandardOutput) {
        const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
        file = nullptr;
        if (!written) {
            error = systemError("could not write to standard output", errno);
        }
        return written;
    }
    errno = 0;
    const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
    int cause = errno;
    const bool closed = std::fclose(file) == 0;
    if (cause == 0) {
        cause = errno;
    }
    file = nullptr;
    if (!flushed || !closed) {
        discard();
        error = systemError("could not write '" + target + "'", cause != 0 ? cause : EIO);
        return false;
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        cause = errno;
        discard();
        error = systemError("could not write '" + target + "'", cause);
        return false;
    }
    unregisterTemporary(slot);
    slot = -1;
    temporary.clear();
    return true;
}

void OutputFile::discard() {
    if (file != nullptr && !toStandardOutput) {
        std::fclose(file);
    }
    file = nullptr;
    if (!temporary.empty()) {
        std::remove(temporary.c_str());
        temporary.clear();
    }
    unregisterTemporary(slot);
    slot = -1;
}
