#!/usr/bin/env bash
# The battery's time beside the peer battery's on the same 32-bit words: `test --input` of a
# file of 2^26 words of the stream's u32 format (it reads 2^26 - 2^10 of them at --level small) against `RNG_test
# stdin32 -tlmax 256MB` on the same file, on one thread and on 8 (the peer's
# -multithreaded); then the generator's own run on 1 and 8 threads, where several threads
# make the values. Rounds are interleaved; each figure is the median. The peer is built
# from its published source archive (PEER_SOURCES names its folder) in a scratch folder
# under /tmp, once; nothing of it enters the tree.
#
#   bash bench/battery_peer.sh [CLI]      (CLI default build/native/cli/pellucine-cli)
# PEERS=DIR the scratch folder (default /tmp/pellucine-peers); ROUNDS (default 3);
# ONLY=TEXT runs the generators whose name holds TEXT. Prints a Markdown table.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$here/build/native/cli/pellucine-cli}
peers=${PEERS:-/tmp/pellucine-peers}
rounds=${ROUNDS:-3}
if [[ -z ${PEER_SOURCES:-} ]]; then
    echo "set PEER_SOURCES to the folder that holds the peers' published source archives" >&2
    exit 2
fi
archives=$PEER_SOURCES

mkdir -p "$peers"
if [[ ! -x $peers/PractRand/RNG_test ]]; then
    tar xzf "$archives/PractRand.tar.gz" -C "$peers"
    (cd "$peers/PractRand" &&
        g++ -O2 -Iinclude src/*.cpp src/RNGs/*.cpp src/RNGs/other/*.cpp tools/RNG_test.cpp \
            -pthread -o RNG_test) >&2
fi
peer=$peers/PractRand/RNG_test
scratch=$(mktemp -d /tmp/battery-peer.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

generators=(
    "RANDU|--m 2147483648 --a 65539 --c 0 --zo 1"
    "2^31-1 / 48271|--m 2147483647 --a 48271 --c 0 --zo 1"
    "2^64 MMIX|--m 18446744073709551616 --a 6364136223846793005 --c 1442695040888963407 --zo 1"
    "MRG32k3a|--generator mrg32k3a"
)

# Runs a command with its input from $2 and adds "elapsed cpu" to the file $1.
timed() {
    local out=$1 input=$2
    shift 2
    /usr/bin/time -f "%e %U %S" -o "$scratch/time" "$@" <"$input" >/dev/null 2>&1 || true
    awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$scratch/time" >>"$out"
}
# The median of column $2 of the file $1.
median() { sort -g -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
echo
echo "| generator | ours 1 thread (s, CPU s) | peer 1 thread | ratio | ours 8 threads | peer multithreaded | ratio | generator 1 → 8 threads | speedup | CPU 8 / CPU 1 |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for entry in "${generators[@]}"; do
    IFS='|' read -r name args <<<"$entry"
    [[ -n ${ONLY:-} && $name != *"$ONLY"* ]] && continue
    read -ra gen <<<"$args"
    words=$scratch/words.u32
    # 2^28 bytes: the stream packs k < 32 exact bits a value, so the count is cut by bytes.
    { "$cli" stream "${gen[@]}" --format u32 --quiet || true; } | head -c 268435456 >"$words"
    rm -f "$scratch"/{o1,p1,o8,p8,g1,g8}
    for ((r = 0; r < rounds; ++r)); do
        timed "$scratch/o1" "$words" "$cli" test --input - --input-format u32 --level small \
            --threads 1 --quiet
        timed "$scratch/p1" "$words" "$peer" stdin32 -tlmax 256MB
        timed "$scratch/o8" "$words" "$cli" test --input - --input-format u32 --level small \
            --threads 8 --quiet
        timed "$scratch/p8" "$words" "$peer" stdin32 -tlmax 256MB -multithreaded
        timed "$scratch/g1" /dev/null "$cli" test "${gen[@]}" --level small --threads 1 --quiet
        timed "$scratch/g8" /dev/null "$cli" test "${gen[@]}" --level small --threads 8 --quiet
    done
    o1=$(median "$scratch/o1" 1) o1c=$(median "$scratch/o1" 2)
    p1=$(median "$scratch/p1" 1) p1c=$(median "$scratch/p1" 2)
    o8=$(median "$scratch/o8" 1) o8c=$(median "$scratch/o8" 2)
    p8=$(median "$scratch/p8" 1) p8c=$(median "$scratch/p8" 2)
    g1=$(median "$scratch/g1" 1) g1c=$(median "$scratch/g1" 2)
    g8=$(median "$scratch/g8" 1) g8c=$(median "$scratch/g8" 2)
    echo "| $name | $o1, $o1c | $p1, $p1c | $(ratio "$o1" "$p1") | $o8, $o8c | $p8, $p8c |" \
        "$(ratio "$o8" "$p8") | $g1 → $g8 (CPU $g1c, $g8c) | $(ratio "$g1" "$g8") |" \
        "$(ratio "$g8c" "$g1c") |"
done
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
