#pragma once

// The whole run that the run benchmarks time: Uniform lines into a file, through the
// library's one call, as `pellucine-cli run` makes it.

#include <fcntl.h>

#include <cstdint>
#include <string>

#include "run/filerun.h"

namespace pellucine {

// lines Uniform lines into path at threads (0: the default); 0 when the run finished.
inline int runUniformLines(const std::string& path, std::int64_t lines, int threads) {
    FileRunRequest request;
    request.selection = 0;  // the list's Uniform
    request.fields.iterations = std::to_string(lines - 1);
    request.threads = threads;
    request.warnings = false;
    request.dataPath = path;
    request.openData = [](const OutputTarget& target, std::string&) {
        return ::open(target.path.c_str(), O_RDWR | O_CREAT, 0644);
    };
    const FileRunReport report = runIntoFile(request, RunControl{});
    return report.end == FileRunEnd::Finished && !report.failed ? 0 : 1;
}

}  // namespace pellucine
