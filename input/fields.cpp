#include "input/fields.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace pellucine {

namespace {

struct DelimiterWords {
    char delimiter;
    std::string_view name;  // in options and JSON
    std::string_view text;  // in messages
};

constexpr std::array<DelimiterWords, 4> kDelimiters{{
    {',', "comma", "commas"},
    {'\t', "tab", "tabs"},
    {';', "semicolon", "semicolons"},
    {kBlankDelimiter, "whitespace", "blanks"},
}};

// The spellings of a missing value, in lower case.
constexpr std::array<std::string_view, 9> kMissingMarkers{"",     "na",   "n/a", "#n/a", "nan",
                                                          "null", "none", ".",   "?"};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Where a record's lenient scan ends: quotes open after any candidate separator, so that
// the end is found before the delimiter is known.
struct LenientScan {
    bool complete = false;
    std::size_t commas = 0;
    std::size_t semicolons = 0;
    std::size_t tabs = 0;
    bool spaceInTabField = false;
    std::size_t words = 0;  // blank-separated
};

LenientScan lenientScan(std::string_view text, bool atEnd) {
    LenientScan scan;
    bool quoted = false;
    bool inWord = false;
    bool fieldHasSpace = false;  // a space between words of the current tab field
    bool fieldWord = false;
    char previous = '\0';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    ++i;
                } else {
                    quoted = false;
                }
            }
            previous = c;
            continue;
        }
        if (c == '\n') {
            scan.complete = true;
            break;
        }
        const bool separatorBefore =
            previous == '\0' || previous == ',' || previous == ';' || isBlank(previous);
        if (c == '"' && separatorBefore) {
            quoted = true;
        } else if (c == '#' && (previous == '\0' || isBlank(previous))) {
            const std::size_t newline = text.find('\n', i);
            scan.complete = newline != std::string_view::npos;
            break;
        }
        if (c == ',') {
            ++scan.commas;
        } else if (c == ';') {
            ++scan.semicolons;
        } else if (c == '\t') {
            ++scan.tabs;
            scan.spaceInTabField = scan.spaceInTabField || fieldHasSpace;
            fieldHasSpace = false;
            fieldWord = false;
        }
        const bool wordByte = !isBlank(c) && c != '\r';
        if (wordByte && !inWord) {
            ++scan.words;
            fieldHasSpace = fieldHasSpace || (fieldWord && previous == ' ');
            fieldWord = true;
        }
        inWord = wordByte;
        previous = c;
    }
    scan.spaceInTabField = scan.spaceInTabField || (scan.tabs > 0 && fieldHasSpace);
    scan.complete = scan.complete || atEnd;
    return scan;
}

bool lowerEquals(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

}  // namespace

RecordScan scanRecord(std::string_view text, char delimiter, bool atEnd,
                      std::vector<TextField>& fields) {
    fields.clear();
    RecordScan scan;
    const bool blanks = delimiter == kBlankDelimiter;
    // Padding around a field: spaces, and tabs unless they split the fields.
    const auto padding = [delimiter](char c) {
        return c == ' ' || (c == '\t' && delimiter != '\t');
    };
    const std::size_t n = text.size();
    const auto partial = [&scan] {
        scan.end = RecordEnd::Partial;
        return scan;
    };
    const auto complete = [&](std::size_t length, bool emptyLast) {
        if (emptyLast) {
            fields.push_back({text.substr(std::min(length, n), 0), false});
        }
        scan.length = length;
        scan.newlines += length > 0 && text[length - 1] == '\n' ? 1 : 0;
        return scan;
    };
    const auto broken = [&scan](const char* problem) {
        scan.end = RecordEnd::Broken;
        scan.problem = problem;
        return scan;
    };
    bool afterDelimiter = false;
    std::size_t i = 0;
    while (true) {
        while (i < n && padding(text[i])) {
            ++i;
        }
        if (i == n) {
            return atEnd ? complete(n, afterDelimiter) : partial();
        }
        const char c = text[i];
        if (c == '\n') {
            return complete(i + 1, afterDelimiter);
        }
        if (c == '\r' && (i + 1 == n || text[i + 1] == '\n')) {
            if (i + 1 == n) {
                return atEnd ? complete(n, afterDelimiter) : partial();
            }
            return complete(i + 2, afterDelimiter);
        }
        // A '#' right after a delimiter is a field ("#N/A"); elsewhere it starts a comment.
        if (c == '#' && !afterDelimiter) {
            const std::size_t newline = text.find('\n', i);
            if (newline == std::string_view::npos) {
                return atEnd ? complete(n, false) : partial();
            }
            return complete(newline + 1, false);
        }
        TextField field;
        if (c == '"') {
            std::size_t close = i + 1;
            while (true) {
                close = text.find('"', close);
                if (close == std::string_view::npos) {
                    return atEnd ? broken("a quoted field is not closed") : partial();
                }
                if (close + 1 == n && !atEnd) {
                    return partial();  // a doubled quote may follow
                }
                if (close + 1 < n && text[close + 1] == '"') {
                    close += 2;
                    continue;
                }
                break;
            }
            field = {text.substr(i + 1, close - i - 1), true};
            scan.newlines +=
                static_cast<std::uint64_t>(std::count(field.text.begin(), field.text.end(), '\n'));
            i = close + 1;
            const std::size_t afterQuote = i;
            while (i < n && padding(text[i])) {
                ++i;
            }
            const bool ends = i == n || text[i] == '\n' || text[i] == '\r' || text[i] == '#' ||
                              (!blanks && text[i] == delimiter) || (blanks && i > afterQuote);
            if (!ends) {
                return broken("text follows a closing quote");
            }
        } else {
            const std::size_t start = i;
            while (i < n) {
                const char d = text[i];
                const bool stop = d == '\n' || (blanks ? padding(d) : d == delimiter) ||
                                  (d == '#' && i > start) ||
                                  (d == '\r' && (i + 1 == n || text[i + 1] == '\n'));
                if (stop) {
                    break;
                }
                ++i;
            }
            if (i == n && !atEnd) {
                return partial();
            }
            field = {trimmed(text.substr(start, i - start)), false};
        }
        fields.push_back(field);
        afterDelimiter = false;
        if (!blanks) {
            while (i < n && padding(text[i])) {
                ++i;
            }
            if (i < n && text[i] == delimiter) {
                ++i;
                afterDelimiter = true;
            }
        }
    }
}

std::string_view fieldValue(const TextField& field, std::string& scratch) {
    if (!field.quoted || field.text.find('"') == std::string_view::npos) {
        return field.quoted ? trimmed(field.text) : field.text;
    }
    scratch.clear();
    for (std::size_t i = 0; i < field.text.size(); ++i) {
        scratch += field.text[i];
        if (field.text[i] == '"') {
            ++i;  // the second of a doubled quote
        }
    }
    return trimmed(scratch);
}

bool recordComplete(std::string_view text, bool atEnd) {
    return lenientScan(text, atEnd).complete;
}

std::optional<char> detectDelimiter(std::string_view text, bool atEnd) {
    const LenientScan scan = lenientScan(text, atEnd);
    if (!scan.complete) {
        return std::nullopt;
    }
    if (scan.semicolons > 0) {
        return ';';
    }
    if (scan.commas > 0) {
        return ',';
    }
    if (scan.tabs > 0 && scan.spaceInTabField) {
        return '\t';
    }
    if (scan.words >= 2) {
        return kBlankDelimiter;
    }
    return std::nullopt;
}

std::optional<char> delimiterNamed(std::string_view name) {
    for (const DelimiterWords& words : kDelimiters) {
        if (name == words.name) {
            return words.delimiter;
        }
    }
    if (name.size() != 1) {
        return std::nullopt;
    }
    const auto c = static_cast<unsigned char>(name[0]);
    // Bytes that a number, a quote or a comment could start with cannot split fields.
    if (c == ' ' || c == '\t') {
        return c == ' ' ? kBlankDelimiter : '\t';
    }
    if (c < 0x21 || c > 0x7e || std::isalnum(c) ||
        std::string_view("\"#.+-").find(name[0]) != std::string_view::npos) {
        return std::nullopt;
    }
    return name[0];
}

std::string delimiterText(char delimiter) {
    for (const DelimiterWords& words : kDelimiters) {
        if (words.delimiter == delimiter) {
            return std::string(words.text);
        }
    }
    return std::string("'") + delimiter + "'";
}

std::string delimiterName(char delimiter) {
    for (const DelimiterWords& words : kDelimiters) {
        if (words.delimiter == delimiter) {
            return std::string(words.name);
        }
    }
    return std::string(1, delimiter);
}

bool isMissingMarker(std::string_view value) {
    value = trimmed(value);
    return std::any_of(kMissingMarkers.begin(), kMissingMarkers.end(),
                       [value](std::string_view marker) { return lowerEquals(value, marker); });
}

}  // namespace pellucine
