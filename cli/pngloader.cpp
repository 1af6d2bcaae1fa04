// The PNG library's two functions the writer calls, each defined here under the library's own
// name and forwarding to the library, opened by its run-time name on the first call: a command
// that writes no picture does not load it. The definitions are hidden, so they never stand in
// for the library's own functions inside the library or anywhere else in a process.
#include <dlfcn.h>
#include <png.h>

#include <new>
#include <stdexcept>
#include <string>

namespace {

void* openPng() {
    // Never closed: its functions are used for the life of the process.
    void* handle = dlopen(PELLUCINE_PNG_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* said = dlerror();
        const std::string why = said != nullptr ? said : "not found";
        // Under an address-space limit the library may not fit.
        if (why.find("map") != std::string::npos || why.find("memory") != std::string::npos) {
            throw std::bad_alloc();
        }
        throw std::runtime_error("writing a picture needs " PELLUCINE_PNG_LIBRARY ": " + why);
    }
    return handle;
}

template <typename F>
F pngFunction(const char* name) {
    static void* const handle = openPng();
    void* address = dlsym(handle, name);
    if (address == nullptr) {
        throw std::runtime_error(std::string("the PNG library has no ") + name);
    }
    return reinterpret_cast<F>(address);
}

}  // namespace

extern "C" {

__attribute__((visibility("hidden"))) int png_image_write_to_stdio(png_imagep image, FILE* file,
                                                                   int convert_to_8_bit,
                                                                   const void* buffer,
                                                                   png_int_32 row_stride,
                                                                   const void* colormap) {
    static const auto forwarded =
        pngFunction<decltype(&png_image_write_to_stdio)>("png_image_write_to_stdio");
    return forwarded(image, file, convert_to_8_bit, buffer, row_stride, colormap);
}

__attribute__((visibility("hidden"))) void png_image_free(png_imagep image) {
    static const auto forwarded = pngFunction<decltype(&png_image_free)>("png_image_free");
    forwarded(image);
}

}  // extern "C"
