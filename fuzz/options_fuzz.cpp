// The option reader on arbitrary argument vectors against a second reading of its rules:
// the same outcome, the same values and help, and a refusal's reason with no raw control
// byte.
//
// Input: the words, each ended by a NUL byte.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"

namespace {

// A prefix of another name, a one-letter name, flags and valued options.
constexpr OptionSpec kSpecs[] = {{"m", true},     {"mean", true},   {"iterations", true},
                                 {"json", false}, {"quiet", false}, {"png", true},
                                 {"a", true},     {"h", false}};

struct Outcome {
    bool ok = true;
    bool help = false;
    std::vector<std::optional<std::string>> values;
};

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

const OptionSpec* findSpec(std::string_view name) {
    for (const OptionSpec& spec : kSpecs) {
        if (spec.name == name) {
            return &spec;
        }
    }
    return nullptr;
}

Outcome reference(const std::vector<std::string>& words) {
    Outcome outcome;
    outcome.values.assign(std::size(kSpecs), std::nullopt);
    for (const std::string& word : words) {
        if (word == "--") {
            break;
        }
        if (word == "--help" || word == "-h") {
            outcome.help = true;
            return outcome;
        }
    }
    const auto refuse = [&outcome] {
        outcome.ok = false;
        return outcome;
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--") {
            if (i + 1 < words.size()) {
                return refuse();
            }
            break;
        }
        if (word.size() < 3 || word[0] != '-' || word[1] != '-') {
            return refuse();
        }
        const std::size_t equals = word.find('=');
        const std::string name =
            word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const OptionSpec* spec = findSpec(name);
        if (spec == nullptr) {
            return refuse();
        }
        std::optional<std::string>& slot = outcome.values[spec - kSpecs];
        if (slot) {
            return refuse();
        }
        if (!spec->takesValue) {
            if (equals != std::string::npos) {
                return refuse();
            }
            slot = "";
        } else if (equals != std::string::npos) {
            slot = word.substr(equals + 1);
        } else {
            if (i + 1 == words.size()) {
                return refuse();
            }
            const std::string& next = words[i + 1];
            if (next == "--" || (next.size() >= 3 && next.starts_with("--") && isLetter(next[2]))) {
                return refuse();
            }
            slot = next;
            ++i;
        }
    }
    return outcome;
}

[[noreturn]] void fail(const char* what, const std::vector<std::string>& words) {
    std::fprintf(stderr, "%s for", what);
    for (const std::string& word : words) {
        std::fprintf(stderr, " \"");
        for (const char c : word) {
            std::fprintf(stderr, "\\x%02x", static_cast<unsigned char>(c));
        }
        std::fprintf(stderr, "\"");
    }
    std::fprintf(stderr, "\n");
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        words.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<const char*> args;
    for (const std::string& word : words) {
        args.push_back(word.c_str());
    }

    ParsedOptions parsed;
    parsed.help = true;  // left over from an earlier call
    std::string reason;
    const bool ok = readOptions(static_cast<int>(args.size()), args.data(), kSpecs, parsed, reason);
    const Outcome want = reference(words);
    if (ok != want.ok) {
        fail(ok ? "accepted" : "refused", words);
    }
    if (!ok) {
        for (const char c : reason) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7f) {
                fail("control byte in the reason", words);
            }
        }
        if (reason.empty()) {
            fail("no reason", words);
        }
        return 0;
    }
    if (parsed.help != want.help || (!want.help && parsed.values != want.values)) {
        fail("other values", words);
    }
    return 0;
}
