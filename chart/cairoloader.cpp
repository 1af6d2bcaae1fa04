// The drawing library's functions the charts call, each defined here under the library's own
// name and forwarding to the library, opened by its run-time name on the first call: a command
// that draws no chart does not load and relocate it and the dozen libraries below it (fonts,
// X11). The definitions are hidden, so they never stand in for the library's own functions
// inside the library or anywhere else in a process.
#include <cairo-svg.h>
#include <cairo.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <new>
#include <stdexcept>
#include <string>

namespace {

// Returns a handle that is not null, or throws. RTLD_NOW resolves the library's symbols while it
// loads, so a broken installation fails here and not in the middle of a drawing; RTLD_LOCAL keeps
// those symbols from serving other modules' lookups.
void* openCairo() {
    // Never closed: its functions are used for the life of the process.
    void* handle = dlopen(PELLUCINE_CAIRO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // Reading the message also clears it, so it is fetched once and kept. It may be null, and
        // a std::string must not be built from a null pointer.
        const char* said = dlerror();
        const std::string why = said != nullptr ? said : "not found";
        // Under an address-space limit the library may not fit.
        if (why.find("map") != std::string::npos || why.find("memory") != std::string::npos) {
            // A loader message such as "failed to map segment from shared object" contains "map",
            // so callers meet it as running out of memory and not as a missing library.
            throw std::bad_alloc();
        }
        // The macro must expand to a quoted string: it is joined to the literals beside it at
        // compile time.
        throw std::runtime_error("charts need " PELLUCINE_CAIRO_LIBRARY ": " + why);
    }
    return handle;
}

// The first caller opens the library and later callers share the handle. Initialising the static
// is thread-safe, and if openCairo throws, the static stays unset and the next call tries again.
void* cairoHandle() {
    static void* const handle = openCairo();
    return handle;
}

// The font library comes with the drawing library, which needs it.
template <typename F>
F cairoFunction(const char* name) {
    // The lookup goes through the library's handle, which covers the library and what it depends
    // on. It therefore cannot find the hidden function of the same name in this program, which
    // would end up calling itself.
    void* address = dlsym(cairoHandle(), name);
    // Throwing here means that no forwarding function stores or calls a null pointer.
    if (address == nullptr) {
        throw std::runtime_error(std::string("the drawing library has no ") + name);
    }
    // F is a function pointer type. Turning the void pointer from dlsym into one is what POSIX
    // systems provide for.
    return reinterpret_cast<F>(address);
}

// Calls a function that frees what the libraries keep, where they were opened at all.
void releaseIfOpen(const char* name) {
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so cleaning up
    // after a command that drew nothing does not load it.
    void* handle = dlopen(PELLUCINE_CAIRO_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (handle == nullptr) {
        return;
    }
    // A function the library lacks is passed over without an error, unlike in cairoFunction, which
    // throws.
    if (auto release = reinterpret_cast<void (*)()>(dlsym(handle, name)); release != nullptr) {
        release();
    }
    // This gives back the reference taken by the dlopen above. The one openCairo holds is
    // untouched, so the library stays loaded and the function pointers kept by the forwarding
    // functions remain valid.
    dlclose(handle);
}

}  // namespace

// Each looks its function up once; the type is the one the library's header declares.
#define PELLUCINE_FORWARD(name, ...)                                     \
    static const auto forwarded = cairoFunction<decltype(&name)>(#name); \
    return forwarded(__VA_ARGS__)
// A hidden symbol can be linked to just from within the same program or shared object, so the code
// that draws must be linked into the same one as these definitions.
#define PELLUCINE_HIDDEN __attribute__((visibility("hidden")))

extern "C" {

// Does not use PELLUCINE_FORWARD, because that would open the library merely to clear its caches.
// If it was never opened, the call does nothing.
PELLUCINE_HIDDEN void cairo_debug_reset_static_data(void) {
    releaseIfOpen("cairo_debug_reset_static_data");
}
// Found through the drawing library's handle, since dlsym also searches the libraries that one
// depends on. Like the function above, it does nothing when the library is not open.
PELLUCINE_HIDDEN void FcFini(void) {
    releaseIfOpen("FcFini");
}
// This function and those below share one pattern. The static inside the macro belongs to the
// function it is expanded in, so the name is looked up on that function's first call and later
// calls go straight through the kept pointer. The first call may throw what openCairo or
// cairoFunction throws. The macro's return also serves void functions, as C++ lets them return a
// void expression.
PELLUCINE_HIDDEN void cairo_arc(cairo_t* cr, double xc, double yc, double radius, double angle1,
                                double angle2) {
    PELLUCINE_FORWARD(cairo_arc, cr, xc, yc, radius, angle1, angle2);
}
PELLUCINE_HIDDEN void cairo_clip(cairo_t* cr) {
    PELLUCINE_FORWARD(cairo_clip, cr);
}
PELLUCINE_HIDDEN cairo_t* cairo_create(cairo_surface_t* target) {
    PELLUCINE_FORWARD(cairo_create, target);
}
// chart.cpp takes the address of this function as a unique_ptr deleter, and so gets the forwarding
// function, not the library's own.
PELLUCINE_HIDDEN void cairo_destroy(cairo_t* cr) {
    PELLUCINE_FORWARD(cairo_destroy, cr);
}
PELLUCINE_HIDDEN void cairo_fill(cairo_t* cr) {
    PELLUCINE_FORWARD(cairo_fill, cr);
}
PELLUCINE_HIDDEN void cairo_fill_preserve(cairo_t* cr) {
    PELLUCINE_FORWARD(cairo_fill_preserve, cr);
}
// Ownership passes through unchanged: the pattern belongs to cr and the caller does not destroy
// it, whereas a surface from one of the create functions must be destroyed.
PELLUCINE_HIDDEN cairo_pattern_t* cairo_get_source(cairo_t* cr) {
    PELLUCINE_FORWARD(cairo_get_source, cr);
}
PELLUCINE_HIDDEN cairo_surface_t* cairo_image_surface_create(cairo_format_t format, int width,
                                                             int height) {
    PELLUCINE_FORWARD(cairo_image_surface_create, format, width, height);
}
PELLUCINE_HIDDEN cairo_surface_t* cairo_image_surface_create_from_png(const char* filename) {
    PELLUCINE_FORWARD(cairo_image_surface_create_from_png, filename);
}
// The pointer leads into the surface's own memory, so it must not be used once the surface is
// gone.
PELLUCINE_HIDDEN unsigned char* cairo_image_surface_get_data(cairo_surface_t* surface) {
    PELLUCINE_FORWARD(cairo_image_surface_get_data, surface);
}
PELLUCINE_HIDDEN int cairo_image_surface_get_height(cairo_surface_t* surface) {
    PELLUCINE_FORWARD(cairo_image_surface_get_height, surface);
}
PELLUCINE_HIDDEN int cairo_image_surface_get_stride(cairo_surface_t* surface) {
    PELLUCINE_FORWARD(cairo_image_surface_get_stride, surface);
}
PELLUCINE_HIDDEN int cairo_image_surface_get_width(cairo_surface_t* surface) {
    PELLUCINE_FORWARD(cairo_image_surface_get_width, surface);
}
PELLUCINE_HIDDEN void cairo_line_to(cairo_t* cr, double x, double y) {
    PELLUCINE_FORWARD(cairo_line_to, cr, x, y);
}
PELLUCINE_HIDDEN void cairo_move_to(cairo_t* cr, double x, double y) {
    PELLUCINE_FORWARD(cairo_move_to, cr, x, y);
}
PELLUCINE_HIDDEN void cairo_new_sub_path(cairo_t* cr) {
    PELLUCINE_FORWARD(cairo_new_sub_path, cr);
}
PELLUCINE_HIDDEN void cairo_paint(cairo_t* cr) {
    PELLUCINE_FORWARD(cairo_paint, cr);
}
PELLUCINE_HIDDEN void cairo_pattern_set_filter(cairo_pattern_t* pattern, cairo_filter_t filter) {
    PELLUCINE_FORWARD(cairo_pattern_set_filter, pattern, filter);
}
PELLUCINE_HIDDEN void cairo_rectangle(cairo_t* cr, double x, double y, double width,
                                      double height) {
    PELLUCINE_FORWARD(cairo_rectangle, cr, x, y, width, height);
}
PELLUCINE_HIDDEN void cairo_restore(cairo_t* cr) {
    PELLUCINE_FORWARD(cairo_restore, cr);
}
PELLUCINE_HIDDEN void cairo_rotate(cairo_t* cr, double angle) {
    PELLUCINE_FORWARD(cairo_rotate, cr, angle);
}
PELLUCINE_HIDDEN void cairo_save(cairo_t* cr) {
    PELLUCINE_FORWARD(cairo_save, cr);
}
PELLUCINE_HIDDEN void cairo_select_font_face(cairo_t* cr, const char* family,
                                             cairo_font_slant_t slant, cairo_font_weight_t weight) {
    PELLUCINE_FORWARD(cairo_select_font_face, cr, family, slant, weight);
}
PELLUCINE_HIDDEN void cairo_set_dash(cairo_t* cr, const double* dashes, int num_dashes,
                                     double offset) {
    PELLUCINE_FORWARD(cairo_set_dash, cr, dashes, num_dashes, offset);
}
PELLUCINE_HIDDEN void cairo_set_font_size(cairo_t* cr, double size) {
    PELLUCINE_FORWARD(cairo_set_font_size, cr, size);
}
PELLUCINE_HIDDEN void cairo_set_line_cap(cairo_t* cr, cairo_line_cap_t line_cap) {
    PELLUCINE_FORWARD(cairo_set_line_cap, cr, line_cap);
}
PELLUCINE_HIDDEN void cairo_set_line_join(cairo_t* cr, cairo_line_join_t line_join) {
    PELLUCINE_FORWARD(cairo_set_line_join, cr, line_join);
}
PELLUCINE_HIDDEN void cairo_set_line_width(cairo_t* cr, double width) {
    PELLUCINE_FORWARD(cairo_set_line_width, cr, width);
}
PELLUCINE_HIDDEN void cairo_set_source_rgb(cairo_t* cr, double red, double green, double blue) {
    PELLUCINE_FORWARD(cairo_set_source_rgb, cr, red, green, blue);
}
PELLUCINE_HIDDEN void cairo_set_source_surface(cairo_t* cr, cairo_surface_t* surface, double x,
                                               double y) {
    PELLUCINE_FORWARD(cairo_set_source_surface, cr, surface, x, y);
}
PELLUCINE_HIDDEN void cairo_show_text(cairo_t* cr, const char* utf8) {
    PELLUCINE_FORWARD(cairo_show_text, cr, utf8);
}
PELLUCINE_HIDDEN cairo_status_t cairo_status(cairo_t* cr) {
    PELLUCINE_FORWARD(cairo_status, cr);
}
// The text lives inside the library, which stays loaded, so the pointer can be kept.
PELLUCINE_HIDDEN const char* cairo_status_to_string(cairo_status_t status) {
    PELLUCINE_FORWARD(cairo_status_to_string, status);
}
PELLUCINE_HIDDEN void cairo_stroke(cairo_t* cr) {
    PELLUCINE_FORWARD(cairo_stroke, cr);
}
PELLUCINE_HIDDEN void cairo_surface_destroy(cairo_surface_t* surface) {
    PELLUCINE_FORWARD(cairo_surface_destroy, surface);
}
PELLUCINE_HIDDEN void cairo_surface_finish(cairo_surface_t* surface) {
    PELLUCINE_FORWARD(cairo_surface_finish, surface);
}
PELLUCINE_HIDDEN void cairo_surface_flush(cairo_surface_t* surface) {
    PELLUCINE_FORWARD(cairo_surface_flush, surface);
}
PELLUCINE_HIDDEN void cairo_surface_mark_dirty(cairo_surface_t* surface) {
    PELLUCINE_FORWARD(cairo_surface_mark_dirty, surface);
}
PELLUCINE_HIDDEN cairo_status_t cairo_surface_status(cairo_surface_t* surface) {
    PELLUCINE_FORWARD(cairo_surface_status, surface);
}
// The library calls write_func before this returns, so closure has to last no longer than the
// call.
PELLUCINE_HIDDEN cairo_status_t cairo_surface_write_to_png_stream(cairo_surface_t* surface,
                                                                  cairo_write_func_t write_func,
                                                                  void* closure) {
    PELLUCINE_FORWARD(cairo_surface_write_to_png_stream, surface, write_func, closure);
}
// The surface keeps write_func and closure and may call them until it is finished or destroyed, so
// what closure points to must outlive the surface.
PELLUCINE_HIDDEN cairo_surface_t* cairo_svg_surface_create_for_stream(cairo_write_func_t write_func,
                                                                      void* closure,
                                                                      double width_in_points,
                                                                      double height_in_points) {
    PELLUCINE_FORWARD(cairo_svg_surface_create_for_stream, write_func, closure, width_in_points,
                      height_in_points);
}
PELLUCINE_HIDDEN void cairo_svg_surface_set_document_unit(cairo_surface_t* surface,
                                                          cairo_svg_unit_t unit) {
    PELLUCINE_FORWARD(cairo_svg_surface_set_document_unit, surface, unit);
}
PELLUCINE_HIDDEN void cairo_text_extents(cairo_t* cr, const char* utf8,
                                         cairo_text_extents_t* extents) {
    PELLUCINE_FORWARD(cairo_text_extents, cr, utf8, extents);
}
PELLUCINE_HIDDEN void cairo_translate(cairo_t* cr, double tx, double ty) {
    PELLUCINE_FORWARD(cairo_translate, cr, tx, ty);
}

}  // extern "C"
