// The run command on arbitrary field texts, three ways: on one thread, on several, and a
// line at a time as the dialog writes. Each gives the same exit code, the same data file
// and the same picture; where the fields pass the checks the data file holds exactly the
// lines of the dialog's own run.
//
// Input: the first byte picks the distribution and the thread count, the rest is the ten
// field texts, one per line, in the order Zo, M, A, C, Iterations, Min, Max, Mean, Mode,
// Shape.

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
#include "cli/runcommand.h"
#include "engine/randomvariate.h"
#include "fuzz/scratchfolder.h"
#include "run/graphcommand.h"

namespace {

// Samples a run may draw here.
constexpr std::int32_t kMaxCount = 2000;

void ignoreReport(const char*, const char*) {}

std::string contents(const char* name) {
    std::ifstream file(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct Field {
    const char* option;
    std::string GraphFields::*field;
};

constexpr Field kFields[] = {{"zo", &GraphFields::zo},
                             {"m", &GraphFields::m},
                             {"a", &GraphFields::a},
                             {"c", &GraphFields::c},
                             {"iterations", &GraphFields::iterations},
                             {"min", &GraphFields::minValue},
                             {"max", &GraphFields::maxValue},
                             {"mean", &GraphFields::mean},
                             {"mode", &GraphFields::mode},
                             {"shape", &GraphFields::shape}};

struct Outcome {
    int code;
    std::string data;
    std::string picture;
};

// One run command with the fields and the extra words; its files read back and removed.
Outcome runWith(int selection, const GraphFields& fields, std::vector<std::string> extra) {
    std::vector<std::string> words = {"--distribution", kDistributionNames[selection],
                                      "--output",       "data.txt",
                                      "--png",          "plot.png",
                                      "--size",         "64x48",
                                      "--quiet"};
    for (const Field& f : kFields) {
        if (!(fields.*f.field).empty()) {
            words.push_back(std::string("--") + f.option + "=" + fields.*f.field);
        }
    }
    words.insert(words.end(), extra.begin(), extra.end());
    std::vector<const char*> args;
    for (const std::string& word : words) {
        args.push_back(word.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    Outcome outcome{runCommand(static_cast<int>(args.size()), args.data(), out, err),
                    contents("data.txt"), contents("plot.png")};
    std::remove("data.txt");
    std::remove("plot.png");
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
    std::fprintf(stderr, "%s: exit %d and %d, %zu and %zu data bytes\n", what, a.code, b.code,
                 a.data.size(), b.data.size());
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
    for (const Field& f : kFields) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        // A word of the command line ends at its first NUL.
        const std::string_view field = text.substr(0, end);
        fields.*f.field = std::string(field.substr(0, field.find('\0')));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    if (!fields.iterations.empty() && parseInteger(fieldText(fields.iterations)) > kMaxCount) {
        return -1;
    }

    const Outcome one = runWith(selection, fields, {"--threads", "1"});
    const Outcome several = runWith(selection, fields, {"--threads", std::to_string(threads)});
    const Outcome lines = runWith(selection, fields, {"--flush-each-line"});
    if (one.code != several.code || one.data != several.data || one.picture != several.picture) {
        fail("one thread against several", one, several);
    }
    if (one.code != lines.code || one.data != lines.data || one.picture != lines.picture) {
        fail("blocks against single lines", one, lines);
    }
    bool passed = false;
    const std::string dialog = dialogRun(selection, fields, passed);
    // A usage error (exit 2) is the command's own; otherwise the dialog's checks decide.
    if (one.code != 2 && (passed ? one.data != dialog : one.code != 1 || !one.data.empty())) {
        fail("the dialog's run", one, Outcome{passed ? 0 : 1, dialog, {}});
    }
    return 0;
}
