// The text value reader and its field scanner on arbitrary files. The reader gives the same
// values, findings and error whatever the size of the blocks asked for (values and findings
// where the reading ends without an error), so the seams of its buffer lose nothing; it never
// returns NaN where missing values are skipped; its messages and notes hold no raw control byte.
// Each record's fields, written again as quoted CSV, scan back to the same values.
//
// Input: the first byte picks the layout, the rest is the file.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/scratchfolder.h"
#include "input/fields.h"
#include "input/valuereader.h"

using namespace pellucine;

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "%s for \"", what);
    for (const char c : text) {
        std::fprintf(stderr, "\\x%02x", static_cast<unsigned char>(c));
    }
    std::fprintf(stderr, "\"\n");
    std::abort();
}

bool plain(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            return false;
        }
    }
    return true;
}

struct Reading {
    std::vector<double> values;
    std::string error;
    std::vector<std::string> notes;
    std::vector<std::string> names;
};

Reading readAll(const std::string& path, const TextLayout& layout, std::size_t block) {
    Reading reading;
    ValueReader reader;
    if (!reader.open(path, InputFormat::Text, layout, reading.error)) {
        fail("open refused", reading.error);
    }
    std::vector<double> buffer(block);
    while (true) {
        const std::optional<std::size_t> got = reader.read(buffer, reading.error);
        if (!got || *got == 0) {
            break;
        }
        reading.values.insert(reading.values.end(), buffer.begin(), buffer.begin() + *got);
    }
    reading.notes = textNotes(reader.findings());
    reading.names = reader.findings().names;
    return reading;
}

bool sameValues(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) {
            return false;
        }
    }
    return true;
}

// Every record of text: its fields written again, each quoted, scan to the same values.
void checkRecords(std::string_view text, char delimiter) {
    std::vector<TextField> fields;
    std::vector<TextField> again;
    std::string scratch;
    while (!text.empty()) {
        const RecordScan scan = scanRecord(text, delimiter, true, fields);
        if (scan.end == RecordEnd::Partial) {
            fail("partial at the end", text);
        }
        if (scan.end == RecordEnd::Broken) {
            return;
        }
        if (scan.length == 0 || scan.length > text.size()) {
            fail("record length", text);
        }
        std::string written;
        std::vector<std::string> values;
        for (const TextField& field : fields) {
            if (field.text.data() < text.data() ||
                field.text.data() + field.text.size() > text.data() + scan.length) {
                fail("field outside its record", text);
            }
            values.emplace_back(fieldValue(field, scratch));
            written +=
                written.empty() && values.size() == 1 ? "\"" : std::string(1, delimiter) + "\"";
            for (const char c : values.back()) {
                written += c == '"' ? "\"\"" : std::string(1, c);
            }
            written += '"';
        }
        written += '\n';
        const RecordScan second = scanRecord(written, delimiter, true, again);
        if (second.end != RecordEnd::Complete || second.length != written.size() ||
            again.size() != values.size()) {
            fail("quoted record does not scan back", written);
        }
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (fieldValue(again[i], scratch) != values[i]) {
                fail("quoted field changed", written);
            }
        }
        text.remove_prefix(scan.length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    enterScratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    constexpr std::optional<char> kDelimiters[] = {std::nullopt,    ',', '\t', ';',
                                                   kBlankDelimiter, '|'};
    const std::uint8_t pick = data[0];
    TextLayout layout;
    layout.column = pick & 3;
    layout.header = static_cast<HeaderLine>((pick >> 2) % 3);
    layout.delimiter = kDelimiters[(pick >> 4) % std::size(kDelimiters)];
    layout.missing = (pick & 0x80) != 0 ? MissingValues::Refuse : MissingValues::Skip;
    if (layout.column == 3 && layout.header != HeaderLine::Absent) {
        layout.columnName = "b";
    }
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string path = "values.txt";
    std::ofstream(path, std::ios::binary) << text;

    const Reading whole = readAll(path, layout, 4096);
    const Reading small = readAll(path, layout, 1);
    // A failed read gives none of its block, so the values compare only where none failed.
    const bool valuesDiffer = whole.error.empty() && !sameValues(whole.values, small.values);
    if (valuesDiffer || whole.error != small.error ||
        (whole.error.empty() && (whole.notes != small.notes || whole.names != small.names))) {
        fail("block size changes the reading", text);
    }
    if (!plain(whole.error)) {
        fail("control byte in the error", whole.error);
    }
    for (const std::string& note : whole.notes) {
        if (!plain(note)) {
            fail("control byte in a note", note);
        }
    }
    for (const double value : whole.values) {
        if (std::isnan(value)) {
            fail("NaN value read", text);
        }
    }
    for (const std::optional<char> delimiter : kDelimiters) {
        checkRecords(text, delimiter.value_or(','));
    }
    return 0;
}
