#!/usr/bin/env bash
# The default thread count beside N busy threads: each command's time with its default and
# with 1, 2, 4, 8 and every core, for N = 0, 8 and 15 busy loops this script starts, and the
# default's time over the best count's. Under fair scheduling T threads beside N busy ones
# on C cores get min(T, C*T/(T + N)) cores, so the best count under load is all of them.
# Interleaved rounds, medians; the load beside each figure (other work counts too).
# usage: bench/default_threads.sh [CLI] [rounds]   (ONLY=NAME times that command alone)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-$here/../build/native/cli/pellucine-cli}
rounds=${2:-3}
cores=$(nproc)
scratch=$(mktemp -d /tmp/pellucine-threads.XXXXXX)
busy=()
stopBusy() {
    for pid in "${busy[@]}"; do kill "$pid" 2> /dev/null || true; done
    busy=()
}
trap 'stopBusy; rm -rf "$scratch"' EXIT

commands=(
    "search|search --m 18446744073709551616 --c 1 --from 6364136223846793005 --to 6364136223848393001 --json --quiet"
    "mrg-search|search --generator mrg --m 2147483647 --order 3 --random 400000 --json --quiet"
    "test|test --m 18446744073709551616 --a 6364136223846793005 --c 1442695040888963407 --zo 1 --level small --json --quiet"
)
seconds() { /usr/bin/python3 -c "
import sys, time, subprocess as s
t = time.monotonic(); s.run(sys.argv[1:], stdout=s.DEVNULL, stderr=s.DEVNULL, check=True)
print(time.monotonic() - t)" "$@"; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

for n in 0 8 15; do
    for ((i = 0; i < n; ++i)); do
        bash -c 'while :; do :; done' &
        busy+=($!)
    done
    sleep 1
    for entry in "${commands[@]}"; do
        name=${entry%%|*}
        words=${entry#*|}
        [[ -z ${ONLY:-} || $name == "$ONLY" ]] || continue
        counts=(default 1 2 4 8 "$cores")
        for c in "${counts[@]}"; do : > "$scratch/$name.$c"; done
        : > "$scratch/load"
        for ((r = 0; r < rounds; ++r)); do
            cut -d' ' -f1 /proc/loadavg >> "$scratch/load"
            for c in "${counts[@]}"; do
                if [ "$c" = default ]; then
                    # shellcheck disable=SC2086
                    seconds "$cli" $words >> "$scratch/$name.$c"
                else
                    # shellcheck disable=SC2086
                    seconds "$cli" $words --threads "$c" >> "$scratch/$name.$c"
                fi
            done
        done
        line="$name, $n busy (load $(median < "$scratch/load")):"
        best=
        for c in "${counts[@]}"; do
            t=$(median < "$scratch/$name.$c")
            line+=" $c ${t}s"
            if [ "$c" != default ] && { [ -z "$best" ] || /usr/bin/python3 -c "import sys; sys.exit(not $t < $best)"; }; then best=$t; fi
        done
        echo "$line; default / best $(/usr/bin/python3 -c "print(round($(median < "$scratch/$name.default") / $best, 3))")"
    done
    stopBusy
done
