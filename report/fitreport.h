#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/anygenerator.h"
#include "input/valuereader.h"
#include "stats/fit.h"

namespace pellucine {

// The documents of a fit (stats/fit.h): its JSON object, its table, the lines of its
// picture, each the same for every front end.

// Where the samples of a fit came from, as the documents name it.
struct FitOrigin {
    std::optional<std::string> input;  // the file read ("-" standard input); none: drawn
    std::string inputLabel;            // how the text names it, made safe for a terminal
    InputFormat format = InputFormat::Text;
    int column = 0;  // 0: a line holds one number
    // Where the least and greatest values of the input came, for the note on samples outside
    // the support.
    std::optional<PlacedValue> least;
    std::optional<PlacedValue> greatest;
    bool byLine = true;
    std::optional<TextFindings> text;  // what a text input showed of its layout
    AnyGenerator generator;            // the drawn samples'
};

// The report as one JSON object (keys in nlohmann::json's order), wide integers marked for
// dumpExact.
nlohmann::json fitJson(const FitReport& report, const FitOrigin& origin);

// The report as its table, each line ending in a newline.
std::string fitText(const FitReport& report, const FitOrigin& origin);

// The report's notes, worded, in its order; the defaults assumed only for samples read.
std::vector<std::string> fitNoteTexts(const FitReport& report, const FitOrigin& origin);

// "bootstrap: 1000 resamples of 500 samples, each drawn, sorted, refitted and tested, on 8
// threads", with its newline; "" where no bootstrap ran.
std::string fitBootstrapText(const FitReport& report);

// The picture's title: the distribution with its estimates shortened, the count, the source.
std::string fitPictureTitle(const FitReport& report, const FitOrigin& origin);

// The picture's corner: the verdict at its level with what rejects, then the p-values of
// every test and of the serial correlation, two to a line.
std::vector<std::string> fitPictureCorner(const FitReport& report);

// The ranking of several fits as one JSON object: each candidate's document (as fitJson
// makes it, with its "failure" where it has no fit) and the ranking by AIC.
nlohmann::json fitRankingJson(const FitRanking& ranking, const FitOrigin& origin);

// The ranking as one table by AIC, with each candidate's log-likelihood, BIC, estimated
// parameters, p-values and verdict, then its parameters and notes.
std::string fitRankingText(const FitRanking& ranking, const FitOrigin& origin);

}  // namespace pellucine
