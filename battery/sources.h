#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "battery/source.h"
#include "engine/anygenerator.h"
#include "engine/wideint.h"
#include "input/valuereader.h"

namespace pellucine {

// The battery's sources beside the integer generator's (battery/source.h): the dialog's
// doubles, a file of values in any input format and a plain callable, each with what the
// report says of it and, for the integer generator, the theory its predictions need.

// The dialog's unit values; each word is U's top bits at the resolution of M. A value
// outside [0, 1) (negative states) ends the values with a problem.
class DialogSource : public ValueSource {
  public:
    explicit DialogSource(const AnyGenerator& generator);
    int wordBits() const override { return bits; }
    std::size_t fill(double* units, std::uint32_t* words, std::size_t count) override;
    std::string problem() const override;

  private:
    AnyGenerator generator;
    int bits;
    bool outside = false;
};

// The values of an open reader: U as read, the words its top bits at the format's
// resolution (24 for f32, else 32). A read error or a value outside [0, 1) ends the values
// with a problem; a read that the reader's wake-up descriptor cut short ends them without.
class InputSource : public ValueSource {
  public:
    InputSource(ValueReader& reader, InputFormat format);
    int wordBits() const override { return bits; }
    std::size_t fill(double* units, std::uint32_t* words, std::size_t count) override;
    std::string problem() const override { return trouble; }

  private:
    ValueReader& reader;
    int bits;
    std::uint64_t seen = 0;
    std::string trouble;
};

// Writes the next unit values into the front of units and returns how many; 0 ends them.
using UnitFiller = std::function<std::size_t(std::span<double> units)>;

// The values a callable yields, asked for again until a block is full or it gives none;
// the words are U's top bits at a resolution of bits (1 to 32). A value outside [0, 1), or
// more values than asked, ends the values with a problem that names label. What the
// callable throws ends the run and reaches runBattery's caller.
class CallableSource : public ValueSource {
  public:
    CallableSource(UnitFiller filler, int bits, std::string label);
    int wordBits() const override { return bits; }
    std::size_t fill(double* units, std::uint32_t* words, std::size_t count) override;
    std::string problem() const override { return trouble; }

  private:
    UnitFiller filler;
    int bits;
    std::string label;
    std::uint64_t seen = 0;
    std::string trouble;
};

// 1/nu_t and S_t of one dimension of the seed's lattice, as analyze gives them.
struct LatticeFigure {
    double spacing = 0;
    double normalized = 0;
};

// What the theory knows of a stream before it runs.
struct SourceTheory {
    std::optional<WideInt> cycle;        // the seed's cycle, exact
    std::vector<LatticeFigure> lattice;  // t = 2 .. 4; none where the spectral test does not reach
};

// The seed's cycle and lattice of the integer generator.
SourceTheory theoryOf(const IntegerLcg& lcg);

// Where the values come from, as the report names it.
struct SourceLabel {
    std::string description;                // the generator with its arithmetic, the file's label
    std::optional<AnyGenerator> generator;  // where they are a generator's from its seed
    std::optional<InputFormat> format;      // where they are read from an input
    int column = 0;                         // the input's text field; 0 for a line of one
};

// A source ready for runBattery, with its label and theory.
struct BatterySource {
    std::unique_ptr<ValueSource> values;
    SourceLabel label;
    SourceTheory theory;
};

// The generator's values from its seed in its own arithmetic; the integer one's theory is
// worked out here (its cycle factors M), and no step then reads past the cycle. A thread
// of the caller's own that calls it ends with endTheoryThread() (theory/threads.h).
BatterySource generatorBatterySource(const AnyGenerator& generator);

// The values of an open reader; the reader must outlive the source. column as given to
// ValueReader::open.
BatterySource inputBatterySource(ValueReader& reader, InputFormat format, int column);

// The values of a callable, with bits exact bits a value, named label in the report.
BatterySource callableBatterySource(UnitFiller filler, int bits, std::string label);

}  // namespace pellucine
