// The cost of a whole `analyze --json` process (t = 8) beside a bare process start
// (/bin/true), below 2^64 and at 2^128. Compare the times as ratios, for example
//   analyze_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

extern char** environ;

namespace {

// Starts the program with its words, output to /dev/null, and waits for it.
void runProcess(benchmark::State& state, const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& word : words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("could not start the program");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

void analyze(benchmark::State& state, const std::vector<std::string>& constants) {
    std::vector<std::string> words{PELLUCINE_CLI, "analyze", "--json", "--zo", "1"};
    words.insert(words.end(), constants.begin(), constants.end());
    runProcess(state, words);
}

void BM_ProcessStart(benchmark::State& state) {
    runProcess(state, {"/bin/true"});
}
BENCHMARK(BM_ProcessStart)->Unit(benchmark::kMillisecond);

// The minimal standard generator, and one whose p - 1 is hard to factor.
void BM_AnalyzePrime31(benchmark::State& state) {
    analyze(state, {"--m", "2^31-1", "--a", "48271", "--c", "0"});
}
BENCHMARK(BM_AnalyzePrime31)->Unit(benchmark::kMillisecond);

void BM_AnalyzePowerOfTwo48(benchmark::State& state) {
    analyze(state, {"--m", "2^48", "--a", "25214903917", "--c", "11"});
}
BENCHMARK(BM_AnalyzePowerOfTwo48)->Unit(benchmark::kMillisecond);

void BM_AnalyzePrimeBelow64(benchmark::State& state) {
    analyze(state, {"--m", "18446744073709551557", "--a", "13891176665706064842", "--c", "0"});
}
BENCHMARK(BM_AnalyzePrimeBelow64)->Unit(benchmark::kMillisecond);

// The dialog's arithmetic rounds here, and its cycle is searched beside the exact one.
void BM_AnalyzeBesideTheDialog(benchmark::State& state) {
    analyze(state, {"--m", "9007199254740881", "--a", "3", "--c", "0"});
}
BENCHMARK(BM_AnalyzeBesideTheDialog)->Unit(benchmark::kMillisecond);

void BM_AnalyzePowerOfTwo64(benchmark::State& state) {
    analyze(state, {"--m", "2^64", "--a", "6364136223846793005", "--c", "1442695040888963407"});
}
BENCHMARK(BM_AnalyzePowerOfTwo64)->Unit(benchmark::kMillisecond);

void BM_AnalyzePowerOfTwo128(benchmark::State& state) {
    analyze(state, {"--m", "2^128", "--a", "0x2360ED051FC65DA44385DF649FCCF645", "--c", "1"});
}
BENCHMARK(BM_AnalyzePowerOfTwo128)->Unit(benchmark::kMillisecond);

// A prime near 2^128: M - 1 and its factors are factored for the orders.
void BM_AnalyzePrime128(benchmark::State& state) {
    analyze(state, {"--m", "2^128-159", "--a", "3", "--c", "0"});
}
BENCHMARK(BM_AnalyzePrime128)->Unit(benchmark::kMillisecond);

// A product of two primes near 2^64, the hardest number of that size to factor.
void BM_AnalyzeSemiprime128(benchmark::State& state) {
    analyze(state, {"--m", "340282366920938460843936948965011886881", "--a", "3", "--c", "7"});
}
BENCHMARK(BM_AnalyzeSemiprime128)->Unit(benchmark::kMillisecond);

// The combined MRG preset: two cubic components' primitivity, its equivalent MRG's lattice
// of modulus near 2^64 in t = 2 .. 8; it should stay within 50 process starts.
void BM_AnalyzeMrg32k3a(benchmark::State& state) {
    runProcess(state, {PELLUCINE_CLI, "analyze", "--json", "--generator", "mrg32k3a"});
}
BENCHMARK(BM_AnalyzeMrg32k3a)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
