#include "output/streamencoding.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/valuereader.h"

using namespace pellucine;

namespace {

namespace fs = std::filesystem;

// The bytes of the units in the format, read back by the value reader.
std::vector<double> roundTrip(StreamFormat format, const std::vector<double>& units) {
    std::vector<unsigned char> bytes(units.size() * kMostStreamValueBytes);
    const EncodedUnits encoded = encodeUnits(format, units, bytes.data());
    EXPECT_EQ(encoded.values, units.size());
    const fs::path path =
        fs::temp_directory_path() / ("streamencoding-" + std::to_string(::getpid()));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(encoded.bytes));
    ValueReader reader;
    std::string error;
    std::vector<double> read(units.size() + 1);
    EXPECT_TRUE(reader.open(path.string(), format, 0, error)) << error;
    const std::optional<std::size_t> got = reader.read(read, error);
    fs::remove(path);
    EXPECT_TRUE(got) << error;
    read.resize(got.value_or(0));
    return read;
}

// What the reader gives back for a unit value U: the writer's form of U, read as its value.
TEST(StreamEncoding, EveryFormatReadsBackAsTheReaderTakesIt) {
    const std::vector<double> units = {0, 0x1p-60, 0.1, 0.5, 1 / 3.0, 0.999999999, 1 - 0x1p-53};
    const struct {
        StreamFormat format;
        double (*expected)(double);
    } cases[] = {
        {StreamFormat::Text, [](double u) { return u; }},
        {StreamFormat::Double, [](double u) { return u; }},
        {StreamFormat::F32, [](double u) { return static_cast<double>(static_cast<float>(u)); }},
        {StreamFormat::U32, [](double u) { return std::floor(u * 0x1p32) * 0x1p-32; }},
        {StreamFormat::U64,
         [](double u) { return unitOfWord64(static_cast<std::uint64_t>(u * 0x1p64)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        const std::vector<double> read = roundTrip(c.format, units);
        ASSERT_EQ(read.size(), units.size());
        for (std::size_t i = 0; i < units.size(); ++i) {
            EXPECT_EQ(read[i], c.expected(units[i])) << units[i];
        }
    }
}

TEST(StreamEncoding, AWordFormatEndsBeforeAUnitOutsideTheUnitInterval) {
    for (const StreamFormat format : {StreamFormat::U32, StreamFormat::U64}) {
        for (const double outside : {1.0, -0x1p-70, std::nan("")}) {
            const std::vector<double> units = {0.25, 0.5, outside, 0.75};
            unsigned char bytes[4 * kMostStreamValueBytes];
            const EncodedUnits encoded = encodeUnits(format, units, bytes);
            EXPECT_EQ(encoded.values, 2u);
            EXPECT_EQ(encoded.bytes, format == StreamFormat::U32 ? 8u : 16u);
        }
    }
}

}  // namespace
