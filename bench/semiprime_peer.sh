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

cc -O2 -o "$scratch/starts" "$here/bench/starts.c"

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
