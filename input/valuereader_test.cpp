#include "input/valuereader.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace pellucine;

namespace {

namespace fs = std::filesystem;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A scratch folder of the test's own, removed afterwards.
class ValueReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("valuereader-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string file(const std::string& name, const std::string& bytes) {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    fs::path folder;
};

// Every value of path, read in blocks of block values; error holds the reason on failure.
std::optional<std::vector<double>> readAll(const std::string& path, InputFormat format, int column,
                                           std::string& error, std::size_t block = 1000) {
    ValueReader reader;
    if (!reader.open(path, format, column, error)) {
        return std::nullopt;
    }
    std::vector<double> values;
    std::vector<double> buffer(block);
    while (true) {
        const std::optional<std::size_t> got = reader.read(buffer, error);
        if (!got) {
            return std::nullopt;
        }
        if (*got == 0) {
            return values;
        }
        values.insert(values.end(), buffer.begin(), buffer.begin() + *got);
    }
}

template <class T>
std::string bytesOf(const std::vector<T>& values) {
    std::string bytes(values.size() * sizeof(T), '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

TEST_F(ValueReaderTest, TextValuesAndColumns) {
    const struct {
        const char* text;
        int column;
        std::vector<double> values;
    } cases[] = {
        {"1\n2.5\n", 1, {1, 2.5}},
        // Comments, blank lines, CRLF, a sign and no final newline.
        {"# header\n\n   \n3\r\n-4e2 # note\n  +5", 1, {3, -400, 5}},
        // The tool's own "x,<tab>y" lines, and blank-separated columns.
        {"0.5,\t1.5\n2,\t3\r\n", 2, {1.5, 3}},
        {"1 2 3\n4\t5\t6\n", 3, {3, 6}},
        {"7,8\n", 1, {7}},
        {"7 \t\n-1e-3\n", 0, {7, -0.001}},
        {"", 1, {}},
        {"inf\n-inf\n", 1, {kInfinity, -kInfinity}},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto values = readAll(file("t.txt", c.text), InputFormat::Text, c.column, error);
        ASSERT_TRUE(values) << c.text << ": " << error;
        EXPECT_EQ(c.values, *values) << c.text;
    }
}

TEST_F(ValueReaderTest, TextRefusalsNameTheFileAndLine) {
    const struct {
        const char* text;
        int column;
        const char* error;
    } cases[] = {
        {"1\nabc\n", 1, "t.txt' line 2: 'abc' is not a number"},
        {"1\n\n# c\n1.5.2\n", 1, "line 4: '1.5.2' is not a number"},
        {"0x10\n", 1, "line 1: '0x10' is not a number"},
        {"+-1\n", 1, "line 1: '+-1' is not a number"},
        {"1e400\n", 1, "line 1: '1e400' lies beyond a double"},
        {"1,2\n3\n", 2, "line 2 has 1 field, not column 2"},
        {"1,2,3\n1,2,x\n", 3, "line 2, column 3: 'x' is not a number"},
        {"1\x01\n", 1, "line 1: '1\\x01' is not a number"},
        // Without a column, a decimal comma is not taken for two fields.
        {"1\n2,5\n", 0, "line 2 has 2 fields where one number was expected"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(readAll(file("t.txt", c.text), InputFormat::Text, c.column, error)) << c.text;
        EXPECT_NE(std::string::npos, error.find(c.error)) << c.text << ": " << error;
    }
}

std::string fixture(const char* name) {
    return std::string(PELLUCINE_INPUT_TESTDATA) + "/" + name;
}

// Every value of path as layout reads it, with what the reader found; none with error.
std::optional<std::vector<double>> readLaid(const std::string& path, const TextLayout& layout,
                                            std::string& error, TextFindings* found = nullptr) {
    ValueReader reader;
    if (!reader.open(path, InputFormat::Text, layout, error)) {
        return std::nullopt;
    }
    std::vector<double> values;
    std::vector<double> buffer(3);
    while (true) {
        const std::optional<std::size_t> got = reader.read(buffer, error);
        if (!got) {
            return std::nullopt;
        }
        if (*got == 0) {
            if (found) {
                *found = reader.findings();
            }
            return values;
        }
        values.insert(values.end(), buffer.begin(), buffer.begin() + *got);
    }
}

TextLayout layoutOf(int column, std::string name = "", HeaderLine header = HeaderLine::Detect,
                    std::optional<char> delimiter = std::nullopt,
                    MissingValues missing = MissingValues::Skip) {
    return {column, std::move(name), header, delimiter, missing};
}

// A spreadsheet's export: a header, quoted fields (one over two lines), NA, "." and empty
// fields; its columns by name or number.
TEST(TextLayoutRead, ColumnsOfARealLookingCsv) {
    using Spellings = std::vector<std::pair<std::string, std::uint64_t>>;
    const struct {
        TextLayout layout;
        std::vector<double> values;
        Spellings missing;
        bool headerDetected;
        int column;
    } cases[] = {
        {layoutOf(0, "weight_kg"), {72.4, 65.0, 80.1, 59.8}, {{"NA", 1}, {".", 1}}, false, 2},
        {layoutOf(3), {181, 170.2, 175.5, 162.3, 168}, {{"empty", 1}}, true, 3},
        {layoutOf(0, "HEIGHT_CM"), {181, 170.2, 175.5, 162.3, 168}, {{"empty", 1}}, false, 3},
        {layoutOf(1, "", HeaderLine::Present), {1, 2, 3, 4, 5, 6}, {}, false, 1},
    };
    for (const auto& c : cases) {
        std::string error;
        TextFindings found;
        const auto values = readLaid(fixture("measurements.csv"), c.layout, error, &found);
        ASSERT_TRUE(values) << c.layout.column << c.layout.columnName << ": " << error;
        EXPECT_EQ(c.values, *values) << c.layout.column << c.layout.columnName;
        EXPECT_EQ(c.missing, found.missingSpellings) << c.layout.column << c.layout.columnName;
        EXPECT_EQ(c.headerDetected, found.headerDetected);
        EXPECT_EQ(c.column, found.column);
        EXPECT_EQ((std::vector<std::string>{"id", "weight_kg", "height_cm", "note"}), found.names);
        EXPECT_EQ(',', found.delimiter);
    }
    std::string error;
    TextFindings found;
    ASSERT_TRUE(readLaid(fixture("measurements.csv"), layoutOf(2), error, &found)) << error;
    EXPECT_EQ((std::vector<std::string>{
                  "line 1 read as the column names, not values: id, weight_kg, height_cm, note",
                  "fields split by commas, as line 1 shows", "skipped 2 missing values (NA or .)"}),
              textNotes(found));
}

TEST(TextLayoutRead, TabsBetweenNamesWithSpaces) {
    std::string error;
    TextFindings found;
    const auto values =
        readLaid(fixture("measurements.tsv"), layoutOf(0, "weight kg"), error, &found);
    ASSERT_TRUE(values) << error;
    EXPECT_EQ(std::vector<double>{72.4}, *values);
    EXPECT_EQ('\t', found.delimiter);
    EXPECT_EQ(2u, found.headerLine);
}

TEST_F(ValueReaderTest, LayoutsOfSmallTexts) {
    const struct {
        const char* text;
        TextLayout layout;
        std::vector<double> values;
    } cases[] = {
        {"weight_kg\n72.4\nNA\n\n65\n", layoutOf(0), {72.4, 65}},
        {"2019_sales\n7\n", layoutOf(0), {7}},
        {"5\n1\n2\n", layoutOf(0, "", HeaderLine::Present), {1, 2}},
        {"a|b\n1|2\n3|\n", layoutOf(2, "", HeaderLine::Detect, '|'), {2}},
        {"1 ; 2\n", layoutOf(2), {2}},
        {"nan\n-nan\nNULL\n?\n1\n", layoutOf(0), {1}},
        // A lone line of names: no values, but no fault either.
        {"weight_kg,height_cm\n", layoutOf(1), {}},
        // The delimiter waits for a record with two fields.
        {"x\n0.5\n\"1,5\"\n2,3\n", layoutOf(1), {0.5}},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto values = readLaid(file("t.csv", c.text), c.layout, error);
        if (std::string_view(c.text).find("1,5") != std::string_view::npos) {
            // The quoted decimal comma is one field, and not a number.
            EXPECT_FALSE(values);
            EXPECT_NE(std::string::npos, error.find("line 3: '1,5' is not a number")) << error;
            continue;
        }
        ASSERT_TRUE(values) << c.text << ": " << error;
        EXPECT_EQ(c.values, *values) << c.text;
    }
}

TEST_F(ValueReaderTest, LayoutRefusalsSayWhereAndWhy) {
    const struct {
        const char* text;
        TextLayout layout;
        const char* error;
    } cases[] = {
        // Names over names are no header: the first line is the fault.
        {"weight_kg\nabc\n1\n", layoutOf(0), "line 1: 'weight_kg' is not a number"},
        {"x\n1\n", layoutOf(0, "", HeaderLine::Absent), "line 1: 'x' is not a number"},
        {"1.5.2\n3\n", layoutOf(0), "line 1: '1.5.2' is not a number"},
        {"1\nNA\n", layoutOf(0, "", HeaderLine::Detect, std::nullopt, MissingValues::Refuse),
         "line 2: a missing value (NA) where a number was expected"},
        {"a,b\n1,2\n", layoutOf(0),
         "line 2 has 2 fields where one number was expected; --column picks one: a, b"},
        {"a,b\n1,2\n", layoutOf(0, "c"), "has no column named 'c'; its columns (line 1): a, b"},
        {"a,A,b\n1,2,3\n", layoutOf(0, "B"), ""},
        {"a,b,a\n1,2,3\n", layoutOf(0, "a"), "has 2 columns named 'a' (1 and 3)"},
        {"w,h\n1,2\n3,x\n", layoutOf(2), "line 3, column 2 (h): 'x' is not a number"},
        {"1 2\n", layoutOf(2, "", HeaderLine::Detect, ','), "line 1 has 1 field, not column 2"},
        {"1,\"2\n", layoutOf(2), "line 1: a quoted field is not closed"},
        {"1,\"2\"x\n", layoutOf(2), "line 1: text follows a closing quote"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto values = readLaid(file("t.csv", c.text), c.layout, error);
        if (*c.error == '\0') {
            EXPECT_TRUE(values) << c.text << ": " << error;
            continue;
        }
        EXPECT_FALSE(values) << c.text;
        EXPECT_NE(std::string::npos, error.find(c.error)) << c.text << ": " << error;
    }
    ValueReader reader;
    std::string error;
    EXPECT_FALSE(reader.open(file("t.csv", "1\n"), InputFormat::Text,
                             layoutOf(0, "a", HeaderLine::Absent), error));
    EXPECT_FALSE(reader.open(file("t.csv", "1\n"), InputFormat::Double, layoutOf(0, "a"), error));
}

// Quoted line breaks across the seams of the reader's buffer: the records, their values and
// their lines stay whole.
TEST_F(ValueReaderTest, QuotedLineBreaksAcrossTheBuffer) {
    std::string text = "note,value\n";
    const int count = 120000;
    for (int i = 0; i < count; ++i) {
        text += "\"a\nb\"," + std::to_string(i) + "\n";
    }
    ValueReader reader;
    std::string error;
    ASSERT_TRUE(
        reader.open(file("quoted.csv", text), InputFormat::Text, layoutOf(0, "value"), error));
    std::vector<double> block(1000);
    std::size_t seen = 0;
    while (true) {
        const std::optional<std::size_t> got = reader.read(block, error);
        ASSERT_TRUE(got) << error;
        if (*got == 0) {
            break;
        }
        for (std::size_t i = 0; i < *got; ++i) {
            ASSERT_EQ(static_cast<double>(seen + i), block[i]);
        }
        seen += *got;
    }
    EXPECT_EQ(static_cast<std::size_t>(count), seen);
    // Record i starts on line 2 + 2i.
    EXPECT_EQ(static_cast<std::uint64_t>(2 * count), reader.greatest().where);
}

// The file's name is given whole, however long: its end is what tells two files apart.
TEST_F(ValueReaderTest, ALongPathIsNamedWhole) {
    const fs::path deep = folder / std::string(100, 'd');
    fs::create_directories(deep);
    const std::string path = (deep / "values.txt").string();
    std::ofstream(path) << "1\nabc\n";
    std::string error;
    EXPECT_FALSE(readAll(path, InputFormat::Text, 1, error));
    EXPECT_NE(error.find("'" + path + "' line 2"), std::string::npos) << error;
}

TEST_F(ValueReaderTest, BlocksAcrossTheBuffer) {
    // More than the reader's buffer, read in odd block sizes: nothing lost at the seams.
    std::string text;
    const int count = 300000;
    for (int i = 0; i < count; ++i) {
        text += std::to_string(i) + (i % 2 ? "\n" : "\r\n");
    }
    const std::string path = file("many.txt", text);
    for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
        std::string error;
        const auto values = readAll(path, InputFormat::Text, 1, error, block);
        ASSERT_TRUE(values) << error;
        ASSERT_EQ(static_cast<std::size_t>(count), values->size());
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(i, (*values)[static_cast<std::size_t>(i)]);
        }
    }
}

TEST_F(ValueReaderTest, RawFormats) {
    const struct {
        InputFormat format;
        std::string bytes;
        std::vector<double> values;
    } cases[] = {
        {InputFormat::Double, bytesOf<double>({0.25, -1e300}), {0.25, -1e300}},
        {InputFormat::F32, bytesOf<float>({0.1f, 3}), {static_cast<double>(0.1f), 3}},
        {InputFormat::U32,
         bytesOf<std::uint32_t>({0, 0x80000000u, 0xffffffffu}),
         {0, 0.5, 4294967295.0 / 4294967296.0}},
        // The top words stay below 1: x / 2^64 rounded toward zero.
        {InputFormat::U64,
         bytesOf<std::uint64_t>({std::uint64_t{1} << 63, 1, ~std::uint64_t{0}}),
         {0.5, 0x1p-64, 1 - 0x1p-53}},
        {InputFormat::U64, "", {}},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto values = readAll(file("raw.bin", c.bytes), c.format, 1, error, 2);
        ASSERT_TRUE(values) << error;
        EXPECT_EQ(c.values, *values);
    }
    std::string error;
    EXPECT_FALSE(
        readAll(file("cut.bin", bytesOf<double>({1}) + "abc"), InputFormat::Double, 1, error));
    std::string expected = (folder / "cut.bin").string();
    expected.append("' ends inside a value: 3 bytes left over after 1 values");
    EXPECT_NE(std::string::npos, error.find(expected)) << error;
}

// The least and greatest values keep the line (text, comments and blank lines counted) or
// the position (raw) where each first came, across blocks; NaN takes no part.
TEST_F(ValueReaderTest, ExtremesKeepWhereTheyCame) {
    const struct {
        InputFormat format;
        std::string bytes;
        PlacedValue least;
        PlacedValue greatest;
    } cases[] = {
        {InputFormat::Text, "# header\n0.5\n\n-3\nnan\n7\n-3\n7\n0.25\n", {-3, 4}, {7, 6}},
        {InputFormat::Text, "nan\n2\n", {2, 2}, {2, 2}},
        {InputFormat::Double, bytesOf<double>({0.25, NAN, 9, -1, 9}), {-1, 4}, {9, 3}},
    };
    for (const auto& c : cases) {
        ValueReader reader;
        std::string error;
        ASSERT_TRUE(reader.open(file("extremes", c.bytes), c.format, 0, error)) << error;
        std::vector<double> block(2);
        while (reader.read(block, error).value_or(0) > 0) {
        }
        EXPECT_EQ(c.least.value, reader.least().value);
        EXPECT_EQ(c.least.where, reader.least().where);
        EXPECT_EQ(c.greatest.value, reader.greatest().value);
        EXPECT_EQ(c.greatest.where, reader.greatest().where);
        EXPECT_EQ(c.format == InputFormat::Text, reader.placesByLine());
    }
}

TEST_F(ValueReaderTest, OpenRefusals) {
    const std::string text = file("t.txt", "1\n");
    const struct {
        std::string name;
        InputFormat format;
        int column;
        const char* error;
    } cases[] = {
        {(folder / "missing").string(), InputFormat::Text, 1, "No such file or directory"},
        {folder.string(), InputFormat::Text, 1, "is a folder"},
        {text, InputFormat::U32, 2, "a column is chosen only in text input"},
        {text, InputFormat::Text, -1, "a column is chosen only in text input"},
    };
    for (const auto& c : cases) {
        ValueReader reader;
        std::string error;
        EXPECT_FALSE(reader.open(c.name, c.format, c.column, error)) << c.name;
        EXPECT_NE(std::string::npos, error.find(c.error)) << error;
    }
}

// A pipe that stays open and gives nothing: the wake descriptor ends the wait, and values
// that did come are read before it.
TEST_F(ValueReaderTest, AWakeDescriptorEndsTheWait) {
    int input[2];
    int wake[2];
    ASSERT_EQ(0, ::pipe(input));
    ASSERT_EQ(0, ::pipe(wake));
    ValueReader reader;
    std::string error;
    ASSERT_TRUE(reader.open("/dev/fd/" + std::to_string(input[0]), InputFormat::Text, 0, error))
        << error;
    reader.wakeOn(wake[0]);
    ASSERT_EQ(4, ::write(input[1], "0.5\n", 4));
    std::vector<double> block(8);
    EXPECT_EQ(std::optional<std::size_t>(1), reader.read(std::span(block).first(1), error));
    EXPECT_FALSE(reader.interrupted());
    ASSERT_EQ(1, ::write(wake[1], "x", 1));
    EXPECT_FALSE(reader.read(block, error));
    EXPECT_TRUE(reader.interrupted());
    EXPECT_NE(std::string::npos, error.find("was interrupted")) << error;
    for (const int end : {input[0], input[1], wake[0], wake[1]}) {
        ::close(end);
    }
}

TEST_F(ValueReaderTest, OverlongLineIsRefused) {
    std::string error;
    EXPECT_FALSE(readAll(file("long.txt", std::string(2 << 20, '1')), InputFormat::Text, 1, error));
    EXPECT_NE(std::string::npos, error.find("line 1 is longer than")) << error;
}

TEST(InputFormat, Word64IsBelowOneAndRoundedTowardZero) {
    constexpr std::uint64_t kTop = ~std::uint64_t{0};
    const struct {
        std::uint64_t word;
        double unit;
    } cases[] = {
        {0, 0},
        {1, 0x1p-64},
        {std::uint64_t{1} << 63, 0.5},
        // 53 bits and more: the bits past the 53rd are cut, never rounded up to 1.
        {(std::uint64_t{1} << 53) - 1, 0x1p-11 - 0x1p-64},
        {(std::uint64_t{1} << 53) + 1, 0x1p-11},
        {(std::uint64_t{1} << 54) + 1, 0x1p-10},
        {kTop - (1u << 11) + 1, 1 - 0x1p-53},
        {kTop - (1u << 10) + 1, 1 - 0x1p-53},
        {kTop - (1u << 11), 1 - 0x1p-52},
        {kTop, 1 - 0x1p-53},
        // Cut, not rounded, the top 32 bits stay the word's: 0xfffffffe, not 0xffffffff.
        {kTop - (std::uint64_t{1} << 32), 1 - 0x1p-32 - 0x1p-53},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.unit, unitOfWord64(c.word)) << c.word;
    }
}

TEST(InputFormat, Names) {
    EXPECT_EQ(InputFormat::Text, inputFormatNamed("text"));
    EXPECT_EQ(InputFormat::U64, inputFormatNamed("u64"));
    EXPECT_FALSE(inputFormatNamed("U32"));
    EXPECT_FALSE(inputFormatNamed(""));
}

}  // namespace
