#!/usr/bin/env bash
# The start of short commands beside a C program linked to nothing but libc and, for the
# C++ run-time's share, an empty C++ program; analyze of the default modulus (its factors
# tabulated) and of one that FLINT factors. Each command
# started REPEAT times (default 200), the sides interleaved so the machine's load falls on
# both alike; prints the median and the 90th percentile wall time of one start, the ratio of
# medians to the empty program and the load average beside them; then the shared objects each
# command loads and the relocations the dynamic loader makes for them.
#
#   bash bench/startup.sh [CLI]     (CLI default build/native/cli/pellucine-cli)
# REPEAT=N sets the number of starts. The harness and the empty program are compiled into a
# scratch folder (SCRATCH, default /tmp/pellucine-startup).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$here/build/native/cli/pellucine-cli}
repeat=${REPEAT:-200}
scratch=${SCRATCH:-/tmp/pellucine-startup}
mkdir -p "$scratch"

printf 'int main(void) { return 0; }\n' >"$scratch/empty.c"
cc -O2 -o "$scratch/empty" "$scratch/empty.c"
# The C++ run-time's own share of a start: an empty program that loads the shared libstdc++
# and sets up its streams, as the tool does.
printf '#include <iostream>\nint main() { std::cout.flush(); }\n' >"$scratch/emptycxx.cpp"
c++ -O2 -o "$scratch/emptycxx" "$scratch/emptycxx.cpp"

cc -O2 -o "$scratch/starts" "$here/bench/starts.c"

names=("empty C program" "empty C++ program (shared libstdc++)" "pellucine-cli --version"
       "pellucine-cli analyze --json --dimensions 8"
       "pellucine-cli analyze --json --dimensions 8 --m 2147483629")
load=$(cut -d' ' -f1-3 /proc/loadavg)
mapfile -t figures < <("$scratch/starts" "$repeat" \
    "$scratch/empty" -- \
    "$scratch/emptycxx" -- \
    "$cli" --version -- \
    "$cli" analyze --json --dimensions 8 -- \
    "$cli" analyze --json --dimensions 8 --m 2147483629)
echo "load average before: $load; after: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores; $repeat starts each"
echo
echo "| start | median µs | 90th percentile µs | median / empty |"
echo "|---|---|---|---|"
base=${figures[0]%% *}
for i in "${!names[@]}"; do
    read -r median high <<<"${figures[$i]}"
    printf '| %s | %s | %s | %.2f |\n' "${names[$i]}" "$median" "$high" \
        "$(echo "$median / $base" | bc -l)"
done
echo
echo "| start | shared objects loaded besides the program | relocations (the loader's count) |"
echo "|---|---|---|"
for words in "--version" "analyze --json --dimensions 8" \
    "analyze --json --dimensions 8 --m 2147483629"; do
    # shellcheck disable=SC2086
    trace=$(LD_DEBUG=files,statistics "$cli" $words 2>&1 >/dev/null)
    objects=$(grep -c 'generating link map' <<<"$trace")
    relocations=$(grep 'final number of relocations:' <<<"$trace" | awk '{print $NF}')
    echo "| pellucine-cli $words | $objects | $relocations |"
done
