#include "input/valuereader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellucine {

namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
// A longer text line is refused rather than grown without bound.
constexpr std::size_t kLongestLine = kBufferBytes;

struct FormatName {
    std::string_view name;
    InputFormat format;
    std::size_t width;  // bytes of one raw value; 0 for text
};

constexpr std::array<FormatName, 5> kFormats{{
    {"text", InputFormat::Text, 0},
    {"double", InputFormat::Double, 8},
    {"f32", InputFormat::F32, 4},
    {"u32", InputFormat::U32, 4},
    {"u64", InputFormat::U64, 8},
}};

std::size_t widthOf(InputFormat format) {
    for (const FormatName& entry : kFormats) {
        if (entry.format == format) {
            return entry.width;
        }
    }
    return 0;
}

// A field as a message shows it: printable ASCII kept, other bytes escaped, long ones cut
// (a file's name is never cut: a path's end is what tells it).
std::string shownField(std::string_view text, std::size_t kLongestShown = 40) {
    std::string shown;
    for (std::size_t i = 0; i < text.size() && i < kLongestShown; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7f) {
            shown += static_cast<char>(byte);
        } else {
            constexpr const char* kHex = "0123456789abcdef";
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 15];
        }
    }
    if (text.size() > kLongestShown) {
        shown.append("...");
    }
    return shown;
}

// The little-endian value at bytes, as a double.
double rawValue(const unsigned char* bytes, InputFormat format) {
    std::uint64_t word = 0;
    const std::size_t width = widthOf(format);
    for (std::size_t i = 0; i < width; ++i) {
        word |= std::uint64_t{bytes[i]} << (8 * i);
    }
    switch (format) {
        case InputFormat::Double:
            return std::bit_cast<double>(word);
        case InputFormat::F32:
            return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(word)));
        case InputFormat::U32:
            return static_cast<double>(word) * 0x1p-32;
        case InputFormat::U64:
            return unitOfWord64(word);
        case InputFormat::Text:
            break;
    }
    return 0;
}

}  // namespace

double unitOfWord64(std::uint64_t word) {
    // The conversion would round the top words up to 2^64; cut to 53 bits first, it is exact.
    const auto width = static_cast<int>(std::bit_width(word));
    const int dropped = std::max(0, width - 53);
    return static_cast<double>(word >> dropped << dropped) * 0x1p-64;
}

std::optional<InputFormat> inputFormatNamed(std::string_view name) {
    for (const FormatName& entry : kFormats) {
        if (entry.name == name) {
            return entry.format;
        }
    }
    return std::nullopt;
}

std::string_view inputFormatNames() {
    return "text|double|f32|u32|u64";
}

ValueReader::~ValueReader() {
    if (owned_ && fd_ >= 0) {
        ::close(fd_);
    }
}

bool ValueReader::open(const std::string& name, InputFormat format, int column,
                       std::string& error) {
    TextLayout layout;
    layout.column = column;
    return open(name, format, layout, error);
}

bool ValueReader::open(const std::string& name, InputFormat format, const TextLayout& layout,
                       std::string& error) {
    const int column = layout.column;
    if (column < 0 || (format != InputFormat::Text && (column > 1 || !layout.columnName.empty()))) {
        error = "a column is chosen only in text input, from 1";
        return false;
    }
    if (!layout.columnName.empty() && layout.header == HeaderLine::Absent) {
        error = "a column is chosen by name only from a header line";
        return false;
    }
    if (name == "-") {
        label_ = "standard input";
    } else {
        label_.assign(1, '\'').append(shownField(name, name.size())).append(1, '\'');
    }
    if (name == "-") {
        fd_ = STDIN_FILENO;
        owned_ = false;
    } else {
        fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            error = "cannot open " + label_ + ": " + std::strerror(errno);
            return false;
        }
        owned_ = true;
    }
    struct stat status {};
    if (::fstat(fd_, &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            error = label_ + " is a folder";
            return false;
        }
        if (S_ISREG(status.st_mode)) {
            size_ = static_cast<std::uint64_t>(status.st_size);
        }
    }
    format_ = format;
    layout_ = layout;
    findings_ = {};
    findings_.delimiter = layout.delimiter;
    findings_.column = layout.columnName.empty() ? column : 0;
    buffer_.assign(kBufferBytes, 0);
    return true;
}

// A blocking read does not end for a signal whose handler resumes it, so the wait is a
// poll that the wake descriptor ends as well; false once it did.
bool ValueReader::awaitInput(std::string& error) {
    if (wake_ < 0) {
        return true;
    }
    for (;;) {
        pollfd watched[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        const int ready = ::poll(watched, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return true;  // a plain read still works, only without the wake
        }
        if (watched[1].revents != 0) {
            interrupted_ = true;
            error = "reading " + label_ + " was interrupted";
            return false;
        }
        if (watched[0].revents != 0) {
            return true;
        }
    }
}

bool ValueReader::fill(std::string& error) {
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    while (end_ < buffer_.size()) {
        if (!awaitInput(error)) {
            return false;
        }
        const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = "cannot read " + label_ + ": " + std::strerror(errno);
            return false;
        }
        if (got == 0) {
            ended_ = true;
            return true;
        }
        end_ += static_cast<std::size_t>(got);
        consumed_ += static_cast<std::uint64_t>(got);
        // One read's worth is enough to go on with; a pipe gives what it has.
        return true;
    }
    return true;
}

std::optional<std::size_t> ValueReader::read(std::span<double> out, std::string& error) {
    if (fd_ < 0) {
        error = "no input is open";
        return std::nullopt;
    }
    return format_ == InputFormat::Text ? readText(out, error) : readRaw(out, error);
}

namespace {

enum class FieldKind { Number, Missing, Refused };

// "'text'" for a message, appended rather than summed from a literal: GCC 12 warns of
// overlapping copies there (its bug 105329).
std::string quoted(std::string_view text) {
    std::string out(1, '\'');
    out.append(shownField(text)).append(1, '\'');
    return out;
}

// What a field's value is: a number (in number), a missing value, or neither (why in reason).
FieldKind readField(std::string_view field, double& number, std::string& reason) {
    if (isMissingMarker(field)) {
        return FieldKind::Missing;
    }
    std::string_view digits = field;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    const char* last = digits.data() + digits.size();
    const auto [end, code] = std::from_chars(digits.data(), last, number);
    if (digits.empty() || (field.front() == '+' && digits.front() == '-') || end != last ||
        (code != std::errc() && code != std::errc::result_out_of_range)) {
        reason = quoted(field) + " is not a number";
        return FieldKind::Refused;
    }
    if (code == std::errc::result_out_of_range) {
        reason = quoted(field) + " lies beyond a double";
        return FieldKind::Refused;
    }
    return std::isnan(number) ? FieldKind::Missing : FieldKind::Number;
}

// "a, b and 3 more", for messages that list the names.
std::string listedNames(const std::vector<std::string>& names) {
    constexpr std::size_t kMostListed = 12;
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kMostListed; ++i) {
        text += (i == 0 ? "" : ", ") + (names[i].empty() ? std::string("(no name)") : names[i]);
    }
    if (names.size() > kMostListed) {
        text += " and " + std::to_string(names.size() - kMostListed) + " more";
    }
    return text;
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

constexpr std::size_t kMostSpellings = 6;

}  // namespace

std::vector<std::string> textNotes(const TextFindings& found) {
    std::vector<std::string> notes;
    if (found.headerDetected) {
        notes.push_back("line " + std::to_string(found.headerLine) +
                        " read as the column names, not values: " + listedNames(found.names));
    }
    if (found.delimiterDetected && found.delimiter) {
        notes.push_back("fields split by " + delimiterText(*found.delimiter) + ", as line " +
                        std::to_string(found.delimiterLine) + " shows");
    }
    if (found.missing > 0) {
        std::string spellings;
        std::uint64_t told = 0;
        for (std::size_t i = 0; i < found.missingSpellings.size(); ++i) {
            const bool last = i + 1 == found.missingSpellings.size();
            spellings += (i == 0 ? "" : last ? " or " : ", ") + found.missingSpellings[i].first;
            told += found.missingSpellings[i].second;
        }
        if (told < found.missing) {
            spellings += " and others";
        }
        notes.push_back("skipped " + std::to_string(found.missing) +
                        (found.missing == 1 ? " missing value (" : " missing values (") +
                        spellings + ")");
    }
    return notes;
}

std::string ValueReader::whereText(std::uint64_t line, int column) const {
    std::string where = label_ + " line " + std::to_string(line);
    if (column > 0 && fields_.size() > 1) {
        where += ", column " + std::to_string(column);
        const auto index = static_cast<std::size_t>(column - 1);
        if (index < findings_.names.size() && !findings_.names[index].empty()) {
            where += " (" + findings_.names[index] + ")";
        }
    }
    return where;
}

bool ValueReader::takeNames(std::uint64_t line, std::string& error) {
    findings_.names.clear();
    for (const TextField& field : fields_) {
        findings_.names.push_back(shownField(fieldValue(field, scratch_)));
    }
    findings_.headerLine = line;
    return resolveColumn(error);
}

bool ValueReader::resolveColumn(std::string& error) {
    const std::string& wanted = layout_.columnName;
    if (wanted.empty()) {
        return true;
    }
    const std::vector<std::string>& names = findings_.names;
    std::vector<int> exact;
    std::vector<int> loose;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == shownField(wanted)) {
            exact.push_back(static_cast<int>(i) + 1);
        } else if (sameNameIgnoringCase(names[i], shownField(wanted))) {
            loose.push_back(static_cast<int>(i) + 1);
        }
    }
    const std::vector<int>& found = exact.empty() ? loose : exact;
    if (found.size() == 1) {
        findings_.column = found[0];
        return true;
    }
    const std::string name = quoted(wanted);
    if (found.empty()) {
        error = label_ + " has no column named " + name + "; its columns (line " +
                std::to_string(findings_.headerLine) + "): " + listedNames(names);
    } else {
        error = label_ + " has " + std::to_string(found.size()) + " columns named " + name + " (" +
                std::to_string(found[0]) + " and " + std::to_string(found[1]) +
                (found.size() > 2 ? " and more" : "") + "); a number chooses one of them";
    }
    return false;
}

bool ValueReader::takeRecord(std::uint64_t line, double& value, bool& counted, std::string& error) {
    counted = false;
    const int column = findings_.column;
    // The field that tells names from values: the one read, or the first.
    const auto decisive = [this, column]() -> std::optional<std::string_view> {
        const auto index = static_cast<std::size_t>(std::max(column, 1) - 1);
        if (index >= fields_.size()) {
            return std::nullopt;
        }
        return fieldValue(fields_[index], scratch_);
    };
    std::string reason;
    if (firstRecord_) {
        firstRecord_ = false;
        if (layout_.header == HeaderLine::Present || !layout_.columnName.empty()) {
            return takeNames(line, error);
        }
        double ignored = 0;
        const std::optional<std::string_view> field = decisive();
        // A name does not start as a number does, unless it has a blank or '_' ("2019_sales"),
        // so "1.5.2" or "0x10" over numbers stays a fault.
        const auto nameLike = [](std::string_view text) {
            return std::string_view("0123456789+-.").find(text.front()) == std::string_view::npos ||
                   text.find_first_of(" _") != std::string_view::npos;
        };
        if (layout_.header == HeaderLine::Detect && field &&
            readField(*field, ignored, reason) == FieldKind::Refused && nameLike(*field)) {
            pendingError_ = whereText(line, column) + ": " + reason;
            pendingLine_ = line;
            pendingNames_.emplace();
            for (const TextField& f : fields_) {
                pendingNames_->push_back(shownField(fieldValue(f, scratch_)));
            }
            return true;
        }
    } else if (pendingNames_) {
        double ignored = 0;
        const std::optional<std::string_view> field = decisive();
        if (field && readField(*field, ignored, reason) == FieldKind::Refused) {
            // Not a line of names over values: the first line is the fault.
            error = pendingError_;
            return false;
        }
        findings_.names = std::move(*pendingNames_);
        findings_.headerLine = pendingLine_;
        findings_.headerDetected = true;
        pendingNames_.reset();
    }
    if (column == 0 && fields_.size() > 1) {
        error = whereText(line, 0) + " has " + std::to_string(fields_.size()) +
                " fields where one number was expected; --column picks one";
        if (!findings_.names.empty()) {
            error += ": " + listedNames(findings_.names);
        }
        return false;
    }
    const auto wanted = static_cast<std::size_t>(std::max(column, 1));
    if (fields_.size() < wanted) {
        error = whereText(line, 0) + " has " + std::to_string(fields_.size()) +
                (fields_.size() == 1 ? " field" : " fields") + ", not column " +
                std::to_string(column);
        return false;
    }
    const std::string_view field = fieldValue(fields_[wanted - 1], scratch_);
    switch (readField(field, value, reason)) {
        case FieldKind::Number:
            counted = true;
            return true;
        case FieldKind::Refused:
            error = whereText(line, column) + ": " + reason;
            return false;
        case FieldKind::Missing:
            break;
    }
    const std::string spelling =
        isMissingMarker(field) && field.empty() ? std::string("empty") : shownField(field);
    if (layout_.missing == MissingValues::Refuse) {
        error = whereText(line, column) + ": a missing value (" + spelling +
                ") where a number was expected";
        return false;
    }
    ++findings_.missing;
    auto& spellings = findings_.missingSpellings;
    const auto seen = std::find_if(spellings.begin(), spellings.end(),
                                   [&spelling](const auto& s) { return s.first == spelling; });
    if (seen != spellings.end()) {
        ++seen->second;
    } else if (spellings.size() < kMostSpellings) {
        spellings.emplace_back(spelling, 1);
    }
    return true;
}

std::optional<std::size_t> ValueReader::readText(std::span<double> out, std::string& error) {
    std::size_t count = 0;
    while (count < out.size()) {
        const std::string_view rest(buffer_.data() + begin_, end_ - begin_);
        if (rest.empty() && ended_) {
            break;
        }
        const auto more = [&]() {
            if (end_ - begin_ >= kLongestLine) {
                error = label_ + " line " + std::to_string(line_ + 1) + " is longer than " +
                        std::to_string(kLongestLine) + " bytes";
                return false;
            }
            return fill(error);
        };
        std::optional<char> shown;
        if (!findings_.delimiter) {
            if (!recordComplete(rest, ended_)) {
                if (!more()) {
                    return std::nullopt;
                }
                continue;
            }
            shown = detectDelimiter(rest, ended_);
        }
        const char delimiter = findings_.delimiter.value_or(shown.value_or(kBlankDelimiter));
        const RecordScan scan = scanRecord(rest, delimiter, ended_, fields_);
        if (scan.end == RecordEnd::Partial) {
            if (!more()) {
                return std::nullopt;
            }
            continue;
        }
        const std::uint64_t line = line_ + 1;
        if (scan.end == RecordEnd::Broken) {
            error = label_ + " line " + std::to_string(line) + ": " + scan.problem;
            return std::nullopt;
        }
        line_ += scan.newlines;
        begin_ += scan.length;
        if (fields_.empty()) {
            continue;
        }
        if (shown) {
            findings_.delimiter = shown;
            findings_.delimiterDetected = true;
            findings_.delimiterLine = line;
        }
        bool counted = false;
        if (!takeRecord(line, out[count], counted, error)) {
            return std::nullopt;
        }
        if (counted) {
            placeAt(out[count], line);
            ++count;
        }
    }
    if (count == 0 && pendingNames_) {
        // A first line of names with nothing after it.
        findings_.names = std::move(*pendingNames_);
        findings_.headerLine = pendingLine_;
        findings_.headerDetected = true;
        pendingNames_.reset();
    }
    return count;
}

void ValueReader::placeAt(double value, std::uint64_t where) {
    ++values_;
    if (std::isnan(value)) {
        return;
    }
    if (least_.where == 0 || value < least_.value) {
        least_ = {value, where};
    }
    if (greatest_.where == 0 || value > greatest_.value) {
        greatest_ = {value, where};
    }
}

std::optional<std::size_t> ValueReader::readRaw(std::span<double> out, std::string& error) {
    const std::size_t width = widthOf(format_);
    std::size_t count = 0;
    while (count < out.size()) {
        if (end_ - begin_ < width) {
            if (ended_) {
                if (end_ > begin_) {
                    error = label_ + " ends inside a value: " + std::to_string(end_ - begin_) +
                            " bytes left over after " +
                            std::to_string((consumed_ - (end_ - begin_)) / width) + " values";
                    return std::nullopt;
                }
                break;
            }
            if (!fill(error)) {
                return std::nullopt;
            }
            continue;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.data() + begin_);
        out[count] = rawValue(bytes, format_);
        placeAt(out[count], values_ + 1);
        ++count;
        begin_ += width;
    }
    return count;
}

}  // namespace pellucine
