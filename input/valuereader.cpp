#include "input/valuereader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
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

bool isBlank(char c) {
    return c == ' ' || c == '\t';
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
    if (column < 0 || (format != InputFormat::Text && column > 1)) {
        error = "a column is chosen only in text input, from 1";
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
    column_ = column;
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

bool ValueReader::parseLine(std::string_view line, double& value, bool& blank, std::string& error) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) {
        line = line.substr(0, hash);
    }
    // Fields are split by a comma or by blanks; a comma with blanks around it is one split.
    std::size_t at = 0;
    while (at < line.size() && isBlank(line[at])) {
        ++at;
    }
    blank = at == line.size();
    if (blank) {
        return true;
    }
    std::string_view field;
    int index = 0;
    const int wanted = std::max(column_, 1);
    while (true) {
        const std::size_t start = at;
        while (at < line.size() && !isBlank(line[at]) && line[at] != ',') {
            ++at;
        }
        field = line.substr(start, at - start);
        if (++index == wanted && column_ != 0) {
            break;
        }
        while (at < line.size() && isBlank(line[at])) {
            ++at;
        }
        if (at >= line.size()) {
            break;
        }
        if (line[at] == ',') {
            ++at;
            while (at < line.size() && isBlank(line[at])) {
                ++at;
            }
        }
    }
    const std::string where = label_ + " line " + std::to_string(line_);
    if (column_ == 0 && index > 1) {
        error = where + " has " + std::to_string(index) +
                " fields where one number was expected; --column picks one";
        return false;
    }
    if (index < wanted) {
        error = where + " has " + std::to_string(index) + (index == 1 ? " field" : " fields") +
                ", not column " + std::to_string(column_);
        return false;
    }
    std::string_view digits = field;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    const char* last = digits.data() + digits.size();
    const auto [end, code] = std::from_chars(digits.data(), last, value);
    if (digits.empty() || (field.front() == '+' && digits.front() == '-') || end != last) {
        error = where + ": '" + shownField(field) + "' is not a number";
        return false;
    }
    if (code == std::errc::result_out_of_range) {
        error = where + ": '" + shownField(field) + "' lies beyond a double";
        return false;
    }
    if (code != std::errc()) {
        error = where + ": '" + shownField(field) + "' is not a number";
        return false;
    }
    return true;
}

std::optional<std::size_t> ValueReader::readText(std::span<double> out, std::string& error) {
    std::size_t count = 0;
    while (count < out.size()) {
        const char* first = buffer_.data() + begin_;
        const char* newline = static_cast<const char*>(std::memchr(first, '\n', end_ - begin_));
        if (!newline && !ended_) {
            if (end_ - begin_ >= kLongestLine) {
                error = label_ + " line " + std::to_string(line_ + 1) + " is longer than " +
                        std::to_string(kLongestLine) + " bytes";
                return std::nullopt;
            }
            if (!fill(error)) {
                return std::nullopt;
            }
            continue;
        }
        if (!newline && begin_ == end_) {
            break;
        }
        const std::size_t length =
            newline ? static_cast<std::size_t>(newline - first) : end_ - begin_;
        ++line_;
        bool blank = false;
        if (!parseLine(std::string_view(first, length), out[count], blank, error)) {
            return std::nullopt;
        }
        begin_ += newline ? length + 1 : length;
        if (!blank) {
            place(out[count]);
            ++count;
        }
    }
    return count;
}

void ValueReader::place(double value) {
    ++values_;
    if (std::isnan(value)) {
        return;
    }
    const std::uint64_t where = format_ == InputFormat::Text ? line_ : values_;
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
        place(out[count++]);
        begin_ += width;
    }
    return count;
}

}  // namespace pellucine
