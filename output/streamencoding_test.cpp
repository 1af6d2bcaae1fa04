#include "output/streamencoding.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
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

// The packer against the bit string written out one bit at a time, for widths on both sides
// of the word and the register, the tops handed over in parts whose ends fall inside words.
TEST(StreamEncoding, PackedTopsAreTheBitStringCutIntoWords) {
    for (const int wordBits : {32, 64}) {
        for (const int k : {1, 7, 30, 31, 32, 33, 63, 64}) {
            std::vector<std::uint64_t> tops(301);
            std::uint64_t x = 0x9E3779B97F4A7C15u;
            for (std::uint64_t& top : tops) {
                x = x * 6364136223846793005u + 1442695040888963407u;
                top = k == 64 ? x : x >> (64 - k);
            }
            std::vector<int> bitString;
            for (const std::uint64_t top : tops) {
                for (int b = k - 1; b >= 0; --b) {
                    bitString.push_back(static_cast<int>((top >> b) & 1));
                }
            }
            std::vector<unsigned char> expected;
            for (std::size_t w = 0; (w + 1) * wordBits <= bitString.size(); ++w) {
                std::uint64_t word = 0;
                for (int b = 0; b < wordBits; ++b) {
                    word = (word << 1) | static_cast<std::uint64_t>(bitString[w * wordBits + b]);
                }
                for (int byte = 0; byte < wordBits / 8; ++byte) {
                    expected.push_back(static_cast<unsigned char>(word >> (8 * byte)));
                }
            }
            BitPacker packer(k, wordBits);
            std::vector<unsigned char> bytes(tops.size() * 8);
            std::size_t written = 0;
            for (std::size_t from = 0, part = 1; from < tops.size(); from += part, part += 13) {
                const std::size_t n = std::min(part, tops.size() - from);
                written += packer.pack(std::span(tops.data() + from, n), bytes.data() + written);
            }
            bytes.resize(written);
            EXPECT_EQ(bytes, expected) << "k " << k << ", words of " << wordBits;
        }
    }
}

}  // namespace
