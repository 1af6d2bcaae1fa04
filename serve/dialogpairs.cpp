/*
 * Turns one set of typed fields into the pairs their run would plot. dialogPairs works through its
 * checks in order, each able to end the call with refused set, then configures a SampleRun whose
 * pairs CollectPairs appends straight to the result. refused thus separates a request that never
 * ran from a run whose outcome left a message.
 */
#include "serve/dialogpairs.h"

#include <sstream>

#include "engine/randomvariate.h"

namespace pellucine {

namespace {

class CollectPairs : public PairSink {
  public:
    explicit CollectPairs(std::vector<SamplePair>& pairs) : pairs(pairs) {}
    bool put(SamplePair pair) override {
        pairs.push_back(pair);
        return true;
    }

  private:
    std::vector<SamplePair>& pairs;
};

}  // namespace

DialogPairs dialogPairs(const DialogPairsRequest& request, std::int64_t most) {
    DialogPairs result;
    if (!isDistribution(request.selection)) {
        result.refused = true;
        result.message = "no such distribution";
        return result;
    }
    RandomVariate generator(7, 160000000, 5, 3);
    storeConstants(generator, request.fields);
    const FieldCheck check = checkRunFields(request.selection, request.fields, generator);
    if (!check.message.empty()) {
        result.refused = true;
        result.message = check.message;
        return result;
    }
    if (check.setup.count > most) {
        result.refused = true;
        result.message = "'Iterations' is over the explorer's bound of " + std::to_string(most);
        return result;
    }
    // The run needs a stream to write on; what lands there is dropped, since only the pairs, the
    // scale and the outcome are passed on.
    std::ostringstream unused;
    SampleRun run(unused, check.setup.count);
    configureRun(run, check.setup, generator);
    CollectPairs sink(result.pairs);
    run.setSink(&sink);
    run.generate(check.setup.count, check.setup.kind);
    result.scale = run.scale;
    RunOutcome outcome;
    outcome.stop = run.stop;
    result.message = outcomeMessage(outcome, outputFileName(request.selection));
    return result;
}

}  // namespace pellucine
