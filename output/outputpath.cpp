#include "output/outputpath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>

namespace pellucine {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinks = 40;

std::string inQuotes(const std::string& path) {
    return "'" + path + "'";
}

std::string folderOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// The kernel's protected-symlinks rule: in a sticky folder that others may write, only a
// link of the user or of the folder's owner is followed.
bool linkMayBeFollowed(const std::string& folder, const struct stat& linkStatus) {
    struct stat status {};
    if (stat(folder.empty() ? "." : folder.c_str(), &status) != 0) {
        return true;  // the open that follows fails with the reason
    }
    const bool shared = (status.st_mode & S_ISVTX) != 0 && (status.st_mode & S_IWOTH) != 0;
    return !shared || linkStatus.st_uid == geteuid() || linkStatus.st_uid == status.st_uid;
}

// The parts of a path between its slashes, empty ones left out.
std::deque<std::string> componentsOf(const std::string& path) {
    std::deque<std::string> parts;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        if (end > begin) {
            parts.push_back(path.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    return parts;
}

// A name in a folder; "" is the current folder.
std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The parent of a folder whose path holds no link, so that ".." may be taken by its text.
std::string parentOf(const std::string& folder) {
    if (folder == "/") {
        return folder;
    }
    if (folder.empty() || folder == ".." ||
        (folder.size() >= 3 && folder.compare(folder.size() - 3, 3, "/..") == 0)) {
        return joined(folder, "..");
    }
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos) {
        return "";
    }
    return slash == 0 ? std::string("/") : folder.substr(0, slash);
}

// What a kind of file is called in a refusal; nullptr for the kinds that can be written.
const char* refusedKind(mode_t mode) {
    if (S_ISSOCK(mode)) {
        return "is a socket; give a file, a device or a FIFO";
    }
    if (S_ISDIR(mode)) {
        return "is a folder; give a file name";
    }
    return nullptr;
}

mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool resolveOutputTarget(const std::string& name, OutputTarget& target, std::string& error) {
    const auto refuse = [&](const std::string& why) {
        error = "could not write " + inQuotes(name) + ": " + why;
        return false;
    };
    if (name.empty()) {
        target = OutputTarget{name, OutputKind::New, {}};
        return true;
    }
    // Each part is looked at without following it, so that a link on the way to the file
    // meets the same rule as the file itself; folder holds the parts passed, none a link.
    std::string folder = name.front() == '/' ? "/" : "";
    std::deque<std::string> rest = componentsOf(name);
    if (name.back() == '/') {
        rest.emplace_back(".");  // a name that ends in a slash names a folder
    }
    for (int links = 0; !rest.empty();) {
        const std::string part = std::move(rest.front());
        rest.pop_front();
        if (part == "." || part == "..") {
            folder = part == "." ? folder : parentOf(folder);
            continue;
        }
        const std::string path = joined(folder, part);
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) {
            if (errno != ENOENT) {
                return refuse(std::strerror(errno));
            }
            // A new file, or a folder missing on the way, which the open then reports.
            std::string whole = path;
            for (const std::string& next : rest) {
                whole = joined(whole, next);
            }
            target = OutputTarget{whole, OutputKind::New, {}};
            return true;
        }
        if (S_ISLNK(status.st_mode)) {
            if (++links > kMaxLinks) {
                return refuse(std::strerror(ELOOP));
            }
            if (!linkMayBeFollowed(folder, status)) {
                return refuse("the link " + inQuotes(path) +
                              " lies in a folder that others may write and belongs to another "
                              "user, so it is not followed");
            }
            std::error_code problem;
            const std::string next = fs::read_symlink(path, problem).string();
            if (problem) {
                return refuse(problem.message());
            }
            std::deque<std::string> parts = componentsOf(next);
            if (!next.empty() && next.back() == '/') {
                parts.emplace_back(".");
            }
            rest.insert(rest.begin(), parts.begin(), parts.end());
            if (!next.empty() && next.front() == '/') {
                folder = "/";
            }
            continue;
        }
        if (!rest.empty()) {
            if (!S_ISDIR(status.st_mode)) {
                return refuse(std::strerror(ENOTDIR));
            }
            folder = path;
            continue;
        }
        if (const char* why = refusedKind(status.st_mode)) {
            return refuse(std::string("it ") + why);
        }
        const OutputKind kind = S_ISREG(status.st_mode) ? OutputKind::Regular : OutputKind::InPlace;
        target = OutputTarget{path, kind, status};
        return true;
    }
    // The name ends in a folder: "/", "." or "..", or a link to one.
    return refuse(std::string("it ") + refusedKind(S_IFDIR));
}

int openWithoutLinks(const std::string& path, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long descriptor = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (descriptor >= 0 || errno != ENOSYS) {
        return static_cast<int>(descriptor);
    }
    return ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

int createTemporary(const std::string& targetPath, std::string& temporaryPath,
                    const std::function<void(const std::string&)>& claim) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const fs::path path(targetPath);
    const fs::path folder = folderOf(targetPath);
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[12];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            return -1;
        }
        // Built piece by piece: g++ 12 warns falsely on a chain of + here.
        std::string name(1, '.');
        name += path.filename().string();
        name += '.';
        for (const unsigned char byte : random) {
            name += kLetters[byte % (sizeof kLetters - 1)];
        }
        temporaryPath = (folder / name).string();
        if (claim) {
            claim(temporaryPath);
        }
        const int descriptor =
            openWithoutLinks(temporaryPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (descriptor >= 0 || errno != EEXIST) {
            return descriptor;
        }
    }
    errno = EEXIST;
    return -1;
}

void takeOverAttributes(int descriptor, const OutputTarget& target) {
    if (target.kind != OutputKind::Regular) {
        fchmod(descriptor, newFileMode());
        return;
    }
    const struct stat& old = target.status;
    mode_t mode = old.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (old.st_uid != geteuid() || old.st_gid != getegid()) {
        if (fchown(descriptor, old.st_uid, old.st_gid) != 0 &&
            fchown(descriptor, static_cast<uid_t>(-1), old.st_gid) != 0) {
            // Another group now holds the file: it may not read what the old one could.
            mode &= ~static_cast<mode_t>(S_IRWXG);
        }
    }
    fchmod(descriptor, mode);
}

int openInPlace(const OutputTarget& target, std::ostream* notes, std::string& error) {
    const int flags = O_WRONLY | O_NOCTTY;
    int descriptor = -1;
    if (S_ISFIFO(target.status.st_mode)) {
        descriptor = openWithoutLinks(target.path, flags | O_NONBLOCK);
        if (descriptor < 0 && errno == ENXIO) {
            if (notes != nullptr) {
                *notes << "pellucine-cli: waiting for a reader of the FIFO "
                       << inQuotes(target.path) << " (Ctrl-C ends the wait)\n";
                notes->flush();
            }
            descriptor = openWithoutLinks(target.path, flags);
        } else if (descriptor >= 0) {
            fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
        }
    } else {
        descriptor = openWithoutLinks(target.path, flags);
    }
    if (descriptor < 0) {
        error = "could not open " + inQuotes(target.path) + " for writing: " + std::strerror(errno);
    }
    return descriptor;
}

bool hasOtherLinks(const OutputTarget& target) {
    return target.kind == OutputKind::Regular && target.status.st_nlink > 1;
}

bool sameFileAs(const struct stat& status, const std::string& path) {
    struct stat other {};
    return stat(path.c_str(), &other) == 0 && other.st_dev == status.st_dev &&
           other.st_ino == status.st_ino;
}

namespace {

// The file a command's name reaches, standard input or output for "-"; false when there is
// none yet.
bool statusOfNamed(const std::string& name, int standardDescriptor, struct stat& status) {
    return !name.empty() && (name == "-" ? fstat(standardDescriptor, &status) == 0
                                         : stat(name.c_str(), &status) == 0);
}

// How a refusal names a file: its option and name, or what it is.
std::string described(const NamedFile& file, const char* standard) {
    if (file.option.rfind("--", 0) != 0) {
        return file.option;
    }
    return file.option + " " + inQuotes(file.name) +
           (file.name == "-" ? std::string(" (") + standard + ")" : std::string());
}

}  // namespace

std::optional<std::string> outputOverInput(const std::vector<NamedFile>& inputs,
                                           const std::vector<NamedFile>& outputs) {
    for (const NamedFile& input : inputs) {
        struct stat read {};
        if (!statusOfNamed(input.name, STDIN_FILENO, read) ||
            !(S_ISREG(read.st_mode) || S_ISBLK(read.st_mode))) {
            continue;
        }
        for (const NamedFile& output : outputs) {
            struct stat written {};
            if (statusOfNamed(output.name, STDOUT_FILENO, written) &&
                written.st_dev == read.st_dev && written.st_ino == read.st_ino) {
                return described(input, "standard input") + " and " +
                       described(output, "standard output") +
                       " are the same file, which the output would overwrite; give the "
                       "output another name";
            }
        }
    }
    return std::nullopt;
}

std::vector<NamedFile> namedFiles(const std::string& option,
                                  const std::vector<std::string>& names) {
    std::vector<NamedFile> files;
    for (const std::string& name : names) {
        files.push_back({option, name});
    }
    return files;
}

}  // namespace pellucine
