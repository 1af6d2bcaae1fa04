#include "cli/analyzebatch.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "cli/messages.h"
#include "cli/progress.h"
#include "cli/strictnumber.h"
#include "engine/anygenerator.h"
#include "input/linereader.h"
#include "output/interrupt.h"
#include "output/orderedrun.h"
#include "report/analysisreport.h"
#include "report/exactjson.h"
#include "system/control.h"
#include "system/resources.h"
#include "theory/generatoranalysis.h"
#include "theory/threads.h"

using namespace pellucine;

namespace {

struct Line {
    std::uint64_t number = 0;  // 1-based, in the source
    std::string text;
};

std::string errorLine(std::uint64_t number, const std::string& error) {
    return dumpExact(analysisLineError(number, error), -1);
}

// The factors of the last few moduli: a batch mostly holds one or a few, and factoring a
// large prime M costs more than the rest of its line.
class FactorCache {
  public:
    std::shared_ptr<const FactoredModulus> of(const WideInt& m) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (const std::shared_ptr<const FactoredModulus>& known : known_) {
                if (known->m == m) {
                    return known;
                }
            }
        }
        // Outside the lock: the other threads go on while this one factors.
        auto factors = std::make_shared<const FactoredModulus>(FactoredModulus::of(m));
        const std::lock_guard<std::mutex> lock(mutex_);
        if (known_.size() == kKept) {
            known_.erase(known_.begin());
        }
        known_.push_back(factors);
        return factors;
    }

  private:
    static constexpr std::size_t kKept = 16;
    std::mutex mutex_;
    std::vector<std::shared_ptr<const FactoredModulus>> known_;
};

// The JSON line of one generator, or of the reason it cannot be read.
std::string lineReport(const Line& line, const BatchSettings& settings, FactorCache& cache,
                       bool& bad) {
    // Fields apart by blanks or commas, as a spreadsheet's export writes them.
    std::string text = line.text;
    std::replace(text.begin(), text.end(), ',', ' ');
    std::istringstream words(text);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) {
        fields.push_back(word);
    }
    if (fields.size() < 3 || fields.size() > 4) {
        bad = true;
        return errorLine(line.number,
                         "expected M A C [Zo], got " + std::to_string(fields.size()) + " fields");
    }
    const char* names[] = {"M", "A", "C", "Zo"};
    WideInt values[4] = {0, 0, 0, 1};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::string reason;
        const std::optional<WideInt> value = readStrictInteger(fields[i], reason);
        if (!value) {
            bad = true;
            return errorLine(line.number, std::string(names[i]) + ": " + reason);
        }
        values[i] = *value;
    }
    if (values[0] < 1) {
        bad = true;
        return errorLine(line.number, "M must be from 1 to 2^128");
    }
    AnalysisRequest request;
    request.generator = AnyGenerator(IntegerLcg(values[0], values[1], values[2], values[3]));
    request.factors = cache.of(values[0]);
    request.dimensions = settings.dimensions;
    request.normalization = settings.normalization;
    request.projections = settings.projections;
    // A line has no picture to stop; the run stops between lines.
    return dumpExact(analysisLineJson(line.number, analyzeGenerator(request, RunControl{})), -1);
}

bool skipped(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    return first == std::string::npos || text[first] == '#';
}

// Lines in flight per thread: enough that a slow line does not idle the others.
constexpr std::size_t kLinesPerThread = 64;
// What the calling thread keeps for its own work under an address-space limit.
constexpr std::uint64_t kCallerReserve = std::uint64_t{32} << 20;
// A generator line is a few numbers: a longer one is an error, and memory stays small.
constexpr std::size_t kLongestLine = 4096;

// The generator lines of a regular file, for the progress bar: a pass of its own.
std::int64_t countGenerators(const std::string& source, const std::string& label) {
    LineReader reader(kLongestLine);
    std::string error;
    if (!reader.open(source, label, error)) {
        return 0;
    }
    std::int64_t count = 0;
    for (std::string text;
         reader.next(text, interruptRequested, error) == LineReader::Status::Line;) {
        count += skipped(text) ? 0 : 1;
    }
    return count;
}

}  // namespace

int analyzeBatch(const std::string& source, const BatchSettings& settings, std::ostream& out,
                 std::ostream& err) {
    std::string label = "standard input";
    if (source != "-") {
        label = shown(source);
        label.insert(label.begin(), '\'');
        label.push_back('\'');
    }
    LineReader reader(kLongestLine);
    std::string error;
    if (!reader.open(source, label, error)) {
        return failure(err, error);
    }
    std::atomic<std::int64_t> finished{0};
    FactorCache cache;
    OrderedRun run(
        [&settings, &cache](OrderedItem& item) {
            // A line cut at its length bound arrives with its error.
            if (item.output.empty()) {
                item.output = lineReport({item.number, item.input}, settings, cache, item.flagged);
            }
        },
        [&out, &finished](const OrderedItem& item, bool flush) {
            out << item.output << "\n";
            if (flush) {
                out.flush();
            }
            ++finished;
            return static_cast<bool>(out);
        },
        endTheoryThread);
    const auto cores = static_cast<unsigned>(defaultWorkerThreads());
    // Under an address-space limit threads that start may still find no room for their
    // heaps, and an allocator without room retries at every call: start only those that fit.
    // On one core the reading thread works each line itself: a helper would only trade the
    // core with it at every line.
    run.start(cores > 1 ? threadsWithinAddressSpace(static_cast<int>(cores), kCallerReserve) : 0,
              kLinesPerThread * cores);

    const InterruptScope scope;
    // The bar needs the count, which only a regular file gives before its end.
    std::optional<ProgressBar> bar;
    if (!settings.quiet && reader.size() && isatty(STDERR_FILENO) == 1) {
        try {
            bar.emplace(finished, countGenerators(source, label), true);
        } catch (const std::system_error&) {
            // No thread for the bar: the work goes on without it.
        }
    }
    const auto stop = [&run] { return interruptRequested() || run.stopped(); };
    LineReader::Status status = LineReader::Status::Line;
    for (std::uint64_t number = 1; !stop(); ++number) {
        OrderedItem item;
        status = reader.next(item.input, stop, error);
        if (status != LineReader::Status::Line) {
            break;
        }
        if (skipped(item.input)) {
            continue;
        }
        item.number = number;
        if (reader.cut()) {
            item.flagged = true;
            item.output =
                errorLine(number, "longer than " + std::to_string(kLongestLine) + " bytes");
            item.input.clear();
        }
        if (!run.put(std::move(item))) {
            break;
        }
    }
    const bool interrupted = interruptRequested();
    if (interrupted) {
        run.stop();
    }
    const OrderedRun::Tally tally = run.finish();
    bar.reset();
    if (tally.writeFailed) {
        // main tells a failed output, or ends quietly where the reader left.
        return tally.flagged != 0 ? kExitFailure : kExitOk;
    }
    if (status == LineReader::Status::Failed) {
        return failure(err, error);
    }
    if (interrupted) {
        err << "pellucine-cli: interrupted after " << tally.written << " of " << tally.put
            << " generators read\n";
        return kExitInterrupted;
    }
    if (tally.put == 0) {
        return failure(err, "no generator to analyse in " + label +
                                " (it holds no line but blank ones and comments)");
    }
    return tally.flagged != 0 ? kExitFailure : kExitOk;
}
