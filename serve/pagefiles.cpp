/*
 * Finds an embedded page file by its exact name and picks a content type by extension. The two are
 * independent: contentTypeOf reads only the name and does not ask whether such a file exists.
 */
#include "serve/pagefiles.h"

#include <algorithm>

namespace pellucine {

const PageFile* pageFileNamed(std::string_view name) {
    const std::span<const PageFile> files = pageFiles();
    const auto found = std::find_if(files.begin(), files.end(),
                                    [&](const PageFile& file) { return file.name == name; });
    // The pointer leads into the table behind pageFiles(); no copy is made.
    return found == files.end() ? nullptr : &*found;
}

std::string_view contentTypeOf(std::string_view name) {
    struct Type {
        std::string_view extension;
        std::string_view type;
    };
    constexpr Type kTypes[] = {{".html", "text/html; charset=utf-8"},
                               {".js", "text/javascript; charset=utf-8"},
                               {".css", "text/css; charset=utf-8"},
                               {".svg", "image/svg+xml"},
                               {".png", "image/png"},
                               {".json", "application/json"}};
    for (const Type& type : kTypes) {
        // Case counts here, so "a.PNG" falls through to octet-stream.
        if (name.ends_with(type.extension)) {
            return type.type;
        }
    }
    return "application/octet-stream";
}

}  // namespace pellucine
