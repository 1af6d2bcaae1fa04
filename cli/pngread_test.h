#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A PNG file read back with libpng, as 8-bit RGB.
struct PngPicture {
    bool ok = false;
    bool storedAsRgb = false;  // the file itself is 8-bit RGB, no alpha, no palette
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    // The pixel as 0xRRGGBB.
    std::uint32_t at(int column, int row) const {
        const std::size_t i = (static_cast<std::size_t>(row) * width + column) * 3;
        return static_cast<std::uint32_t>(rgb[i]) << 16 |
               static_cast<std::uint32_t>(rgb[i + 1]) << 8 | rgb[i + 2];
    }
};

inline PngPicture readPng(const std::string& path) {
    PngPicture picture;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return picture;
    }
    picture.storedAsRgb = image.format == PNG_FORMAT_RGB;
    image.format = PNG_FORMAT_RGB;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    picture.ok = png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
    return picture;
}

// A canvas colour (0x00BBGGRR) as 0xRRGGBB.
inline std::uint32_t canvasToRgb(std::uint32_t colour) {
    return (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}
