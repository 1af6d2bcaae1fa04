#!/usr/bin/env bash
# `run` beside the floors set by the file system, for every distribution: on 8 threads
# against dd bs=1M writing the very same bytes into the same folder, and the dialog's way
# (--flush-each-line) against one write(2) per line of the same bytes. Prints the wall
# times, medians of interleaved rounds, and the ratios, with the load.
#
#   bash bench/run_peer.sh [CLI] [LINES] [PER_LINE_LINES] [ROUNDS] [DIR]
#   (defaults: build/native/cli/pellucine-cli, 10^7, 10^6, 5, /tmp)
#
# Before timing a change, check that it changes no byte: `--compare EARLIER_CLI [CLI]` runs
# `run` (every distribution, several generators, 1, 3 and 8 threads, --flush-each-line)
# and `stream` (every format) through both tools and compares every file, picture,
# message and exit code.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)

fields() {
    case $1 in
        Exponential) echo "--mean 0.5" ;;
        Triangular) echo "--mode 0.5" ;;
        Weibull) echo "--shape 2" ;;
        *) echo "" ;;
    esac
}

# The outputs of one tool for the comparison, into a folder.
outputs() {
    local cli=$1 out=$2 i=0 g d t f
    local runGenerators=("" "--m 2147483647 --a 16807 --c 0 --zo 1" "--m 1000.5 --a 3.5 --c 0.25 --zo 2"
        "--m 7 --a 3 --c 0 --zo 0" "--m 1099511627776 --a 5 --c 3 --zo 11"
        "--m 4611686018427387904 --a 3 --c 1 --zo 5" "--m 2^64 --a 3 --c 1"
        "--zo 123456789012345 --m 1125899906842624 --a 2 --c 112589990684262")
    for g in "${runGenerators[@]}"; do
        i=$((i + 1))
        for d in Uniform Exponential Triangular Weibull Normal; do
            for t in 1 3 8; do
                # shellcheck disable=SC2046,SC2086
                "$cli" run --distribution $d $(fields $d) $g --iterations 100000 --threads $t \
                    --quiet --output "$out/run-$i-$d-$t.txt" --png "$out/run-$i-$d-$t.png" \
                    >"$out/run-$i-$d-$t.out" 2>&1 || echo "exit $?" >>"$out/run-$i-$d-$t.out"
            done
            # shellcheck disable=SC2046,SC2086
            "$cli" run --distribution $d $(fields $d) $g --iterations 20000 --flush-each-line \
                --output "$out/line-$i-$d.txt" >"$out/line-$i-$d.out" 2>&1 ||
                echo "exit $?" >>"$out/line-$i-$d.out"
            # shellcheck disable=SC2086
            "$cli" run --distribution $d --min -3 --max 7.25 --mean 1e-7 --mode 2 --shape 3 $g \
                --iterations 50000 --threads 4 --quiet --output "$out/odd-$i-$d.txt" \
                >"$out/odd-$i-$d.out" 2>&1 || echo "exit $?" >>"$out/odd-$i-$d.out"
        done
    done
    local streamGenerators=("--m 2^31-1 --a 48271" "--m 2^32 --a 1664525 --c 1013904223"
        "--m 2^64 --a 6364136223846793005 --c 1442695040888963407"
        "--m 2^100 --a 1267650600228229401496703205373 --c 987654321987654321"
        "--m 2^128 --a 47026247687942121848144207491837523525 --c 1"
        "--m 1000.5 --a 3.5 --c 0.25 --zo 2" "--m 3*2^29 --a 5 --c 1" "--generator mrg32k3a")
    i=0
    for g in "${streamGenerators[@]}"; do
        i=$((i + 1))
        for f in "--format u32" "--format u64" "--format u32-scaled" "--format double" \
            "--format text" "--bits 7 --format u64" "--bits 31 --format u32"; do
            # shellcheck disable=SC2086
            "$cli" stream $g --count 300001 $f --output - >"$out/stream-$i-${f// /}.bin" \
                2>"$out/stream-$i-${f// /}.err" || echo "exit $?" >>"$out/stream-$i-${f// /}.err"
        done
    done
}
if [[ ${1:-} == --compare ]]; then
    scratch=$(mktemp -d /tmp/pellucine-runbytes.XXXXXX)
    trap 'rm -rf "$scratch"' EXIT
    mkdir "$scratch/earlier" "$scratch/now"
    outputs "$2" "$scratch/earlier"
    outputs "${3:-$here/build/native/cli/pellucine-cli}" "$scratch/now"
    if diff -r "$scratch/earlier" "$scratch/now" >/dev/null; then
        echo "the same bytes: $(find "$scratch/now" -type f | wc -l) files"
        exit 0
    fi
    diff -rq "$scratch/earlier" "$scratch/now" | head -20
    exit 1
fi

cli=${1:-$here/build/native/cli/pellucine-cli}
lines=${2:-10000000}
perLine=${3:-1000000}
rounds=${4:-5}
dir=${5:-/tmp}
scratch=$(mktemp -d "$dir/pellucine-runpeer.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The per-line floor: each line of a file handed to write(2) on its own.
cat >"$scratch/lines.c" <<'EOF'
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
int main(int argc, char** argv) {
    FILE* in = fopen(argv[1], "rb");
    int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!in || out < 0) return 1;
    char line[256];
    while (fgets(line, sizeof line, in)) {
        size_t n = strlen(line);
        if (write(out, line, n) != (ssize_t)n) return 1;
    }
    return 0;
}
EOF
cc -O2 -o "$scratch/lines" "$scratch/lines.c"
cat >"$scratch/time.py" <<'EOF'
import subprocess, sys, time
start = time.perf_counter()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(f"{time.perf_counter() - start:.4f}")
EOF
wall() { /usr/bin/python3 "$scratch/time.py" "$@"; }
median() { tr ' ' '\n' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }


echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-12s %10s %10s %6s   %12s %12s %6s\n' distribution run8_s dd_s ratio per_line_s floor_s ratio
for d in Uniform Exponential Triangular Weibull Normal; do
    runs=() dds=() slow=() floors=()
    for ((r = 0; r < rounds; ++r)); do
        # shellcheck disable=SC2046
        runs+=("$(wall "$cli" run --distribution "$d" $(fields "$d") --iterations "$lines" \
            --threads 8 --quiet --output "$scratch/run.txt")")
        dds+=("$(wall dd if="$scratch/run.txt" of="$scratch/dd.txt" bs=1M)")
        # shellcheck disable=SC2046
        slow+=("$(wall "$cli" run --distribution "$d" $(fields "$d") --iterations "$perLine" \
            --flush-each-line --quiet --output "$scratch/line.txt")")
        floors+=("$(wall "$scratch/lines" "$scratch/line.txt" "$scratch/floor.txt")")
    done
    a=$(echo "${runs[*]}" | median) b=$(echo "${dds[*]}" | median)
    c=$(echo "${slow[*]}" | median) f=$(echo "${floors[*]}" | median)
    printf '%-12s %10s %10s %6.2f   %12s %12s %6.2f\n' "$d" "$a" "$b" \
        "$(echo "$a / $b" | bc -l)" "$c" "$f" "$(echo "$c / $f" | bc -l)"
done
