#!/usr/bin/env bash
# Whether a change to the battery left its findings as they were: `test --json` at --level
# small of six generators and of a file of words, on 1, 3 and 8 threads, saved once from a
# build before the change and compared byte for byte with a build after it.
#
#   bash bench/battery_same.sh save DIR [CLI]     writes the documents into DIR
#   bash bench/battery_same.sh check DIR [CLI]    compares with those in DIR; 1 on a difference
# (CLI default build/native/cli/pellucine-cli)
set -euo pipefail

mode=${1:?save or check}
dir=${2:?a folder for the documents}
here=$(cd "$(dirname "$0")/.." && pwd)
cli=$(realpath "${3:-$here/build/native/cli/pellucine-cli}")

generators=(
    "randu|--m 2147483648 --a 65539 --c 0 --zo 1"
    "minstd|--m 2147483647 --a 48271 --c 0 --zo 1"
    "mmix|--m 18446744073709551616 --a 6364136223846793005 --c 1442695040888963407 --zo 1"
    "mrg32k3a|--generator mrg32k3a"
    # fewer exact bits a word: 27 and 12
    "m160000000|--m 160000000 --a 48271 --c 12345 --zo 1"
    "m4096|--m 4096 --a 1029 --c 1 --zo 1"
)

scratch=$(mktemp -d /tmp/battery-same.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
out=$scratch/out
mkdir -p "$out"

# 2^26 words of MMIX's top bits through the file reader.
words=$scratch/words.u32
{ "$cli" stream --m 18446744073709551616 --a 6364136223846793005 --c 1442695040888963407 \
    --zo 1 --format u32 --quiet || true; } | head -c 268435456 >"$words"

pids=()
for threads in 1 3 8; do
    for entry in "${generators[@]}"; do
        IFS='|' read -r name args <<<"$entry"
        read -ra gen <<<"$args"
        "$cli" test "${gen[@]}" --level small --threads "$threads" --json >"$out/$name-$threads.json" &
        pids+=($!)
    done
    # From the scratch folder, so that the document names the file the same way each time.
    (cd "$scratch" && "$cli" test --input words.u32 --input-format u32 --level small \
        --threads "$threads" --json >"$out/input-$threads.json") &
    pids+=($!)
    for pid in "${pids[@]}"; do
        wait "$pid" || true
    done
    pids=()
done

case $mode in
save)
    mkdir -p "$dir"
    cp "$out"/*.json "$dir"/
    echo "saved $(ls "$out" | wc -l) documents in $dir"
    ;;
check)
    status=0
    for file in "$dir"/*.json; do
        if ! cmp -s "$file" "$out/$(basename "$file")"; then
            echo "differs: $(basename "$file")"
            status=1
        fi
    done
    [[ $status == 0 ]] && echo "all $(ls "$dir"/*.json | wc -l) documents the same"
    exit $status
    ;;
*)
    echo "save or check" >&2
    exit 2
    ;;
esac
