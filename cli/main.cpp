#include <iostream>
#include <string_view>

#include "cli/analyze.h"
#include "cli/runcommand.h"

namespace {

constexpr const char* kUsage =
    "usage: pellucine-cli run --distribution NAME [options]   a run, its file and its plot\n"
    "       pellucine-cli analyze [--zo T] [--m T] [--a T] [--c T] [--png FILE]\n"
    "                                                      what the generator does\n"
    "       pellucine-cli COMMAND --help                   the options of a command\n";

}  // namespace

int main(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "run") {
        return runCommand(argc - 2, argv + 2, std::cout, std::cerr);
    }
    if (command == "analyze") {
        return analyzeCommand(argc - 2, argv + 2, std::cout, std::cerr);
    }
    if (command == "--help" || command == "-h") {
        std::cout << kUsage;
        return 0;
    }
    std::cerr << kUsage;
    return 2;
}
