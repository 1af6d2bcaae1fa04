#!/usr/bin/env bash
# `run` beside the floors set by the file system, for every distribution: on 8 threads
# against dd bs=1M writing the very same bytes into the same folder, and the dialog's way
# (--flush-each-line) against one write(2) per line of the same bytes. Prints the wall
# times, medians of interleaved rounds, and the ratios, with the load.
#
#   bash bench/run_peer.sh [CLI] [LINES] [PER_LINE_LINES] [ROUNDS] [DIR]
#   (defaults: build/native/cli/pellucine-cli, 10^7, 10^6, 5, /tmp)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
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

fields() {
    case $1 in
        Exponential) echo "--mean 0.5" ;;
        Triangular) echo "--mode 0.5" ;;
        Weibull) echo "--shape 2" ;;
        *) echo "" ;;
    esac
}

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
