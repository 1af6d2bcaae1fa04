#include "cli/pngwriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include <png.h>

#include "cli/messages.h"
#include "output/atomicfile.h"

using namespace pellucine;

bool writePng(const PlotCanvas& canvas, std::FILE* file, const std::string& name,
              std::string& error) {
    const std::string prefix = "could not write '" + name + "'";
    if (canvas.width <= 0 || canvas.height <= 0) {
        error = prefix + ": the picture is empty";
        return false;
    }
    const std::size_t width = static_cast<std::size_t>(canvas.width);
    const std::size_t count = width * static_cast<std::size_t>(canvas.height);
    std::vector<unsigned char> rgb(count * 3);
    const std::uint32_t* pixels = canvas.data();
    for (std::size_t i = 0; i < count; ++i) {
        rgb[3 * i] = static_cast<unsigned char>(pixels[i] & 0xFF);
        rgb[3 * i + 1] = static_cast<unsigned char>((pixels[i] >> 8) & 0xFF);
        rgb[3 * i + 2] = static_cast<unsigned char>((pixels[i] >> 16) & 0xFF);
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(canvas.width);
    image.height = static_cast<png_uint_32>(canvas.height);
    image.format = PNG_FORMAT_RGB;
    // The simplified interface keeps libpng's error jumps inside libpng.
    errno = 0;
    if (png_image_write_to_stdio(&image, file, 0, rgb.data(), static_cast<png_int_32>(width * 3),
                                 nullptr) == 0) {
        // A failed write is the system's reason; libpng's own message says only that much.
        const int cause = errno;
        const bool systemFailed = std::ferror(file) != 0 && cause != 0;
        error = prefix + ": " +
                (systemFailed ? std::string(std::strerror(cause)) : std::string(image.message));
        png_image_free(&image);
        return false;
    }
    return true;
}

bool writePng(const PlotCanvas& canvas, const std::string& path, std::string& error,
              std::ostream* notes) {
    // A picture that is not complete never takes the name: it is written under a temporary
    // one, removed on failure and on Ctrl-C.
    OutputFile file(notes);
    if (canvas.width > 0 && canvas.height > 0 && !file.open(path, error)) {
        return false;
    }
    if (!writePng(canvas, file.stream(), path, error)) {
        file.discard();
        return false;
    }
    return file.commit(error);
}

namespace {

// The part of path after its last '/'.
std::string_view baseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool endsWithIgnoringCase(std::string_view text, std::string_view end) {
    if (text.size() < end.size()) {
        return false;
    }
    for (std::size_t i = 0; i < end.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) !=
            end[i]) {
            return false;
        }
    }
    return true;
}

// Formats a picture's name may suggest that the tool does not write.
constexpr std::string_view kOtherImages[] = {".jpg",  ".jpeg", ".gif", ".bmp", ".tif",
                                             ".tiff", ".webp", ".pdf", ".eps", ".ps",
                                             ".heic", ".avif", ".ico", ".svg"};

// Whether the folder can be written, made as fontconfig would make it where it is missing.
bool writableFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return !error && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::optional<std::string> pictureOutputProblem(const std::string& path, bool svg) {
    const std::string_view name = baseName(path);
    for (const std::string_view extension : kOtherImages) {
        if (endsWithIgnoringCase(name, extension) && !(svg && extension == ".svg")) {
            std::string problem = "'";
            problem.append(shown(path))
                .append("': the picture is written as ")
                .append(svg ? "PNG (or SVG for a name ending in .svg)" : "PNG")
                .append(", which that name does not say; give a name ending in .png");
            return problem;
        }
    }
    bool terminal = false;
    if (path == "-") {
        terminal = ::isatty(STDOUT_FILENO) == 1;
    } else {
        // Opening a terminal does not make it the controlling one, nor waits for a FIFO.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            terminal = ::isatty(fd) == 1;
            ::close(fd);
        }
    }
    if (terminal) {
        std::string problem = "'";
        problem.append(shown(path))
            .append(
                "' is a terminal, which a picture's bytes would garble; give a file name or "
                "redirect standard output");
        return problem;
    }
    return std::nullopt;
}

std::string pictureWriteFailure(const std::string& path, const std::string& error) {
    std::string message = "the picture '";
    message.append(shown(path)).append("' was not written: ").append(error);
    return message;
}

void prepareFontCache() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    std::filesystem::path user;
    if (xdg != nullptr && *xdg == '/') {
        user = xdg;
    } else if (home != nullptr && *home == '/') {
        user = std::filesystem::path(home) / ".cache";
    }
    if (!user.empty() && writableFolder(user / "fontconfig")) {
        return;
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path folder =
        std::filesystem::path(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") /
        ("pellucine-fontconfig-" + std::to_string(::geteuid()));
    ::mkdir(folder.c_str(), 0700);
    // Only a folder of the user's own that no one else may write: not a link another user
    // left in the shared temporary folder.
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid() || (status.st_mode & 022) != 0) {
        return;
    }
    ::setenv("XDG_CACHE_HOME", folder.c_str(), 1);
}
