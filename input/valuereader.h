#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/fields.h"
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

// Whether the first record of a text input names its columns: found out from its fields
// (names over lines of numbers), or told.
enum class HeaderLine { Detect, Present, Absent };

// What a missing value does (a field that isMissingMarker, or a number that reads as NaN):
// skipped and counted, or an error.
enum class MissingValues { Skip, Refuse };

// How the records of a text input are read.
struct TextLayout {
    int column = 0;          // the field, from 1; 0: a record holds one field only
    std::string columnName;  // the field by the header's name; it implies a header
    HeaderLine header = HeaderLine::Detect;
    std::optional<char> delimiter;  // none: as the first record with two fields shows
    MissingValues missing = MissingValues::Skip;
};

// What the reading of a text input found out about its layout.
struct TextFindings {
    std::vector<std::string> names;  // the header's, printable; none without a header
    std::uint64_t headerLine = 0;    // where the names stood
    bool headerDetected = false;     // taken for names without being told
    std::optional<char> delimiter;   // as used; none while no record had two fields
    bool delimiterDetected = false;
    std::uint64_t delimiterLine = 0;  // the record that showed it
    int column = 0;                   // the field read, from 1; 0: one a record
    std::uint64_t missing = 0;
    // Their spellings as first written ("empty" for none) with their counts, the first few.
    std::vector<std::pair<std::string, std::uint64_t>> missingSpellings;
};

// The findings worded for a reader: the header taken for names, the delimiter found, the
// missing values skipped; those that say nothing new are left out.
std::vector<std::string> textNotes(const TextFindings& findings);

// One value of the input and where it came: its line for text, its position from 1 for the
// raw formats; where 0 while there is none.
struct PlacedValue {
    double value = 0;
    std::uint64_t where = 0;
};

// Reads the values of a file or of standard input in blocks, strictly: a field that is not a
// number, a missing column or a value cut short ends the reading with a message that names
// the file (and, for text, the line and column). Text is read as records of fields
// (input/fields.h): blank lines and '#' comments are skipped, LF or CRLF, a first line of
// names and missing values as the TextLayout says.
class ValueReader {
  public:
    ValueReader() = default;
    ~ValueReader();
    ValueReader(const ValueReader&) = delete;
    ValueReader& operator=(const ValueReader&) = delete;

    // Opens name ("-" for standard input); layout says how text is read (a column of 0 asks
    // for records of one field only, so that "2,5" is refused rather than read as 2). The
    // raw formats take column 0 or 1 and no name. False with the reason in error.
    bool open(const std::string& name, InputFormat format, const TextLayout& layout,
              std::string& error);
    // open with the default layout but for the column.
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
    // What the text read so far showed of its layout.
    const TextFindings& findings() const { return findings_; }

  private:
    bool fill(std::string& error);
    bool awaitInput(std::string& error);
    // The record in fields_ as header or value; true with counted when it gave a value.
    bool takeRecord(std::uint64_t line, double& value, bool& counted, std::string& error);
    bool takeNames(std::uint64_t line, std::string& error);
    bool resolveColumn(std::string& error);
    std::string whereText(std::uint64_t line, int column) const;
    std::optional<std::size_t> readText(std::span<double> out, std::string& error);
    std::optional<std::size_t> readRaw(std::span<double> out, std::string& error);
    void placeAt(double value, std::uint64_t where);

    int fd_ = -1;
    bool owned_ = false;
    int wake_ = -1;
    bool interrupted_ = false;
    InputFormat format_ = InputFormat::Text;
    TextLayout layout_;
    TextFindings findings_;
    std::vector<TextField> fields_;
    std::string scratch_;
    bool firstRecord_ = true;
    // A first record of names, kept until the next shows numbers below them.
    std::optional<std::vector<std::string>> pendingNames_;
    std::uint64_t pendingLine_ = 0;
    std::string pendingError_;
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
