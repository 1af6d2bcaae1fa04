#include "input/readall.h"

#include <new>

namespace pellucine {

namespace {

// Values read at once.
constexpr std::size_t kBlockValues = 65536;

std::string mebibytes(std::uint64_t bytes) {
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

}  // namespace

ValuesRead readAllValues(ValueReader& reader, const std::optional<MemoryRoom>& room,
                         const RunControl& control) {
    ValuesRead read;
    std::vector<double>& values = read.values;
    std::vector<double> block(kBlockValues);
    std::uint64_t reported = reader.consumed();
    while (true) {
        const std::optional<std::size_t> got = reader.read(block, read.failure);
        if (!got) {
            return read;
        }
        if (*got == 0) {
            read.least = reader.least();
            read.greatest = reader.greatest();
            return read;
        }
        // Checked as the values arrive, since a pipe does not say how many will come; the
        // array grows here, so that its old and new copies are counted too.
        const std::uint64_t needed = values.size() + *got;
        std::optional<std::uint64_t> grown;
        if (room && needed > values.capacity()) {
            grown =
                grownCapacity(values.capacity(), needed, sizeof(double), plannedRoom(room->bytes));
            if (!grown) {
                read.failure = reader.label() + " holds more values than fit in the " +
                               mebibytes(room->bytes) + " that " + room->what + " leaves (" +
                               std::to_string(values.size()) + " read so far)";
                return read;
            }
        }
        try {
            if (grown) {
                values.reserve(static_cast<std::size_t>(*grown));
            }
            values.insert(values.end(), block.begin(),
                          block.begin() + static_cast<std::ptrdiff_t>(*got));
        } catch (const std::bad_alloc&) {
            read.failure = reader.label() + " holds more values than this system gives " +
                           "memory for (" + std::to_string(values.size()) + " read so far)";
            return read;
        }
        control.advance(static_cast<std::int64_t>(reader.consumed() - reported));
        reported = reader.consumed();
    }
}

}  // namespace pellucine
