#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/wideint.h"
#include "theory/normalization.h"
#include "theory/spectral.h"

namespace pellucine {

// The figure of merit over projections: the tuples (U_i1, ..., U_ik) of the lags in an index
// set {i1 < ... < ik}, i1 = 1, lie on the dual lattice {s: sum s_j * A^(i_j - 1) = 0 mod M};
// its shortest vector, normalised, judges that projection.

// One index set, 1-based, ascending, starting at 1.
using IndexSet = std::vector<int>;

constexpr int kProjectionIndexMost = 1024;
constexpr std::size_t kProjectionsMost = 1000000;

// "1,2,5"; a run of successive indices from 1 as "1-24".
std::string indexSetName(const IndexSet& set);

// A shortest dual vector of the tuples (U_k+i1-1, ..., U_k+ik-1) for ascending lags i1 >= 1,
// k = 2 .. 32, over the cycle: the same as for the lags moved to start at 1, since every
// shift of the cycle's tuples is the cycle's tuples again. For a view of any projection.
DualVector projectionVector(const WideInt& m, const WideInt& a, const IndexSet& lags);

struct ProjectionFigure {
    std::size_t projection = 0;  // its place in the criterion's list
    WideInt nuSquared;
    std::vector<Int128> vector;
    double figure = 0;  // S of the projection
};

struct MeritReport {
    double figure = 0;      // the least S over the projections evaluated
    std::size_t worst = 0;  // the projection giving it; the first listed among equals
    bool complete = false;  // every projection evaluated (false: discarded early)
    std::vector<ProjectionFigure> figures;  // in the criterion's order, as far as evaluated
};

// Adds a projection's figure to a report being built; returns whether it ends the evaluation
// (below discardBelow), the report then incomplete and trialOrder, where given, moving the
// projection at position to the front so that the next candidate tries it first.
bool addMeritFigure(MeritReport& report, ProjectionFigure figure,
                    std::optional<double> discardBelow, std::vector<std::size_t>* trialOrder,
                    std::size_t position);

// Puts a report's figures in the criterion's order and names the least and its projection.
void finishMerit(MeritReport& report);

// M_{t1, ..., td}: the successive sets {1..t} for t = 2 .. t1, then for k = 2 .. d every
// {1, i2, ..., ik} with 1 < i2 < ... < ik <= tk not already listed.
class MeritCriterion {
  public:
    // bounds t1 .. td: t1 in 2 .. 32, d <= 32, every tk in k .. kProjectionIndexMost, and at
    // most kProjectionsMost sets (std::invalid_argument otherwise, saying which).
    explicit MeritCriterion(std::vector<int> bounds);

    const std::vector<int>& bounds() const { return bounds_; }
    const std::vector<IndexSet>& projections() const { return sets; }
    // "24,64,16,12,10".
    std::string name() const;

    // The figures of m (1 .. 2^128) and a (taken mod m). With discardBelow, stops at the first
    // projection whose figure is strictly below it; the projections are tried smallest first,
    // so the answer is the same, only cheaper.
    // A trial order, when given, is one from trialOrder() that evaluate keeps reordering:
    // the projection that stopped an evaluation moves to the front, as it is likely to stop
    // the next candidate's too.
    MeritReport evaluate(const WideInt& m, const WideInt& a, Normalization normalization,
                         std::optional<double> discardBelow = std::nullopt,
                         std::vector<std::size_t>* trialOrder = nullptr) const;

    // The projections' places, smallest dimension first.
    const std::vector<std::size_t>& trialOrder() const { return order; }

  private:
    std::vector<int> bounds_;
    std::vector<IndexSet> sets;
    std::vector<std::size_t> order;  // by dimension, then as listed
    int largestIndex = 1;
};

}  // namespace pellucine
