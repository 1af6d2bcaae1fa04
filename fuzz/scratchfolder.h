#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// The folder a target that runs commands works in: new for each process, its current
// directory, and removed when the process ends, so nothing lands beside the caller's files.
inline std::filesystem::path& scratchFolder() {
    static std::filesystem::path folder;
    return folder;
}

// Makes the scratch folder and enters it; aborts the fuzzer when that fails.
inline void enterScratchFolder() {
    std::string pattern = std::filesystem::temp_directory_path() / "pellucine-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
        std::perror("temporary directory");
        std::abort();
    }
    scratchFolder() = pattern;
    std::atexit([] {
        std::error_code error;
        std::filesystem::remove_all(scratchFolder(), error);
    });
}
