#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/streamformat.h"

namespace pellucine {

// How the values of an input file are written: the stream formats, Text also as several
// columns split by commas and blanks; U64 reads as unitOfWord64 says.
using InputFormat = StreamFormat;

// x / 2^64 rounded toward zero, so that every word, 2^64 - 1 too, lies in [0, 1).
double unitOfWord64(std::uint64_t word);

// The largest text column a command lets --column choose.
inline constexpr int kMostInputColumn = 1000000;

// The format of a name ("text", "double", "f32", "u32", "u64"); none for others.
std::optional<InputFormat> inputFormatNamed(std::string_view name);

// The names of the formats, for help texts and messages: "text|double|f32|u32|u64".
std::string_view inputFormatNames();

// One value of the input and where it came: its line for text, its position from 1 for the
// raw formats; where 0 while there is none.
struct PlacedValue {
    double value = 0;
    std::uint64_t where = 0;
};

// Reads the values of a file or of standard input in blocks, strictly: a line that is not a
// number, a missing column or a value cut short ends the reading with a message that names
// the file (and, for text, the line). Blank lines and '#' comments are skipped, LF or CRLF.
class ValueReader {
  public:
    ValueReader() = default;
    ~ValueReader();
    ValueReader(const ValueReader&) = delete;
    ValueReader& operator=(const ValueReader&) = delete;

    // Opens name ("-" for standard input); column (from 1) picks a text field, and 0 asks
    // for lines of one field only, so that "2,5" is refused rather than read as 2. The raw
    // formats take column 0 or 1. False with the reason in error.
    bool open(const std::string& name, InputFormat format, int column, std::string& error);

    // A descriptor (-1 for none) that ends a wait for input once it turns readable: read
    // then gives none, and interrupted() says why.
    void wakeOn(int descriptor) { wake_ = descriptor; }

    // Fills the front of out with the next values: their number, 0 at the end of the input,
    // none on an error (then error says why).
    std::optional<std::size_t> read(std::span<double> out, std::string& error);

    // Whether the last read ended because the wakeOn descriptor turned readable.
    bool interrupted() const { return interrupted_; }

    // The size in bytes of a regular file, for progress and memory checks; none for pipes.
    std::optional<std::uint64_t> size() const { return size_; }
    // The bytes taken from the input so far.
    std::uint64_t consumed() const { return consumed_; }
    // The file as messages name it ("standard input" for "-").
    const std::string& label() const { return label_; }
    // The least and the greatest value read so far (NaN aside), each where it first came.
    const PlacedValue& least() const { return least_; }
    const PlacedValue& greatest() const { return greatest_; }
    // Whether PlacedValue::where counts lines rather than values.
    bool placesByLine() const { return format_ == InputFormat::Text; }

  private:
    bool fill(std::string& error);
    bool awaitInput(std::string& error);
    bool parseLine(std::string_view line, double& value, bool& blank, std::string& error);
    std::optional<std::size_t> readText(std::span<double> out, std::string& error);
    std::optional<std::size_t> readRaw(std::span<double> out, std::string& error);
    void place(double value);

    int fd_ = -1;
    bool owned_ = false;
    int wake_ = -1;
    bool interrupted_ = false;
    InputFormat format_ = InputFormat::Text;
    int column_ = 1;
    std::string label_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
    std::uint64_t line_ = 0;
    std::uint64_t consumed_ = 0;
    std::uint64_t values_ = 0;
    PlacedValue least_;
    PlacedValue greatest_;
    std::optional<std::uint64_t> size_;
};

}  // namespace pellucine
