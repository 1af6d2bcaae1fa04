#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

// Running the built tool through the shell, for what an in-process call cannot show:
// pipes, signals, standard output itself.

struct ShellOutcome {
    int code = -1;
    std::string out;
    std::string err;
};

// A command called in this process with the words after its name; what it printed.
using CommandFunction = int (*)(int argc, const char* const* args, std::ostream& out,
                                std::ostream& err);
inline ShellOutcome callCommand(CommandFunction command, const std::vector<const char*>& words) {
    std::ostringstream out;
    std::ostringstream err;
    ShellOutcome outcome;
    outcome.code = command(static_cast<int>(words.size()), words.data(), out, err);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

// A scratch file of this process: several test programs may run side by side.
inline std::string temporaryPath(const std::string& name) {
    return (std::filesystem::path(::testing::TempDir()) / (std::to_string(getpid()) + "-" + name))
        .string();
}

inline std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs a shell command line in which "CLI" stands for the tool.
inline ShellOutcome shell(const std::string& line) {
    const std::string errPath = temporaryPath("pellucine-shell-err.txt");
    std::string command;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line.compare(i, 3, "CLI") == 0) {
            command += "'" PELLUCINE_CLI "'";
            i += 2;
        } else {
            command += line[i];
        }
    }
    ShellOutcome outcome;
    std::FILE* pipe = popen(("(" + command + ") 2>'" + errPath + "'").c_str(), "r");
    if (pipe == nullptr) {
        return outcome;
    }
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) != 0;) {
        outcome.out.append(buffer, got);
    }
    const int status = pclose(pipe);
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.err = readFile(errPath);
    return outcome;
}

// The words quoted for the shell.
inline std::string quoted(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        line += " '" + word + "'";
    }
    return line;
}
