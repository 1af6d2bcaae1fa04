#include "output/streamencoding.h"

#include <bit>
#include <charconv>
#include <cstring>

namespace pellucine {

namespace {

template <typename Word>
void putLittleEndian(unsigned char* bytes, Word word) {
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = 0; i < sizeof word; ++i) {
            bytes[i] = static_cast<unsigned char>(word >> (8 * i));
        }
    } else {
        std::memcpy(bytes, &word, sizeof word);
    }
}

// Writes the encoding of unit at bytes; returns the bytes taken, 0 when the value has no
// form.
template <StreamFormat format>
std::size_t encode(double unit, unsigned char* bytes) {
    if constexpr (format == StreamFormat::U32 || format == StreamFormat::U64) {
        if (!(unit >= 0 && unit < 1)) {
            return 0;
        }
        // Scaling by a power of two is exact, the product lies below the word's range, and
        // for a non-negative value the conversion truncates, which is floor.
        if constexpr (format == StreamFormat::U32) {
            putLittleEndian(bytes, static_cast<std::uint32_t>(unit * 0x1p32));
            return 4;
        } else {
            putLittleEndian(bytes, static_cast<std::uint64_t>(unit * 0x1p64));
            return 8;
        }
    } else if constexpr (format == StreamFormat::Double) {
        putLittleEndian(bytes, std::bit_cast<std::uint64_t>(unit));
        return 8;
    } else if constexpr (format == StreamFormat::F32) {
        putLittleEndian(bytes, std::bit_cast<std::uint32_t>(static_cast<float>(unit)));
        return 4;
    } else {
        char* text = reinterpret_cast<char*>(bytes);
        char* end = std::to_chars(text, text + kMostStreamValueBytes - 1, unit).ptr;
        *end = '\n';
        return static_cast<std::size_t>(end - text) + 1;
    }
}

// One loop per format keeps the choice out of the loop.
template <StreamFormat format>
EncodedUnits encodeAll(std::span<const double> units, unsigned char* out) {
    EncodedUnits done;
    for (; done.values < units.size(); ++done.values) {
        const std::size_t size = encode<format>(units[done.values], out + done.bytes);
        if (size == 0) {
            break;
        }
        done.bytes += size;
    }
    return done;
}

using Encoder = EncodedUnits (*)(std::span<const double>, unsigned char*);
// By StreamFormat.
constexpr Encoder kEncoders[] = {encodeAll<StreamFormat::Text>, encodeAll<StreamFormat::Double>,
                                 encodeAll<StreamFormat::F32>, encodeAll<StreamFormat::U32>,
                                 encodeAll<StreamFormat::U64>};

}  // namespace

EncodedUnits encodeUnits(StreamFormat format, std::span<const double> units, unsigned char* out) {
    return kEncoders[static_cast<std::size_t>(format)](units, out);
}

std::size_t BitPacker::pack(std::span<const std::uint64_t> tops, unsigned char* out) {
    std::size_t bytes = 0;
    if (wordBits == 32 && k <= 32) {
        // Fewer than 32 bits wait and a top adds at most 32: a 64-bit register holds them,
        // and each top completes one word at most.
        auto bits = static_cast<std::uint64_t>(held);
        for (const std::uint64_t top : tops) {
            bits = (bits << k) | top;
            heldBits += k;
            if (heldBits >= 32) {
                heldBits -= 32;
                putLittleEndian(out + bytes, static_cast<std::uint32_t>(bits >> heldBits));
                bits &= (std::uint64_t{1} << heldBits) - 1;
                bytes += 4;
            }
        }
        held = bits;
        return bytes;
    }
    for (const std::uint64_t top : tops) {
        held = (held << k) | top;
        heldBits += k;
        while (heldBits >= wordBits) {
            heldBits -= wordBits;
            const auto word = static_cast<std::uint64_t>(held >> heldBits);
            held &= (static_cast<unsigned __int128>(1) << heldBits) - 1;
            if (wordBits == 32) {
                putLittleEndian(out + bytes, static_cast<std::uint32_t>(word));
                bytes += 4;
            } else {
                putLittleEndian(out + bytes, word);
                bytes += 8;
            }
        }
    }
    return bytes;
}

}  // namespace pellucine
