#!/usr/bin/env bash
# analyze of a hard 128-bit modulus M = p*q (p, q primes of 64 bits) beside gp doing the same
# number theory: factor(M), znstar(M) and znorder(Mod(A, M)). Each side is started as a
# process, the commands interleaved round by round so the machine's load falls on all alike;
# prints the median wall time of each, the ratio to gp per modulus and the load average.
# Before timing, the order of A and lambda(M) from --json are checked against gp's.
#
#   bash bench/semiprime_peer.sh [CLI]     (CLI default build/native/cli/pellucine-cli)
# REPEAT=N sets the rounds (default 21); GP the peer (default gp, Debian's pari-gp). The
# harness is compiled into a scratch folder (SCRATCH, default /tmp/pellucine-semiprime).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$here/build/native/cli/pellucine-cli}
repeat=${REPEAT:-21}
gp=${GP:-gp}
scratch=${SCRATCH:-/tmp/pellucine-semiprime}
mkdir -p "$scratch"

# The first five of theory/factoring_test.cpp's hard semiprimes (gp: setrand(7);
# p = nextprime(2^63 + random(2^62)), q likewise), each with A = the odd number next to
# M * (sqrt(5) - 1) / 2, a multiplier with no small structure.
moduli=(156657712304647581437120353997213609249
        111285804393773515831325637858008600971
        133039685028611052078837519484745168941
        133755730159705287277739038886967258851
        117057233307692689378548195905178874423)
multipliers=()
for m in "${moduli[@]}"; do
    multipliers+=("$(echo "a = floor($m * (sqrt(5) - 1) / 2); print(a + 1 - a % 2); quit" |
                     "$gp" -q -f --default realprecision=60)")
done

# Starts each of its commands in turn, ROUNDS rounds, output to /dev/null; prints one line
# per command: the median and the 90th percentile in microseconds.
cat >"$scratch/starts.c" <<'C'
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int byValue(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    int rounds = atoi(argv[1]);
    int commands = 0;
    char** starts[64];
    for (int i = 2; i < argc && commands < 64; ++i) {
        starts[commands++] = &argv[i];
        while (i < argc && strcmp(argv[i], "--") != 0) ++i;
        if (i < argc) argv[i] = NULL;
    }
    double* times = malloc(sizeof(double) * (size_t)rounds * (size_t)commands);
    int null = open("/dev/null", O_RDWR);
    for (int r = 0; r < rounds; ++r) {
        for (int c = 0; c < commands; ++c) {
            struct timespec t0, t1;
            clock_gettime(CLOCK_MONOTONIC, &t0);
            pid_t pid = fork();
            if (pid == 0) {
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
                execvp(starts[c][0], starts[c]);
                _exit(127);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            clock_gettime(CLOCK_MONOTONIC, &t1);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                fprintf(stderr, "%s failed\n", starts[c][0]);
                return 1;
            }
            times[c * rounds + r] = (t1.tv_sec - t0.tv_sec) * 1e6 + (t1.tv_nsec - t0.tv_nsec) / 1e3;
        }
    }
    for (int c = 0; c < commands; ++c) {
        double* t = times + c * rounds;
        qsort(t, (size_t)rounds, sizeof(double), byValue);
        printf("%.0f %.0f\n", t[rounds / 2], t[(rounds * 9) / 10]);
    }
    return 0;
}
C
cc -O2 -o "$scratch/starts" "$scratch/starts.c"

# gp's side, one script per modulus: what analyze works out for C = 0 and reports.
arguments=()
for i in "${!moduli[@]}"; do
    m=${moduli[$i]}
    a=${multipliers[$i]}
    printf 'M = %s; f = factor(M); z = znstar(M); o = znorder(Mod(%s, M));\n' "$m" "$a" \
        >"$scratch/peer$i.gp"
    printf 'print(o); print(z.cyc[1]); quit\n' >>"$scratch/peer$i.gp"
    # The same figures from both sides, or the timing means nothing.
    mapfile -t said < <("$gp" -q -f "$scratch/peer$i.gp" </dev/null)
    order=${said[0]}
    lambda=${said[1]}
    "$cli" analyze --m "$m" --a "$a" --c 0 --json | /usr/bin/python3 -c '
import json, sys
figures = json.load(sys.stdin)["multiplicative"]
if (str(figures["order"]), str(figures["carmichael"])) != (sys.argv[1], sys.argv[2]):
    sys.exit("analyze and gp disagree on " + sys.argv[3])
' "$order" "$lambda" "$m"
    arguments+=("$cli" analyze --m "$m" --a "$a" --c 0 --)
    arguments+=("$cli" analyze --m "$m" --a "$a" --c 0 --json --)
    arguments+=("$gp" -q -f "$scratch/peer$i.gp" --)
done

load=$(cut -d' ' -f1-3 /proc/loadavg)
mapfile -t figures < <("$scratch/starts" "$repeat" "${arguments[@]}")
echo "load average before: $load; after: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores;" \
     "$repeat rounds; $("$gp" --version-short 2>/dev/null || true)"
echo
echo "| M | analyze ms | analyze --json ms | gp ms | analyze / gp | --json / gp |"
echo "|---|---|---|---|---|---|"
for i in "${!moduli[@]}"; do
    read -r ours _ <<<"${figures[$((3 * i))]}"
    read -r json _ <<<"${figures[$((3 * i + 1))]}"
    read -r peer _ <<<"${figures[$((3 * i + 2))]}"
    printf '| %s | %.1f | %.1f | %.1f | %.2f | %.2f |\n' "${moduli[$i]}" \
        "$(echo "$ours / 1000" | bc -l)" "$(echo "$json / 1000" | bc -l)" \
        "$(echo "$peer / 1000" | bc -l)" "$(echo "$ours / $peer" | bc -l)" \
        "$(echo "$json / $peer" | bc -l)"
done
