#include "cli/messages.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "output/descriptors.h"
#include "output/shownname.h"

using namespace pellucine;

std::string shown(std::string_view bytes) {
    return shownName(bytes);
}

std::string shownValue(std::string_view bytes) {
    constexpr std::size_t kLongestValue = 80;
    if (bytes.size() <= kLongestValue) {
        return shownName(bytes);
    }
    return shownName(bytes.substr(0, kLongestValue)) + "...";
}

std::string systemReason(int error) {
    return writeFailureReason(error);
}

bool readerLeft(std::string_view name) {
    return name == "-" && readerGone(STDOUT_FILENO);
}

int failure(std::ostream& err, std::string_view message) {
    err << "pellucine-cli: " << message << "\n";
    return kExitFailure;
}

int usageError(std::ostream& err, std::string_view command, std::string_view reason) {
    err << "pellucine-cli: " << reason << "\nTry 'pellucine-cli " << command << " --help'.\n";
    return kExitUsage;
}

int finishOutput(std::ostream& out, std::ostream& err, int code) {
    out.flush();
    if (!out && readerGone(STDOUT_FILENO)) {
        return code;  // the reader took what it wanted, as with `| head`
    }
    if (!out) {
        return failure(err, "could not write the output (standard output failed)");
    }
    return code;
}

std::string partialReadReason(std::string_view typed, std::string_view kept, std::size_t read) {
    if (kept.size() < typed.size()) {
        return "the field keeps its first " + std::to_string(kept.size()) + " characters" +
               (read == 0 ? ", which hold no number"
                          : ", and of those the number '" + shown(kept.substr(0, read)) + "'");
    }
    return read == 0 ? "it holds no number"
                     : "only '" + shown(kept.substr(0, read)) + "' is a number";
}
