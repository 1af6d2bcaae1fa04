#pragma once

// The files of the explorer's page (serve/page), embedded in the program at build time.

#include <span>
#include <string_view>

namespace pellucine {

// One embedded file: its name in serve/page and its bytes.
struct PageFile {
    std::string_view name;
    std::string_view bytes;
};

// Every embedded file, sorted by name.
std::span<const PageFile> pageFiles();

// The file of that name (without the leading '/'); nullptr where none is embedded.
const PageFile* pageFileNamed(std::string_view name);

// The content type a browser needs for the file's extension; octet-stream where unknown.
std::string_view contentTypeOf(std::string_view name);

}  // namespace pellucine
