#include "theory/projections.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <stdexcept>

namespace pellucine {

namespace {

// Every {1, i2, ..., ik} with 1 < i2 < ... < ik <= top, in lexicographic order.
void addSets(int k, int top, std::set<IndexSet>& seen, std::vector<IndexSet>& sets) {
    IndexSet set(static_cast<std::size_t>(k));
    set[0] = 1;
    for (int j = 1; j < k; ++j) {
        set[static_cast<std::size_t>(j)] = j + 1;
    }
    for (;;) {
        if (seen.insert(set).second) {
            if (sets.size() >= kProjectionsMost) {
                throw std::invalid_argument("projections: more than " +
                                            std::to_string(kProjectionsMost) + " index sets");
            }
            sets.push_back(set);
        }
        // The next combination: raise the last entry that can rise, reset those after it.
        int j = k - 1;
        while (j >= 1 && set[static_cast<std::size_t>(j)] == top - (k - 1 - j)) {
            --j;
        }
        if (j < 1) {
            return;
        }
        ++set[static_cast<std::size_t>(j)];
        for (int i = j + 1; i < k; ++i) {
            set[static_cast<std::size_t>(i)] = set[static_cast<std::size_t>(i - 1)] + 1;
        }
    }
}

std::string joined(const std::vector<int>& values) {
    std::string text;
    for (int value : values) {
        if (!text.empty()) {
            text.push_back(',');
        }
        text.append(std::to_string(value));
    }
    return text;
}

}  // namespace

std::string indexSetName(const IndexSet& set) {
    bool successive = set.size() > 2;
    for (std::size_t i = 0; i < set.size() && successive; ++i) {
        successive = set[i] == static_cast<int>(i) + 1;
    }
    if (successive) {
        return "1-" + std::to_string(set.size());
    }
    return joined(set);
}

DualVector projectionVector(const WideInt& m, const WideInt& a, const IndexSet& lags) {
    if (lags.size() < 2 || lags.size() > static_cast<std::size_t>(kSpectralWideMost) ||
        lags[0] < 1 || !std::is_sorted(lags.begin(), lags.end()) ||
        std::adjacent_find(lags.begin(), lags.end()) != lags.end() ||
        lags.back() - lags.front() >= kProjectionIndexMost) {
        throw std::invalid_argument("projections: 2 to 32 ascending lags from 1, at most " +
                                    std::to_string(kProjectionIndexMost) + " apart");
    }
    const WideInt base = a % m;
    std::vector<WideInt> coefficients;
    WideInt power = 1;
    int lag = lags.front();
    for (int next : lags) {
        for (; lag < next; ++lag) {
            power = power * base % m;
        }
        coefficients.push_back(power);
    }
    coefficients[0] = 1;
    return shortestDualVector(m, coefficients);
}

MeritCriterion::MeritCriterion(std::vector<int> bounds) : bounds_(std::move(bounds)) {
    if (bounds_.empty() || bounds_.size() > static_cast<std::size_t>(kSpectralWideMost)) {
        throw std::invalid_argument("projections: 1 to 32 bounds");
    }
    if (bounds_[0] < kSpectralLeast || bounds_[0] > kSpectralWideMost) {
        throw std::invalid_argument("projections: the first bound from 2 to 32");
    }
    for (std::size_t k = 2; k <= bounds_.size(); ++k) {
        const int top = bounds_[k - 1];
        if (top < static_cast<int>(k) || top > kProjectionIndexMost) {
            throw std::invalid_argument("projections: bound " + std::to_string(k) + " from " +
                                        std::to_string(k) + " to " +
                                        std::to_string(kProjectionIndexMost));
        }
    }
    std::set<IndexSet> seen;
    for (int t = kSpectralLeast; t <= bounds_[0]; ++t) {
        addSets(t, t, seen, sets);
    }
    for (std::size_t k = 2; k <= bounds_.size(); ++k) {
        addSets(static_cast<int>(k), bounds_[k - 1], seen, sets);
    }
    order.resize(sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        order[i] = i;
        largestIndex = std::max(largestIndex, sets[i].back());
    }
    std::stable_sort(order.begin(), order.end(), [this](std::size_t x, std::size_t y) {
        return sets[x].size() < sets[y].size();
    });
}

std::string MeritCriterion::name() const {
    return joined(bounds_);
}

MeritReport MeritCriterion::evaluate(const WideInt& m, const WideInt& a,
                                     Normalization normalization,
                                     std::optional<double> discardBelow,
                                     std::vector<std::size_t>* trialOrder) const {
    // Word-sized moduli keep their powers and coefficients in words, computed only as far as
    // the projections tried need them: most candidates stop after a few.
    const bool word = m < kWordModulus;
    std::vector<WideInt> powers;
    std::vector<std::uint64_t> wordPowers;
    const auto m64 = word ? static_cast<std::uint64_t>(m) : 0;
    const auto base64 = word ? static_cast<std::uint64_t>(a % m) : 0;
    const bool narrow = m64 <= (std::uint64_t{1} << 32);
    auto wordPower = [&](int index) {
        while (static_cast<int>(wordPowers.size()) < index) {
            if (wordPowers.empty()) {
                wordPowers.push_back(1 % m64);
            } else if (narrow) {
                wordPowers.push_back(wordPowers.back() * base64 % m64);
            } else {
                wordPowers.push_back(static_cast<std::uint64_t>(
                    static_cast<UInt128>(wordPowers.back()) * base64 % m64));
            }
        }
        return wordPowers[static_cast<std::size_t>(index - 1)];
    };
    if (!word) {
        const WideInt base = a % m;
        powers.push_back(1);
        for (int i = 1; i < largestIndex; ++i) {
            powers.push_back(powers.back() * base % m);
        }
    }
    // gamma_k * m^(2/k) by dimension, as the projections tried need them.
    std::array<double, kSpectralWideMost + 1> denominators{};
    auto denominator = [&](int k) {
        double& value = denominators[static_cast<std::size_t>(k)];
        if (value == 0) {
            value = normalizationDenominator(m, k, normalization);
        }
        return value;
    };
    MeritReport report;
    report.complete = true;
    std::vector<WideInt> coefficients;
    std::vector<std::uint64_t> wordCoefficients;
    DualVectorChain chain;
    const std::vector<std::size_t>& places = trialOrder ? *trialOrder : order;
    for (std::size_t position = 0; position < places.size(); ++position) {
        const std::size_t index = places[position];
        const IndexSet& set = sets[index];
        const int k = static_cast<int>(set.size());
        DualVector dual;
        if (word) {
            wordCoefficients.clear();
            for (int i : set) {
                wordCoefficients.push_back(wordPower(i));
            }
            wordCoefficients[0] = 1;
            dual = chain.shortest(static_cast<std::uint64_t>(m), wordCoefficients);
        } else {
            coefficients.clear();
            for (int i : set) {
                coefficients.push_back(powers[static_cast<std::size_t>(i - 1)]);
            }
            dual = chain.shortest(m, coefficients);
        }
        ProjectionFigure figure;
        figure.projection = index;
        figure.figure = normalizedFigure(dual.nuSquared, denominator(k));
        figure.nuSquared = dual.nuSquared;
        figure.vector = std::move(dual.vector);
        if (addMeritFigure(report, std::move(figure), discardBelow, trialOrder, position)) {
            break;
        }
    }
    finishMerit(report);
    return report;
}

bool addMeritFigure(MeritReport& report, ProjectionFigure figure,
                    std::optional<double> discardBelow, std::vector<std::size_t>* trialOrder,
                    std::size_t position) {
    const bool stops = discardBelow && figure.figure < *discardBelow;
    report.figures.push_back(std::move(figure));
    if (stops) {
        report.complete = false;
        if (trialOrder && position > 0) {
            std::rotate(trialOrder->begin(), trialOrder->begin() + static_cast<long>(position),
                        trialOrder->begin() + static_cast<long>(position) + 1);
        }
    }
    return stops;
}

void finishMerit(MeritReport& report) {
    std::sort(report.figures.begin(), report.figures.end(),
              [](const ProjectionFigure& x, const ProjectionFigure& y) {
                  return x.projection < y.projection;
              });
    report.figure = report.figures.front().figure;
    report.worst = report.figures.front().projection;
    for (const ProjectionFigure& figure : report.figures) {
        if (figure.figure < report.figure) {
            report.figure = figure.figure;
            report.worst = figure.projection;
        }
    }
}

}  // namespace pellucine
