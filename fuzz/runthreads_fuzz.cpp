// The run into a file on arbitrary field texts, three ways: on one thread, on several, and a
// line at a time as the dialog writes. Each ends the same way with the same data file and
// the same picture; where the fields pass the checks the data file holds exactly the lines
// of the dialog's own run.
//
// Input: the first byte picks the distribution and the thread count, the rest is the ten
// field texts, one per line, in the order Zo, M, A, C, Iterations, Min, Max, Mean, Mode,
// Shape.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "canvas/plotcanvas.h"
#include "engine/randomvariate.h"
#include "fuzz/scratchfolder.h"
#include "run/filerun.h"
#include "run/graphcommand.h"

using namespace pellucine;

namespace {

// Samples a run may draw here.
constexpr std::int32_t kMaxCount = 2000;

void ignoreReport(const char*, const char*) {}

std::string contents(const char* name) {
    std::ifstream file(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct Outcome {
    FileRunEnd end;
    bool failed;
    std::string data;
    std::string picture;
};

// One run of the fields; its data file read back and removed.
Outcome runWith(int selection, const GraphFields& fields, int threads, bool flushEachLine) {
    FileRunRequest request;
    request.selection = selection;
    request.fields = fields;
    request.width = 64;
    request.height = 48;
    request.threads = threads;
    request.flushEachLine = flushEachLine;
    request.warnings = false;
    request.dataPath = "data.txt";
    request.openData = [](const OutputTarget& target, std::string&) {
        return ::open(target.path.c_str(), O_RDWR | O_CREAT, 0644);
    };
    const FileRunReport report = runIntoFile(request, RunControl{});
    Outcome outcome{report.end, report.failed, contents("data.txt"), {}};
    if (report.picture) {
        const auto* pixels = reinterpret_cast<const char*>(report.picture->data());
        outcome.picture.assign(pixels, pixels + sizeof(std::uint32_t) * 64 * 48);
    }
    std::remove("data.txt");
    return outcome;
}

// The dialog's run of the same fields, as text.
std::string dialogRun(int selection, const GraphFields& fields, bool& passed) {
    RandomVariate generator(7, 160000000, 5, 3);
    storeConstants(generator, fields);
    PlotCanvas canvas(64, 48);
    PlotCanvas* const previous = g_canvas;
    g_canvas = &canvas;
    const FieldCheck check = checkRunFields(selection, fields, generator);
    std::ostringstream out;
    passed = check.message.empty();
    if (passed) {
        performRun(check.setup, generator, out);
    }
    g_canvas = previous;
    return out.str();
}

[[noreturn]] void fail(const char* what, const Outcome& a, const Outcome& b) {
    std::fprintf(stderr, "%s: ends %d and %d, %zu and %zu data bytes\n", what,
                 static_cast<int>(a.end), static_cast<int>(b.end), a.data.size(), b.data.size());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    enterScratchFolder();
    setReportHandler(ignoreReport);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const int selection = data[0] % kDistributionCount;
    const int threads = 2 + data[0] / kDistributionCount % 3;
    GraphFields fields;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (std::string GraphFields::*field :
         {&GraphFields::zo, &GraphFields::m, &GraphFields::a, &GraphFields::c,
          &GraphFields::iterations, &GraphFields::minValue, &GraphFields::maxValue,
          &GraphFields::mean, &GraphFields::mode, &GraphFields::shape}) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        // The field holds what a command-line word would: up to its first NUL, and only
        // the characters the dialog's field keeps.
        const std::string_view typed = text.substr(0, end);
        fields.*field = std::string(fieldText(typed.substr(0, typed.find('\0'))));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    if (!fields.iterations.empty() && parseInteger(fields.iterations) > kMaxCount) {
        return -1;
    }

    const Outcome one = runWith(selection, fields, 1, false);
    const Outcome several = runWith(selection, fields, threads, false);
    const Outcome lines = runWith(selection, fields, 0, true);
    const auto same = [](const Outcome& a, const Outcome& b) {
        return a.end == b.end && a.failed == b.failed && a.data == b.data && a.picture == b.picture;
    };
    if (!same(one, several)) {
        fail("one thread against several", one, several);
    }
    if (!same(one, lines)) {
        fail("blocks against single lines", one, lines);
    }
    bool passed = false;
    const std::string dialog = dialogRun(selection, fields, passed);
    if (passed ? one.data != dialog : one.end != FileRunEnd::Refused || !one.data.empty()) {
        fail("the dialog's run", one, Outcome{FileRunEnd::Finished, false, dialog, {}});
    }
    return 0;
}
