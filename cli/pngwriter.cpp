#include "cli/pngwriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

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
