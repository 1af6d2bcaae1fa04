#include "cli/serve.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/messages.h"

namespace fs = std::filesystem;

int serveCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err) {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return failure(err, "serve: cannot find this program's folder: " + error.message());
    }
    const fs::path places[] = {
        self.parent_path() / "pellucine-serve",
        self.parent_path().parent_path() / "libexec" / "pellucine" / "pellucine-serve"};
    std::vector<const char*> words{"pellucine-serve"};
    words.insert(words.end(), args, args + argc);
    words.push_back(nullptr);
    out.flush();
    for (const fs::path& place : places) {
        execv(place.c_str(), const_cast<char* const*>(words.data()));
        if (errno != ENOENT) {
            return failure(
                err, "serve: cannot start " + shown(place.string()) + ": " + systemReason(errno));
        }
    }
    return failure(err,
                   "serve: the server program " + shown(places[0].string()) + " is not installed");
}
