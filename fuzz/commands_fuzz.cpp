// Each command on arbitrary argument vectors: a usage error (exit 2 with the hint to the
// command's help), a refusal (exit 1 with a message), help, or a run; never a crash. The
// commands run inside a temporary directory of their own, and every path a word could
// name is rewritten into it (no leading slash, no ".." step), as CI runs this as root;
// words that ask for more work than a fuzz input should take are left out. Standard
// output, where some commands write their data, goes to /dev/null.
//
// Input: the first byte picks the command, the rest is its words, each ended by a NUL.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/analyze.h"
#include "cli/fit.h"
#include "cli/runcommand.h"
#include "cli/sample.h"
#include "cli/search.h"
#include "cli/stream.h"
#include "cli/strictnumber.h"
#include "engine/randomvariate.h"
#include "engine/wideint.h"
#include "fuzz/scratchfolder.h"

using namespace pellucine;

namespace {

using Command = int (*)(int argc, const char* const* args, std::ostream& out, std::ostream& err);

// A command, and the option its words must bound it with, if any (one that otherwise
// writes on without end).
struct CommandEntry {
    const char* name;
    Command command;
    const char* required;
};

constexpr CommandEntry kCommands[] = {
    {"run", runCommand, nullptr},       {"analyze", analyzeCommand, nullptr},
    {"sample", sampleCommand, nullptr}, {"fit", fitCommand, nullptr},
    {"stream", streamCommand, "count"}, {"search", searchCommand, nullptr},
};

// Options whose value sets the amount of work, with the largest number let through.
struct CostlyOption {
    std::string_view name;
    double largest;
};

constexpr CostlyOption kCostly[] = {
    {"iterations", 2000},    {"size", 256},      {"count", 2000},
    {"bins", 200},           {"threads", 4},     {"bootstrap", 20},
    {"histogram-bins", 200}, {"projections", 8}, {"random", 16},
    {"near-sqrt", 16},       {"zoom", 1},  // a corner looks at up to 2^26 points of a long stream
};

// search's range is of whole numbers in any form ("2^64+1"): it may hold this many.
constexpr unsigned kRangeMost = 16;

void ignoreReport(const char*, const char*) {}

// Removes what a command wrote, so that files do not pile up over a long run.
void emptyDirectory() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(scratchFolder(), error)) {
        std::filesystem::remove_all(entry.path(), error);
    }
}

// The largest magnitude strtod reads starting at any digit or full stop of the text.
double largestNumber(const std::string& text) {
    double largest = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((text[i] >= '0' && text[i] <= '9') || text[i] == '.') {
            const double value = std::fabs(std::strtod(text.c_str() + i, nullptr));
            largest = std::isnan(value) ? INFINITY : std::max(largest, value);
        }
    }
    return largest;
}

// The path made relative and without ".." steps, so that it names a file of the scratch
// folder whatever the command reads it as.
std::string confinedPath(std::string_view path) {
    std::string result;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view step = path.substr(start, end - start);
        if (!step.empty()) {
            if (!result.empty()) {
                result += '/';
            }
            result += step == ".." ? std::string_view("up") : step;
        }
        start = end + 1;
    }
    // A path of slashes alone names the folder itself.
    return result.empty() && !path.empty() ? std::string(".") : result;
}

// The word with any path in it confined: the value of "--name=value", or the word itself.
std::string confinedWord(const std::string& word) {
    if (word.find('/') == std::string::npos && word.find("..") == std::string::npos) {
        return word;
    }
    const std::size_t equals = word.starts_with("--") ? word.find('=') : std::string::npos;
    const std::size_t value = equals == std::string::npos ? 0 : equals + 1;
    return word.substr(0, value) + confinedPath(std::string_view(word).substr(value));
}

bool hasOption(const std::vector<std::string>& words, const char* name) {
    const std::string flag = std::string("--") + name;
    return std::any_of(words.begin(), words.end(), [&flag](const std::string& word) {
        return word == flag || word.starts_with(flag + "=");
    });
}

// The values of --name, however written, read as search reads them where they can be.
std::vector<WideInt> integerValues(const std::vector<std::string>& words, const char* name) {
    const std::string flag = std::string("--") + name;
    std::vector<WideInt> values;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string text;
        if (words[i] == flag && i + 1 < words.size()) {
            text = words[i + 1];
        } else if (words[i].starts_with(flag + "=")) {
            text = words[i].substr(flag.size() + 1);
        } else {
            continue;
        }
        std::string reason;
        if (const std::optional<WideInt> value = readStrictInteger(text, reason)) {
            values.push_back(*value);
        }
    }
    return values;
}

// Whatever --from and --to the search takes, the range is short.
bool shortRange(const std::vector<std::string>& words) {
    const std::vector<WideInt> from = integerValues(words, "from");
    const std::vector<WideInt> to = integerValues(words, "to");
    if (from.empty() || to.empty()) {
        return true;
    }
    const WideInt low = *std::min_element(from.begin(), from.end());
    const WideInt high = *std::max_element(to.begin(), to.end());
    return high < low || high - low <= kRangeMost;
}

// The words are fit for a fuzz run: no large amount of work under any reading of the
// words.
bool admissible(const std::vector<std::string>& words) {
    if (!shortRange(words)) {
        return false;
    }
    // Estimation brings 1000 resamples unless --bootstrap bounds them.
    if ((hasOption(words, "estimate") || hasOption(words, "estimate-bounds")) &&
        !hasOption(words, "bootstrap")) {
        return false;
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        for (const CostlyOption& option : kCostly) {
            const std::string flag = "--" + std::string(option.name);
            if (word == flag && i + 1 < words.size() &&
                !(largestNumber(words[i + 1]) <= option.largest)) {
                return false;
            }
            if (word.starts_with(flag + "=") &&
                !(largestNumber(word.substr(flag.size() + 1)) <= option.largest)) {
                return false;
            }
        }
    }
    return true;
}

[[noreturn]] void fail(const char* what, int code, const std::string& err) {
    std::fprintf(stderr, "%s (exit %d): %s\n", what, code, err.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    enterScratchFolder();
    // What a command writes to standard output goes nowhere; the fuzzer reports on stderr.
    // A command told to read standard input ("--batch -", "fit --input -") finds it empty,
    // never the fuzzer's terminal.
    if (std::freopen("/dev/null", "r", stdin) == nullptr ||
        std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::perror("/dev/null");
        std::abort();
    }
    setReportHandler(ignoreReport);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const CommandEntry& entry = kCommands[data[0] % std::size(kCommands)];
    std::vector<std::string> words;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        words.push_back(confinedWord(std::string(text.substr(start, end - start))));
        start = end + 1;
    }
    if (!admissible(words) || (entry.required != nullptr && !hasOption(words, entry.required))) {
        return -1;  // not added to the corpus
    }
    std::vector<const char*> args;
    for (const std::string& word : words) {
        args.push_back(word.c_str());
    }

    std::ostringstream out;
    std::ostringstream err;
    const int code = entry.command(static_cast<int>(args.size()), args.data(), out, err);
    emptyDirectory();
    const std::string message = err.str();
    if (code == 2) {
        const std::string hint = std::string("Try 'pellucine-cli ") + entry.name + " --help'.";
        if (message.find(hint) == std::string::npos) {
            fail("usage error without the hint", code, message);
        }
    } else if (code == 1) {
        if (message.empty()) {
            fail("refusal without a message", code, message);
        }
    } else if (code != 0 && !(code == 3 && entry.command == fitCommand)) {
        // 3 is fit's verdict under --check.
        fail("unexpected exit code", code, message);
    }
    return 0;
}
