// The floor the stream is measured against: a plain loop that computes the same bytes as
// `stream --format u32` (the top k bits of each state, k = 30 for M 2^31 - 1 and 32 for the
// powers of two, packed most significant first into little-endian 32-bit words) and writes
// them 2^16 values a write. Built and run beside the tool by bench/stream_loop.sh.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

constexpr std::size_t kBlockValues = 1 << 16;

void writeAll(const unsigned char* bytes, std::size_t size) {
    while (size != 0) {
        const ssize_t written = ::write(1, bytes, size);
        if (written <= 0) {
            std::exit(1);
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

void put(unsigned char* out, std::uint32_t word) {
    std::memcpy(out, &word, 4);  // little-endian machines only, as the bench runs
}

// Values whose top bits are all 32: one word a value.
template <typename State, typename Next>
void words(u64 count, State z, Next next) {
    std::vector<unsigned char> buffer(kBlockValues * 4);
    for (u64 done = 0; done < count;) {
        const u64 values = std::min<u64>(kBlockValues, count - done);
        for (u64 i = 0; i < values; ++i) {
            z = next(z);
            put(buffer.data() + 4 * i, static_cast<std::uint32_t>(z >> (sizeof(State) * 8 - 32)));
        }
        writeAll(buffer.data(), values * 4);
        done += values;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    const std::string m = argv[1];
    const u64 count = std::strtoull(argv[2], nullptr, 10);
    if (m == "2^31-1") {
        // A 48271, C 0, Zo 1; k = 30: floor(Z * 2^30 / M).
        constexpr u64 kM = 2147483647;
        std::vector<unsigned char> buffer(kBlockValues * 4);
        u64 z = 1;
        u64 held = 0;
        int heldBits = 0;
        for (u64 done = 0; done < count;) {
            const u64 values = std::min<u64>(kBlockValues, count - done);
            std::size_t bytes = 0;
            for (u64 i = 0; i < values; ++i) {
                z = z * 48271 % kM;
                held = (held << 30) | ((z << 30) / kM);
                heldBits += 30;
                if (heldBits >= 32) {
                    heldBits -= 32;
                    put(buffer.data() + bytes, static_cast<std::uint32_t>(held >> heldBits));
                    held &= (u64{1} << heldBits) - 1;
                    bytes += 4;
                }
            }
            writeAll(buffer.data(), bytes);
            done += values;
        }
    } else if (m == "2^32") {
        words(count, std::uint32_t{1}, [](std::uint32_t z) { return z * 1664525u + 1013904223u; });
    } else if (m == "2^64") {
        words(count, u64{1}, [](u64 z) { return z * 6364136223846793005u + 1442695040888963407u; });
    } else if (m == "2^128") {
        const u128 a = (u128{2549297995355413924u} << 64) | 4865540595714422341u;
        words(count, u128{1}, [a](u128 z) { return z * a + 1; });
    } else {
        return 2;
    }
}
