#include "output/atomicfile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "output/interrupt.h"

namespace pellucine {

namespace {

std::string systemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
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
    if (name.empty() || name.back() == '/') {
        error = "could not write '" + std::string(name) + "': not a file name";
        return false;
    }
    OutputTarget where;
    if (!resolveOutputTarget(std::string(name), where, error)) {
        return false;
    }
    target = where.path;
    if (where.kind == OutputKind::InPlace) {
        const int descriptor = openInPlace(where, notes, error);
        if (descriptor < 0) {
            return false;
        }
        file = fdopen(descriptor, "wb");
        if (file == nullptr) {
            error = systemError("could not write '" + target + "'", errno);
            close(descriptor);
            return false;
        }
        return true;
    }
    // Registered before it exists: a signal once the file is made must find its name.
    const auto claim = [this](const std::string& name) {
        unregisterTemporary(slot);
        temporary = name;
        slot = registerTemporary(temporary.c_str());
    };
    std::string pattern;
    const int descriptor = createTemporary(target, pattern, claim);
    if (descriptor < 0) {
        const int cause = errno;
        unregisterTemporary(slot);
        slot = -1;
        temporary.clear();
        error = systemError("could not write into the folder '" + folderOf(target) + "'", cause);
        return false;
    }
    takeOverAttributes(descriptor, where);
    file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        const int cause = errno;
        close(descriptor);
        discard();
        error = systemError("could not write '" + target + "'", cause);
        return false;
    }
    if (hasOtherLinks(where) && notes != nullptr) {
        const nlink_t others = where.status.st_nlink - 1;
        *notes << "pellucine-cli: warning: '" << target << "' has " << others << " other hard "
               << (others == 1 ? "link, which keeps" : "links, which keep")
               << " the earlier contents: the new file replaces only this name\n";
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
    if (temporary.empty()) {
        return true;  // a device or a FIFO took the bytes as they came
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

}  // namespace pellucine
