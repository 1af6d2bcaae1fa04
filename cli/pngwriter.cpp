#include "cli/pngwriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

namespace {

// The canvas as PNG on file; on failure returns libpng's reason.
bool writeImage(const PlotCanvas& canvas, std::FILE* file, std::string& reason) {
    const std::size_t width = static_cast<std::size_t>(canvas.width);
    const std::size_t count = width * static_cast<std::size_t>(canvas.height);
    std::vector<unsigned char> rgb(count * 3);
    const std::uint32_t* pixels = canvas.data();
    for (std::size_t i = 0; i < count; ++i) {
        // 0x00BBGGRR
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
    if (png_image_write_to_stdio(&image, file, 0, rgb.data(), static_cast<png_int_32>(width * 3),
                                 nullptr) == 0) {
        reason = image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace

bool writePng(const PlotCanvas& canvas, const std::string& path, std::string& error) {
    const std::string prefix = "Could not write '" + path + "'";
    if (canvas.width <= 0 || canvas.height <= 0) {
        error = prefix + ": the picture is empty.";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = prefix + ": " + std::strerror(errno) + ".";
        return false;
    }
    std::string reason;
    const bool written = writeImage(canvas, file, reason);
    const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
    const int savedErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written) {
        error = prefix + ": " + reason + ".";
        return false;
    }
    if (!flushed || !closed) {
        error = prefix + ": " + std::strerror(flushed ? errno : savedErrno) + ".";
        return false;
    }
    return true;
}

bool writePng(const PlotCanvas& canvas, std::FILE* file, const std::string& name,
              std::string& error) {
    const std::string prefix = "could not write '" + name + "'";
    if (canvas.width <= 0 || canvas.height <= 0) {
        error = prefix + ": the picture is empty";
        return false;
    }
    std::string reason;
    if (!writeImage(canvas, file, reason)) {
        error = prefix + ": " + reason;
        return false;
    }
    return true;
}
