#!/usr/bin/env bash
# Whether a change to the battery left every finding as it was: `save` keeps the `test
# --json` documents of RANDU, 2^31-1 / 48271, MMIX 2^64, MRG32k3a and a file of 2^26 words
# of an LCG mod 2^32, at --level small on 1, 3 and 8 threads, in DIR; `check` makes them
# again with another build and compares them byte for byte with those kept, and the three
# thread counts with one another but for the "threads" line. A speed-up of the battery
# runs `save` before and `check` after.
#
#   bash bench/battery_same.sh save|check DIR [CLI]  (CLI default build/native/cli/pellucine-cli)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:?save or check}
dir=${2:?a folder for the documents}
cli=${3:-$here/build/native/cli/pellucine-cli}
case $mode in save | check) ;; *) echo "save or check, not $mode" >&2 && exit 2 ;; esac

mkdir -p "$dir"
words=$dir/words.u32
if [[ ! -f $words ]]; then
    { "$cli" stream --m 4294967296 --a 1664525 --c 1013904223 --zo 7 --format u32 --quiet ||
        true; } | head -c 268435456 >"$words"
fi
generators=(
    "randu|--m 2147483648 --a 65539 --c 0 --zo 1"
    "minstd|--m 2147483647 --a 48271 --c 0 --zo 1"
    "mmix|--m 18446744073709551616 --a 6364136223846793005 --c 1442695040888963407 --zo 1"
    "mrg32k3a|--generator mrg32k3a"
    "input|--input $words --input-format u32"
)
out=$dir/$mode
rm -rf "$out"
mkdir -p "$out"
for entry in "${generators[@]}"; do
    IFS='|' read -r name args <<<"$entry"
    read -ra gen <<<"$args"
    for threads in 1 3 8; do
        "$cli" test "${gen[@]}" --level small --threads "$threads" --json \
            >"$out/$name.$threads.json" || true
    done
done

differ=0
for entry in "${generators[@]}"; do
    name=${entry%%|*}
    for threads in 3 8; do
        if ! cmp -s <(grep -v '"threads"' "$out/$name.1.json") \
            <(grep -v '"threads"' "$out/$name.$threads.json"); then
            echo "$name: $threads threads differ from 1"
            differ=1
        fi
    done
done
if [[ $mode == check ]]; then
    for file in "$dir"/save/*.json; do
        if ! cmp -s "$file" "$out/${file##*/}"; then
            echo "${file##*/}: differs from the saved document"
            differ=1
        fi
    done
fi
if [[ $differ == 0 ]]; then
    echo "$mode: every document the same"
fi
exit $differ
