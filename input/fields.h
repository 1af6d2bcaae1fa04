#pragma once

// The fields of one record of delimited text (comma, tab, semicolon or blank separated),
// read as CSV reads them: a field in double quotes may hold the delimiter, line breaks and
// doubled quotes; a '#' outside quotes starts a comment. Plain functions on views, no state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellucine {

// The delimiter that stands for runs of spaces and tabs.
inline constexpr char kBlankDelimiter = ' ';

// One field as it stands in the record: its text without the quotes around it (doubled
// quotes still doubled) and without the blanks around it.
struct TextField {
    std::string_view text;
    bool quoted = false;
};

// How a record's scan ended.
enum class RecordEnd {
    Complete,  // a newline outside quotes, or the end of the text with atEnd
    Partial,   // the text ends before the record does and more may come
    Broken,    // a quote left open at the end, or text after a closing quote
};

struct RecordScan {
    RecordEnd end = RecordEnd::Complete;
    std::size_t length = 0;      // the bytes taken, its newline included
    std::uint64_t newlines = 0;  // in length, those inside quotes too
    std::string problem;         // for Broken: what is wrong, without the place
};

// Splits the record at the front of text by delimiter (kBlankDelimiter for blank runs) into
// fields, which view text. atEnd says no more text follows. A trailing CR is dropped; a
// record of blanks and comments has no fields.
RecordScan scanRecord(std::string_view text, char delimiter, bool atEnd,
                      std::vector<TextField>& fields);

// The field's text with doubled quotes made single; scratch holds it where it must change.
std::string_view fieldValue(const TextField& field, std::string& scratch);

// The delimiter the record at the front of text shows: ';' where it has semicolons, ',' for
// commas, '\t' for tabs between fields that hold spaces, else kBlankDelimiter; none when it
// has no separator at all (one word, or blank) or the text ends before the record does and
// atEnd is false.
std::optional<char> detectDelimiter(std::string_view text, bool atEnd);

// Whether the record at the front of text is complete in it (its newline, or atEnd).
bool recordComplete(std::string_view text, bool atEnd);

// The delimiter a name gives: "comma", "tab", "semicolon", "whitespace" (kBlankDelimiter) or
// one printable character other than a quote or '#'; none for others.
std::optional<char> delimiterNamed(std::string_view name);

// The delimiter as messages say it: "commas", "tabs", "semicolons", "blanks", "'|'".
std::string delimiterText(char delimiter);

// The delimiter's name in JSON: "comma", "tab", "semicolon", "whitespace", or the character.
std::string delimiterName(char delimiter);

// Whether a field's value (blanks trimmed) marks a missing value: empty, NA, N/A, #N/A, NaN,
// NULL, None, "." or "?" (any case).
bool isMissingMarker(std::string_view value);

}  // namespace pellucine
