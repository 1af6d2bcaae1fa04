/*
 * Runs small searches, writes them as JSON lines and gives those lines to mergeShardTexts, which
 * must either rebuild the same result or report the expected fault. Spoiled shards are short
 * literals or are built from genuine output, and their faults are compared in the final words of
 * mergeFaultText, so a change of wording there has to be made in these tables too.
 */
#include "report/searchreport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace pellucine;

namespace {

// Small enough to run in every test; the tests set the shard fields themselves where they need
// more than one shard.
SearchParameters nearSqrtSearch() {
    // Multipliers near 2^64 of M = 2^128: lengths and vector entries beyond 64 bits, some
    // of them negative.
    SearchParameters p;
    p.m = WideInt(1) << 128;
    p.c = 1;
    p.bounds = {4};
    p.best = 3;
    p.source = CandidateSource::NearSqrt;
    p.count = 6;
    return p;
}

TEST(SearchReport, AShardWrittenAndReadBackIsTheSameResult) {
    const SearchParameters p = nearSqrtSearch();
    const SearchResult result = runSearch(p);
    const std::string lines = searchJsonLines(p, result);
    const SearchMergeReport read = mergeShardTexts({lines});
    // The message is evaluated only when the assertion fails, that is when a fault is set, so the
    // dereference never meets an empty optional.
    ASSERT_FALSE(read.fault) << read.fault->what;
    EXPECT_TRUE(read.notes.empty());
    const SearchResult& back = read.merged.result;
    // Fatal on purpose: the loop indexes both lists by the same i and would run past the shorter
    // one. The check on figures below guards its inner loop in the same way.
    ASSERT_EQ(back.best.size(), result.best.size());
    for (std::size_t i = 0; i < back.best.size(); ++i) {
        const MeritReport& x = back.best[i].report;
        const MeritReport& y = result.best[i].report;
        EXPECT_EQ(back.best[i].a, result.best[i].a);
        EXPECT_EQ(back.best[i].latticeModulus, result.best[i].latticeModulus);
        EXPECT_EQ(x.figure, y.figure);
        EXPECT_EQ(x.worst, y.worst);
        ASSERT_EQ(x.figures.size(), y.figures.size());
        for (std::size_t j = 0; j < x.figures.size(); ++j) {
            EXPECT_EQ(x.figures[j].nuSquared, y.figures[j].nuSquared);
            EXPECT_EQ(x.figures[j].vector, y.figures[j].vector);
            EXPECT_EQ(x.figures[j].figure, y.figures[j].figure);
        }
    }
    // Writing the merged result again must give the same text byte for byte, which also covers the
    // parameters and whatever fields the loop above does not compare.
    EXPECT_EQ(searchJsonLines(read.merged.parameters, back), lines);
    EXPECT_EQ(searchText(read.merged.parameters, back), searchText(p, result));
}

TEST(SearchReport, MergeStopsAtTheFirstFaultItReads) {
    SearchParameters p = nearSqrtSearch();
    // The last case of the table expects shard 2 to keep 2 multipliers: six candidates over three
    // shards leave two each, fewer than best = 3.
    p.shardCount = 3;
    std::vector<std::optional<std::string>> texts;
    for (std::uint64_t i = 1; i <= 3; ++i) {
        p.shardIndex = i;
        texts.emplace_back(searchJsonLines(p, runSearch(p)));
    }
    // Places count from 0 but shards from 1, so texts[0] put at place 1 is shard 1 a second time.
    // The last case cuts shard 2 after its first newline, leaving a search line with no
    // multipliers.
    const struct {
        std::size_t at;
        std::optional<std::string> text;
        MergeFaultKind kind;
        std::optional<std::size_t> line;
        const char* words;
    } cases[] = {
        {1, std::nullopt, MergeFaultKind::Unreadable, std::nullopt, "cannot read 'f'"},
        {1, "{\"rank\":1}\n", MergeFaultKind::NotAShard, std::nullopt,
         "'f' is not a shard of a search: no search line"},
        {1, "\n[1]\n", MergeFaultKind::NotAShard, 2,
         "'f' is not a shard of a search: line 2: not a JSON object"},
        {1, texts[0], MergeFaultKind::Unmergeable, std::nullopt,
         "cannot merge: shard 1 given twice"},
        {1, texts[1]->substr(0, texts[1]->find('\n') + 1), MergeFaultKind::Refused, 1,
         "cannot merge: 'f', line 1: 0 multipliers where its counts keep 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        // A fresh copy for each case, so that one spoiled shard does not carry over into the next.
        std::vector<std::optional<std::string>> given = texts;
        given[c.at] = c.text;
        std::vector<std::size_t> asked;
        const SearchMergeReport merged = mergeShardTexts(given.size(), [&](std::size_t i) {
            asked.push_back(i);
            return given[i];
        });
        ASSERT_TRUE(merged.fault);
        EXPECT_EQ(merged.fault->kind, c.kind);
        EXPECT_EQ(merged.fault->line, c.line);
        EXPECT_EQ(mergeFaultText(*merged.fault, "f"), c.words);
        // Faults met while reading end the reading: the third shard is never asked for.
        const bool whileReading =
            c.kind == MergeFaultKind::Unreadable || c.kind == MergeFaultKind::NotAShard;
        // Every case spoils place 1, so a fault met while reading leaves places 0 and 1 asked for,
        // and any other fault is found only after all three.
        EXPECT_EQ(asked.size(), whileReading ? 2u : 3u);
        // The words are made with the fixed name 'f' and cannot show which file was meant, so the
        // place is compared here.
        if (c.kind == MergeFaultKind::Refused) {
            EXPECT_EQ(merged.fault->file, c.at);
        }
    }
}

}  // namespace

// A shard whose fields are missing or of the wrong kind is told in the file's words: which
// field, and what is wrong with it.
TEST(SearchReport, AShardsBadFieldIsToldByItsName) {
    const SearchParameters p = nearSqrtSearch();
    const std::string good = searchJsonLines(p, runSearch(p));
    const std::string head = good.substr(0, good.find('\n') + 1);
    // Changes the first occurrence only. The searched text must occur in the output: otherwise
    // find gives npos and replace throws std::out_of_range.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // The first missing field is the one named: a search holding only 'm' gets past it and stops
    // at 'c', and a multiplier with rank and a stops at 'latticeModulus'.
    const struct {
        std::string text;
        const char* words;
    } cases[] = {
        {"{\"search\":5}\n", "line 1: the field 'm' is asked of 'search', which is not an object"},
        {"{\"search\":{\"m\":7}}\n", "line 1: no field 'c'"},
        {replaced("\"best\":3", "\"best\":\"three\""),
         "line 1: the field 'best' holds a value of the wrong kind"},
        {replaced("\"rank\":1", "\"rank\":[1]"),
         "line 2: the field 'rank' holds a value of the wrong kind"},
        {replaced("\"set\":[1,2]", "\"set\":\"1,2\""),
         "line 2: the field 'set' holds a value of the wrong kind"},
        {replaced("\"vector\":[", "\"vector\":[\"-1x\","), "line 2: not a whole number"},
        {head + "{\"rank\":1,\"a\":5}\n", "line 2: no field 'latticeModulus'"},
    };
    for (const auto& c : cases) {
        // Shards can be long, so the trace shows at most their first 200 characters; substr
        // accepts shorter texts as they are.
        SCOPED_TRACE(c.text.substr(0, 200));
        const SearchMergeReport merged = mergeShardTexts({c.text});
        ASSERT_TRUE(merged.fault);
        EXPECT_EQ(mergeFaultText(*merged.fault, "f"),
                  std::string("'f' is not a shard of a search: ") + c.words);
    }
}
