#include "input/readall.h"

#include <new>
#include <stdexcept>

namespace pellucine {

namespace {

// Values read at once.
constexpr std::size_t kBlockValues = 65536;

}  // namespace

std::string reserveValues(std::vector<double>& values, std::uint64_t count,
                          const std::optional<MemoryRoom>& room) {
    const std::uint64_t needed = count * sizeof(double) * 3 / 2;
    bool reserved = !room || needed <= room->bytes;
    if (reserved) {
        try {
            values.reserve(static_cast<std::size_t>(count));
        } catch (const std::bad_alloc&) {
            reserved = false;
        } catch (const std::length_error&) {
            reserved = false;
        }
    }
    if (reserved) {
        return "";
    }
    return "needs " + mebibytesText(needed) + " for the sorted samples" +
           (room ? ", more than the " + mebibytesText(room->bytes) + " that " + room->what +
                       " leaves"
                 : ", more than this system gives");
}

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
                               mebibytesText(room->bytes) + " that " + room->what + " leaves (" +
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
