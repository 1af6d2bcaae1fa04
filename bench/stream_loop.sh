#!/usr/bin/env bash
# `stream --format u32` beside bench/stream_loop.cpp, a plain loop writing the same bytes in
# the same blocks, for M 2^31 - 1, 2^32, 2^64 and 2^128: the bytes compared first, then
# interleaved pairs into /dev/null, the median of the tool's time over the loop's.
# usage: bench/stream_loop.sh [CLI] [values] [pairs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-$here/../build/native/cli/pellucine-cli}
count=${2:-134217728}
pairs=${3:-5}
scratch=$(mktemp -d /tmp/pellucine-stream.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
g++ -std=c++20 -O3 "$here/stream_loop.cpp" -o "$scratch/loop"
declare -A generator=(
    ["2^31-1"]="--m 2^31-1 --a 48271 --c 0"
    ["2^32"]="--m 2^32 --a 1664525 --c 1013904223"
    ["2^64"]="--m 2^64 --a 6364136223846793005 --c 1442695040888963407"
    ["2^128"]="--m 2^128 --a 47026247687942121848144207491837523525 --c 1"
)
seconds() { /usr/bin/python3 -c "
import sys, time, subprocess as s
t = time.monotonic(); s.run(sys.argv[1:], stdout=s.DEVNULL, check=True)
print(time.monotonic() - t)" "$@"; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
for m in "2^31-1" "2^32" "2^64" "2^128"; do
    # shellcheck disable=SC2086
    "$cli" stream ${generator[$m]} --zo 1 --format u32 --count 100000 --quiet > "$scratch/tool.bin"
    "$scratch/loop" "$m" 100000 > "$scratch/loop.bin"
    cmp -s "$scratch/tool.bin" "$scratch/loop.bin" || { echo "M $m: THE BYTES DIFFER"; continue; }
    : > "$scratch/ratios"
    : > "$scratch/loads"
    for ((p = 0; p < pairs; ++p)); do
        cut -d' ' -f1 /proc/loadavg >> "$scratch/loads"
        loop=$(seconds "$scratch/loop" "$m" "$count")
        # shellcheck disable=SC2086
        tool=$(seconds "$cli" stream ${generator[$m]} --zo 1 --format u32 --count "$count" --quiet)
        /usr/bin/python3 -c "print($tool / $loop)" >> "$scratch/ratios"
    done
    echo "M $m, $count values: stream / loop median $(median < "$scratch/ratios") (load $(median < "$scratch/loads"))"
done
