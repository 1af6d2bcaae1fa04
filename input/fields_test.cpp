#include "input/fields.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace pellucine;

namespace {

// The fields' values of the record at the front of text, or "!" and the problem.
std::vector<std::string> values(std::string_view text, char delimiter,
                                std::size_t* length = nullptr, std::uint64_t* newlines = nullptr) {
    std::vector<TextField> fields;
    const RecordScan scan = scanRecord(text, delimiter, true, fields);
    if (length) {
        *length = scan.length;
    }
    if (newlines) {
        *newlines = scan.newlines;
    }
    if (scan.end != RecordEnd::Complete) {
        return {"!" + scan.problem};
    }
    std::vector<std::string> out;
    std::string scratch;
    for (const TextField& field : fields) {
        out.emplace_back(fieldValue(field, scratch));
    }
    return out;
}

TEST(ScanRecord, SplitsAsCsvReadsIt) {
    using V = std::vector<std::string>;
    const struct {
        const char* text;
        char delimiter;
        V fields;
    } cases[] = {
        {"weight_kg,height_cm\n", ',', {"weight_kg", "height_cm"}},
        // Quotes keep the delimiter and doubled quotes; blanks around fields go.
        {"\"1,5\", 2 ,\"say \"\"hi\"\"\"\n", ',', {"1,5", "2", "say \"hi\""}},
        {"a,,b,\n", ',', {"a", "", "b", ""}},
        {",\n", ',', {"", ""}},
        {"  \t \n", ',', {}},
        {"# only a comment\n", ',', {}},
        // A '#' after a delimiter is a field (a spreadsheet's #N/A); elsewhere a comment.
        {"1,#N/A # note\n", ',', {"1", "#N/A"}},
        {"0.5#x\n", ',', {"0.5"}},
        {"1\t2 3\t\n", '\t', {"1", "2 3", ""}},
        {"  1 \t 2   3 \r\n", kBlankDelimiter, {"1", "2", "3"}},
        {"\"a b\" c\n", kBlankDelimiter, {"a b", "c"}},
        {"1;2,5\r\n", ';', {"1", "2,5"}},
        {"\"x\"\n", ',', {"x"}},
        {"\"unclosed,1\n2\n", ',', {"!a quoted field is not closed"}},
        {"\"1\"2,3\n", ',', {"!text follows a closing quote"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.fields, values(c.text, c.delimiter)) << c.text;
    }
}

TEST(ScanRecord, AQuotedLineBreakStaysInItsRecord) {
    std::size_t length = 0;
    std::uint64_t newlines = 0;
    const std::string text = "\"two\nlines\",3\nnext\n";
    EXPECT_EQ((std::vector<std::string>{"two\nlines", "3"}), values(text, ',', &length, &newlines));
    EXPECT_EQ(text.find("next"), length);
    EXPECT_EQ(2u, newlines);
}

TEST(ScanRecord, AskForMoreWhereTheTextEndsTooSoon) {
    // Each cut ends before its record does, so more text could change the fields.
    for (const char* cut : {"1,2", "\"a\nb", "1,\"x\"", "1\r", "# c"}) {
        std::vector<TextField> fields;
        EXPECT_EQ(RecordEnd::Partial, scanRecord(cut, ',', false, fields).end) << cut;
        EXPECT_FALSE(recordComplete("\"a\nb", false));
    }
    std::vector<TextField> fields;
    EXPECT_EQ(RecordEnd::Complete, scanRecord("1,2", ',', true, fields).end);
    EXPECT_EQ(2u, fields.size());
}

TEST(DetectDelimiter, FromTheFirstRecord) {
    const struct {
        const char* text;
        std::optional<char> delimiter;
    } cases[] = {
        {"weight_kg,height_cm\n1,2\n", ','},
        {"0.5,\t1.5\n", ','},  // the tool's own "x,<tab>y"
        {"1,5;2,5\n", ';'},
        {"body weight\theight\n", '\t'},
        {"4\t5\t6\n", kBlankDelimiter},
        {"1 2\n", kBlankDelimiter},
        {"\"a,b\"\n", std::nullopt},
        {"0.25\n1,2\n", std::nullopt},
        {"x # a, b\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.delimiter, detectDelimiter(c.text, true)) << c.text;
    }
}

TEST(DelimiterNames, ReadAndSaid) {
    EXPECT_EQ(',', delimiterNamed("comma"));
    EXPECT_EQ('\t', delimiterNamed("tab"));
    EXPECT_EQ(kBlankDelimiter, delimiterNamed("whitespace"));
    EXPECT_EQ('|', delimiterNamed("|"));
    for (const char* refused : {"", "pipe", "1", "e", ".", "-", "\"", "#", "\x01", "||"}) {
        EXPECT_FALSE(delimiterNamed(refused)) << refused;
    }
    EXPECT_EQ("commas", delimiterText(','));
    EXPECT_EQ("'|'", delimiterText('|'));
    EXPECT_EQ("whitespace", delimiterName(kBlankDelimiter));
}

TEST(MissingMarkers, TheCommonSpellings) {
    for (const char* missing :
         {"", " ", "NA", "na", "N/A", "#N/A", "NaN", "null", "NULL", "None", ".", "?"}) {
        EXPECT_TRUE(isMissingMarker(missing)) << missing;
    }
    for (const char* value : {"0", "NAN1", "-", "inf", "n", "..", "weight_kg"}) {
        EXPECT_FALSE(isMissingMarker(value)) << value;
    }
}

}  // namespace
