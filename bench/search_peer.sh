#!/usr/bin/env bash
# The search beside the lattice research library on the same candidates and figures: the K
# best multipliers of a range at M = 2^64 with C = 1 by S_2 .. S_T, the peer stopping each
# candidate at its own low bound (the K-th best so far). The peer is built from its published
# source archive (PEER_SOURCES names its folder) in a scratch folder, never into the tree. Interleaved
# pairs, medians; on all threads the peer runs one process a thread on its own slice.
# usage: bench/search_peer.sh [CLI] [candidates] [pairs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-$here/../build/native/cli/pellucine-cli}
count=${2:-40000}
pairs=${3:-5}
threads=$(nproc)
scratch=${SCRATCH:-/tmp/pellucine-search-peer}
if [[ -z ${PEER_SOURCES:-} ]]; then
    echo "set PEER_SOURCES to the folder that holds the peers' published source archives" >&2
    exit 2
fi
archive=$PEER_SOURCES/latticetester.tar.gz
mkdir -p "$scratch"
if [ ! -x "$scratch/drv" ]; then
    tar -xzf "$archive" -C "$scratch"
    g++ -w -std=c++20 -O2 -I "$scratch/latticetester/include" "$here/search_peer_driver.cc" \
        "$scratch"/latticetester/src/*.cc -lntl -lgmp -lpthread -o "$scratch/drv"
fi
m=18446744073709551616
from=6364136223846793005
to=$(/usr/bin/python3 -c "print($from + 4 * ($count - 1))")
t=8
k=10

# Wall seconds and the CPU seconds of the command's processes.
seconds() { /usr/bin/python3 -c "
import os, sys, time, subprocess as s
t = time.monotonic(); s.run(sys.argv[1:], stdout=s.DEVNULL, check=True)
c = os.times(); print(time.monotonic() - t, c.children_user + c.children_system)" "$@"; }
ours() { seconds "$cli" search --m $m --c 1 --from $from --to "$to" --best $k --dimensions $t --threads "$1" --json --quiet; }
peerSlices() {
    /usr/bin/python3 - "$1" > "$scratch/slices.sh" <<SLICES
import sys
n = int(sys.argv[1])
for i in range(n):
    lo = $from + 4 * ($count * i // n)
    hi = $from + 4 * ($count * (i + 1) // n) - 4
    print(f"'$scratch/drv' $m {lo} {hi} 4 $t $k > '$scratch/slice.{i}' &")
print("wait")
SLICES
    seconds bash "$scratch/slices.sh"
}

# The same K best on both sides.
"$scratch/drv" $m $from "$to" 4 $t $k | cut -d' ' -f1 > "$scratch/peer.best"
"$cli" search --m $m --c 1 --from $from --to "$to" --best $k --dimensions $t --threads 1 --json --quiet |
    /usr/bin/python3 -c "import json,sys; [print(d['a']) for d in map(json.loads, sys.stdin) if 'rank' in d]" > "$scratch/ours.best"
cmp -s "$scratch/peer.best" "$scratch/ours.best" && echo "the same $k best on both sides" || echo "THE K BEST DIFFER"

median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
for n in 1 "$threads"; do
    : > "$scratch/ratios"
    : > "$scratch/loads"
    for ((p = 0; p < pairs; ++p)); do
        cut -d' ' -f1 /proc/loadavg >> "$scratch/loads"
        if [ "$n" = 1 ]; then peer=($(seconds "$scratch/drv" $m $from "$to" 4 $t $k)); else peer=($(peerSlices "$n")); fi
        mine=($(ours "$n"))
        /usr/bin/python3 -c "print(${mine[0]} / ${peer[0]}, ${mine[1]} / ${peer[1]})" >> "$scratch/ratios"
        echo "  threads $n: ours ${mine[0]} s (CPU ${mine[1]} s), peer ${peer[0]} s (CPU ${peer[1]} s)"
    done
    echo "threads $n, $count candidates: ours / peer, median of wall $(cut -d' ' -f1 "$scratch/ratios" | median), of CPU $(cut -d' ' -f2 "$scratch/ratios" | median) (load $(median < "$scratch/loads"))"
done

# Without an increment: A = 3 mod 8 lies on the lattice of M/2, A = 5 mod 8 on that of M/4,
# so the peer runs twice, one lattice each (its two low bounds a little weaker than our one).
mfrom=6364136223846793003
mto=$(/usr/bin/python3 -c "print($mfrom + 8 * ($count - 1) + 2)")
peerMultiplicative() {
    cat > "$scratch/mult.sh" <<MULT
"$scratch/drv" 9223372036854775808 $(/usr/bin/python3 -c "print($mfrom % 2**63)") $(/usr/bin/python3 -c "print(($mto - 2) % 2**63)") 8 $t $k > "$scratch/mult.3"
"$scratch/drv" 4611686018427387904 $(/usr/bin/python3 -c "print(($mfrom + 2) % 2**62)") $(/usr/bin/python3 -c "print($mto % 2**62)") 8 $t $k > "$scratch/mult.5"
MULT
    seconds bash "$scratch/mult.sh"
}
: > "$scratch/ratios"
: > "$scratch/loads"
for ((p = 0; p < pairs; ++p)); do
    cut -d' ' -f1 /proc/loadavg >> "$scratch/loads"
    peer=($(peerMultiplicative))
    mine=($(seconds "$cli" search --m $m --from $mfrom --to "$mto" --best $k --dimensions $t --threads 1 --json --quiet))
    /usr/bin/python3 -c "print(${mine[0]} / ${peer[0]}, ${mine[1]} / ${peer[1]})" >> "$scratch/ratios"
    echo "  multiplicative: ours ${mine[0]} s (CPU ${mine[1]} s), peer ${peer[0]} s (CPU ${peer[1]} s)"
done
echo "multiplicative, $((2 * count)) candidates, one thread: ours / peer, median of wall $(cut -d' ' -f1 "$scratch/ratios" | median), of CPU $(cut -d' ' -f2 "$scratch/ratios" | median) (load $(median < "$scratch/loads"))"

