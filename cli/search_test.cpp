#include "cli/search.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cli/shell_test.h"

namespace {

ShellOutcome search(const std::vector<const char*>& words) {
    return callCommand(searchCommand, words);
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(Search, RefusesUsageErrors) {
    const std::vector<std::vector<const char*>> table = {
        {"--from", "1", "--to", "9"},
        {"--m", "1021"},
        {"--m", "1021", "--random", "5", "--near-sqrt", "3"},
        {"--m", "1021", "--from", "1"},
        {"--m", "1021", "--c", "1", "--multiplicative", "--random", "5"},
        {"--m", "1021", "--projections", "8,x", "--random", "5"},
        {"--m", "1021", "--projections", "40", "--random", "5"},
        {"--m", "1021", "--projections", "8", "--dimensions", "8", "--random", "5"},
        {"--m", "1021", "--dimensions", "33", "--random", "5"},
        {"--m", "1021", "--normalize", "densest", "--random", "5"},
        {"--m", "1021", "--shard", "0/3", "--random", "5"},
        {"--m", "1021", "--shard", "4/3", "--random", "5"},
        {"--m", "1021", "--shard", "2", "--random", "5"},
        {"--m", "1021", "--random-seed", "4", "--from", "1", "--to", "5"},
        {"--m", "1021", "--best", "0", "--random", "5"},
        {"--m", "1021", "--threads", "0", "--random", "5"},
        {"--m", "1/2", "--random", "5"},
        {"--m", "1", "--random", "5"},
        {"--merge"},
        {"--merge", "shard.jsonl", "--m", "1021"},
    };
    for (const std::vector<const char*>& words : table) {
        const ShellOutcome outcome = search(words);
        EXPECT_EQ(outcome.code, 2) << words.size() << " " << words.back() << ": " << outcome.err;
        EXPECT_NE(outcome.err.find("pellucine-cli"), std::string::npos);
    }
}

TEST(Search, RefusesSearchesItCannotRun) {
    const std::vector<std::vector<const char*>> table = {
        {"--m", "1021", "--near-sqrt", "4"},
        {"--m", "1021", "--from", "5", "--to", "1021"},
        {"--m", "1021", "--from", "9", "--to", "5"},
        {"--m", "1000", "--c", "5", "--random", "4"},
    };
    for (const std::vector<const char*>& words : table) {
        const ShellOutcome outcome = search(words);
        EXPECT_EQ(outcome.code, 1) << words[1] << " " << words[3] << ": " << outcome.err;
        EXPECT_TRUE(outcome.out.empty());
    }
}

TEST(Search, WideModuliNotPowersOfTwo) {
    // A prime and a composite above 2^64, with their periods checked from their factors.
    const std::vector<std::vector<const char*>> table = {
        {"--m", "2^127-1", "--random", "40"},
        {"--m", "2^127-1", "--c", "1", "--from", "0", "--to", "3"},
        {"--m", "4*3^41", "--c", "1", "--from", "1", "--to", "30"},
    };
    for (std::vector<const char*> words : table) {
        for (const char* word : {"--dimensions", "4", "--best", "1", "--json", "--quiet"}) {
            words.push_back(word);
        }
        const ShellOutcome outcome = search(words);
        ASSERT_EQ(outcome.code, 0) << words[1] << ": " << outcome.err;
        EXPECT_NE(outcome.out.find("\"a\":"), std::string::npos) << outcome.out;
    }
}

TEST(Search, ReportsTheBestInARankedTableAndTheirTablesOnAsking) {
    // The tables of lattice structure give 65 and 377 as the best by M_8 for M 1021.
    const ShellOutcome text =
        search({"--m", "1021", "--from", "1", "--to", "1020", "--best", "2", "--quiet"});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("; 256 of the 1020 examined reach the best period\n"
                            "\n"
                            " rank    A              figure  worst projection\n"
                            "    1   65  0.6906942012354915  1-6\n"
                            "    2  377  0.6906942012354915  1-6\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("normalised by best"), std::string::npos);
    // The projections' tables only on asking, after the ranked table.
    EXPECT_EQ(text.out.find("nu^2"), std::string::npos) << text.out;
    const ShellOutcome details = search(
        {"--m", "1021", "--from", "1", "--to", "1020", "--best", "2", "--quiet", "--details"});
    ASSERT_EQ(details.code, 0) << details.err;
    EXPECT_EQ(details.out.substr(0, text.out.size()), text.out);
    EXPECT_NE(details.out.find("#1  A = 65  figure 0.69069"), std::string::npos) << details.out;
    EXPECT_NE(details.out.find("#2  A = 377"), std::string::npos);
    EXPECT_NE(details.out.find("worst projection 1-6"), std::string::npos);
    EXPECT_NE(details.out.find("    1-8  nu^2 7  S "), std::string::npos);
    EXPECT_EQ(search({"--m", "1021", "--from", "1", "--to", "9", "--json", "--details"}).code, 2);

    // A = 5 mod 8 without an increment: the odd seeds' points lie on a lattice of M/4.
    const ShellOutcome coarse =
        search({"--m", "64", "--from", "0", "--to", "63", "--dimensions", "3", "--best", "1"});
    EXPECT_NE(coarse.out.find(" rank  A             figure  worst projection  lattice modulus\n"
                              "    1  5  0.735707739095678  1,2                            16\n"),
              std::string::npos)
        << coarse.out;

    // Multipliers and lengths beyond 64 bits stay exact JSON integers.
    const ShellOutcome wide = search({"--m", "2^128", "--c", "1", "--near-sqrt", "2",
                                      "--dimensions", "4", "--best", "1", "--json", "--quiet"});
    ASSERT_EQ(wide.code, 0) << wide.err;
    EXPECT_NE(wide.out.find("\"m\":340282366920938463463374607431768211456,"), std::string::npos);
    // 2^64 - 3 and 2^64 + 1 are the nearest of full period; the triples of both lie on few
    // planes, and 2^64 - 3 ranks first.
    EXPECT_NE(wide.out.find("\"a\":18446744073709551613,"), std::string::npos) << wide.out;
    EXPECT_NE(wide.out.find("\"nuSquared\":340282366920938463352694142989510901770,"),
              std::string::npos);
    EXPECT_NE(wide.out.find("\"normalization\":\"best\""), std::string::npos);
    EXPECT_NE(wide.out.find("\"latticeModulus\":340282366920938463463374607431768211456,"),
              std::string::npos);
}

TEST(Search, MergesShardsAndNamesWhatIsMissing) {
    const std::vector<const char*> base = {"--m",    "4093", "--random", "400",
                                           "--best", "3",    "--json",   "--quiet"};
    auto runShard = [&](const char* shard) {
        std::vector<const char*> words = base;
        words.push_back("--shard");
        words.push_back(shard);
        return search(words);
    };
    const std::string one = search(base).out;
    std::vector<std::string> paths;
    for (const char* shard : {"1/3", "2/3", "3/3"}) {
        const ShellOutcome outcome = runShard(shard);
        ASSERT_EQ(outcome.code, 0) << outcome.err;
        paths.push_back(temporaryPath(std::string("search-shard-") + shard[0] + ".jsonl"));
        writeFile(paths.back(), outcome.out);
    }
    const ShellOutcome merged =
        search({"--merge", paths[2].c_str(), paths[0].c_str(), paths[1].c_str(), "--json"});
    ASSERT_EQ(merged.code, 0) << merged.err;
    EXPECT_EQ(merged.out, one);

    const ShellOutcome partial = search({"--merge", paths[1].c_str()});
    EXPECT_EQ(partial.code, 1);
    EXPECT_NE(partial.err.find("shards missing: 1, 3 of 3"), std::string::npos) << partial.err;
    EXPECT_NE(partial.out.find("\n    1  "), std::string::npos) << partial.out;

    // Vectors and lengths beyond 64 bits, negative entries too, come back exact.
    const std::vector<const char*> wide = {"--m", "2^128",  "--c", "1",      "--near-sqrt",
                                           "6",   "--best", "3",   "--json", "--quiet"};
    std::vector<std::string> widePaths;
    for (const char* shard : {"1/2", "2/2"}) {
        std::vector<const char*> words = wide;
        words.push_back("--shard");
        words.push_back(shard);
        widePaths.push_back(temporaryPath(std::string("search-wide-") + shard[0] + ".jsonl"));
        writeFile(widePaths.back(), search(words).out);
    }
    const ShellOutcome wideMerged =
        search({"--merge", widePaths[0].c_str(), widePaths[1].c_str(), "--json"});
    ASSERT_EQ(wideMerged.code, 0) << wideMerged.err;
    EXPECT_EQ(wideMerged.out, search(wide).out);
    EXPECT_NE(wideMerged.out.find("\"vector\":[-18446744073709551"), std::string::npos);

    std::vector<const char*> other = {"--m", "4093",   "--random", "400",     "--best",
                                      "4",   "--json", "--quiet",  "--shard", "3/3"};
    const std::string foreign = temporaryPath("search-foreign.jsonl");
    writeFile(foreign, search(other).out);
    const ShellOutcome refused = search({"--merge", paths[0].c_str(), foreign.c_str()});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("another search"), std::string::npos) << refused.err;
    EXPECT_TRUE(refused.out.empty());

    const std::string broken = temporaryPath("search-broken.jsonl");
    writeFile(broken, "{\"rank\":1}\n");
    EXPECT_EQ(search({"--merge", broken.c_str()}).code, 1);
    EXPECT_EQ(search({"--merge", temporaryPath("search-absent.jsonl").c_str()}).code, 1);
}

// The text with line `line` (from 1) changed: its first `from` becomes `to`; line 0 keeps
// only the first line.
std::string edited(const std::string& text, int line, const std::string& from,
                   const std::string& to) {
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
    }
    if (line == 0) {
        return lines[0] + "\n";
    }
    std::string& target = lines[static_cast<std::size_t>(line - 1)];
    const std::size_t at = target.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    target.replace(at, from.size(), to);
    std::string joined;
    for (const std::string& l : lines) {
        joined += l + "\n";
    }
    return joined;
}

// The first "a":A of the line.
std::string firstA(const std::string& text, int line) {
    std::size_t at = 0;
    for (int i = 1; i < line; ++i) {
        at = text.find('\n', at) + 1;
    }
    const std::size_t a = text.find("\"a\":", at);
    return text.substr(a, text.find(',', a) - a);
}

TEST(Search, MergeRefusesShardsThatDoNotHoldTogether) {
    // Each shard's counts, candidates and figures are checked against what its parameters
    // give, so that a cut, edited or mixed-up file cannot pass for a complete search.
    auto shardOf = [](std::vector<const char*> words, const char* shard) {
        words.insert(words.end(), {"--best", "3", "--json", "--quiet", "--shard", shard});
        return search(words).out;
    };
    const std::vector<const char*> random = {"--m", "4093", "--random", "400"};
    const std::vector<const char*> range = {"--m",  "2^32", "--c",          "1", "--from", "1000",
                                            "--to", "3000", "--dimensions", "4"};
    const std::string r1 = shardOf(random, "1/2");
    const std::string r2 = shardOf(random, "2/2");
    const std::string g1 = shardOf(range, "1/2");
    const std::string g2 = shardOf(range, "2/2");
    const struct {
        std::string first;
        std::string second;  // edited
        const char* message;
    } cases[] = {
        {r1, edited(r2, 0, "", ""), "line 1: 0 multipliers where its counts keep 3"},
        {r1, edited(r2, 1, "\"examined\":", "\"examined\":1"), "line 1: more examined"},
        {r1, edited(r2, 1, "\"candidates\":200", "\"candidates\":201"),
         "line 1: 201 candidates where the shard has 200"},
        {r1, edited(r2, 3, firstA(r2, 3), "\"a\":5000"), "line 3: A = 5000: not below M"},
        {r1, edited(r2, 2, firstA(r2, 2), firstA(r1, 2)), "not one of the shard's candidates"},
        {g1, edited(g2, 2, firstA(g2, 2), firstA(g1, 2)), "not one of the shard's candidates"},
        {r1, edited(r2, 4, "\"figure\":0.", "\"figure\":1e308,\"was\":0."), "line 4: A = "},
        {r1, edited(r2, 2, "\"nuSquared\":", "\"nuSquared\":1"), "has nu^2 1"},
        {r1, edited(r2, 2, "\"rank\":1", "\"rank\":2"), "line 2: a rank out of order"},
    };
    const std::string first = temporaryPath("search-first.jsonl");
    const std::string second = temporaryPath("search-second.jsonl");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        writeFile(first, c.first);
        writeFile(second, c.second);
        const ShellOutcome merged = search({"--merge", first.c_str(), second.c_str(), "--json"});
        EXPECT_EQ(merged.code, 1);
        EXPECT_NE(merged.err.find(second), std::string::npos) << merged.err;
        EXPECT_NE(merged.err.find(c.message), std::string::npos) << merged.err;
        EXPECT_TRUE(merged.out.empty());
    }
    writeFile(second, g2);
    writeFile(first, g1);
    EXPECT_EQ(search({"--merge", first.c_str(), second.c_str()}).code, 0);
}

TEST(Search, InterruptedKeepsTheBestSoFar) {
    // A search far too long to finish, stopped by a signal after a moment: the best so far
    // and how far it got, marked incomplete, so a merge names it.
    const std::string code = temporaryPath("pellucine-search.code");
    const ShellOutcome stopped = shell(
        "CLI search --m 2^31-1 --projections 16,32,8 --random 1e12 --best 2 --json "
        "--quiet --threads 2 & pid=$!; sleep 0.7; kill -INT $pid; wait $pid; echo $? > '" +
        code + "'");
    EXPECT_EQ(readFile(code), "130\n");
    EXPECT_NE(stopped.err.find("interrupted after "), std::string::npos) << stopped.err;
    EXPECT_NE(stopped.out.find("\"complete\":false"), std::string::npos) << stopped.out;
    EXPECT_NE(stopped.out.find("\"rank\":2"), std::string::npos);
    const std::string path = temporaryPath("search-interrupted.jsonl");
    writeFile(path, stopped.out);
    const ShellOutcome merged = search({"--merge", path.c_str()});
    EXPECT_EQ(merged.code, 1);
    EXPECT_NE(merged.err.find("shards interrupted: 1"), std::string::npos) << merged.err;

    // A shard of a range far too long to count first: the count ends at the signal too.
    const ShellOutcome counting = shell(
        "CLI search --m 2^61-1 --from 1 --to 1e15 --shard 2/3 --json --quiet --threads 2 & "
        "pid=$!; sleep 0.5; kill -INT $pid; wait $pid; echo $? > '" +
        code + "'");
    EXPECT_EQ(readFile(code), "130\n");
    EXPECT_NE(counting.err.find("interrupted while the range's multipliers were counted"),
              std::string::npos)
        << counting.err;
    EXPECT_TRUE(counting.out.empty());
}

TEST(Search, HelpListsEveryOption) {
    const ShellOutcome help = search({"--help"});
    EXPECT_EQ(help.code, 0);
    for (const char* option :
         {"--m M", "--c C", "--multiplicative", "--projections", "--dimensions T", "--normalize",
          "--best K", "--from A0", "--random N", "--random-seed S", "--near-sqrt W", "--threads N",
          "--shard I/N", "--merge FILE", "--json", "--quiet", "Exit codes"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
}

}  // namespace
