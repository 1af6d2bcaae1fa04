#!/usr/bin/env bash
# `analyze --batch` beside fpylll on the same lattices: per modulus a batch of random
# multipliers, our spectral test for t = 2 .. 8 (the batch's default) against fpylll's LLL
# and enumeration of a shortest vector of each dual lattice, as a researcher would call it.
# Both sides on one core (taskset); each figure is the CPU of a whole process less that of
# the same process on a one-line batch (its start), over the generators; interleaved rounds,
# medians. First checks that both sides find the same shortest lengths.
#
#   bash bench/batch_peer.sh [CLI] [generators per modulus] [rounds]
# fpylll comes from Debian's /usr/bin/python3; SCRATCH names the scratch folder. BEFORE=CLI
# (an earlier build) first checks that both builds write the same bytes for every batch
# file, as they are and with --dimensions 12 and --projections 8,16,8.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$here/build/native/cli/pellucine-cli}
count=${2:-2000}
rounds=${3:-5}
scratch=${SCRATCH:-/tmp/pellucine-batch-peer}
core=${CORE:-$(($(nproc) - 1))}
mkdir -p "$scratch"

# Random multipliers (fixed seed); C odd at 2^k and 0 at the prime, so that the seed's
# cycle fills the lattice of M and both sides see the same lattice.
/usr/bin/python3 - "$scratch" "$count" <<'MAKE'
import random, sys
folder, count = sys.argv[1], int(sys.argv[2])
r = random.Random(20270101)
for name, m, c, n in [("2^31-1", 2**31 - 1, 0, count), ("2^32", 2**32, 1, count),
                      ("2^48", 2**48, 1, count), ("2^64", 2**64, 1, count),
                      ("2^128", 2**128, 1, max(1, count // 10))]:
    with open(f"{folder}/{name}.txt", "w") as f:
        for _ in range(n):
            a = r.randrange(2, m)
            if c:
                a = a - a % 4 + 1  # A = 1 mod 4: the full period with an odd C
            print(m, a, c if not c else r.randrange(0, m) | 1, file=f)
MAKE

cat > "$scratch/peer.py" <<'PEER'
import sys, time
from fpylll import IntegerMatrix, LLL, GSO, Enumeration

def dual(m, a, t):
    """The dual lattice {h: h_1 + h_2 a + ... + h_t a^(t-1) = 0 mod m}."""
    rows = [[m] + [0] * (t - 1)]
    p = 1
    for i in range(1, t):
        p = p * a % m
        row = [0] * t
        row[0], row[i] = (-p) % m, 1
        rows.append(row)
    return IntegerMatrix.from_matrix(rows)

inside = 0.0  # CPU in fpylll's calls alone, without building the bases

# LLL, then one enumeration below the first vector's length: SVP.shortest_vector gives the
# same lengths but costs about 0.1 s a call here, whatever the lattice.
def shortest(m, a, t):
    global inside
    b = dual(m, a, t)
    start = time.process_time()
    LLL.reduction(b)
    g = GSO.Mat(b, float_type="mpfr" if m.bit_length() > 64 else "double")
    g.update_gso()
    _, solution = Enumeration(g).enumerate(0, t, g.get_r(0, 0), 0)[0]
    v = b.multiply_left([int(round(x)) for x in solution])
    inside += time.process_time() - start
    return sum(x * x for x in v)

n = 0
for line in open(sys.argv[1]):
    m, a = (int(x) for x in line.split()[:2])
    print(*(shortest(m, a % m, t) for t in range(2, 9)))
    n += 1
print(inside / n * 1e6, file=sys.stderr)
PEER

# stderr to a file: no progress bar, as in a pipeline.
ours() { "$cli" analyze --batch "$1" 2> "$scratch/ours.err"; }
if [[ -n ${BEFORE:-} ]]; then
    for name in 2^31-1 2^32 2^48 2^64 2^128; do
        for options in "" "--dimensions 12" "--projections 8,16,8"; do
            # shellcheck disable=SC2086
            if ! cmp -s <("$BEFORE" analyze --batch "$scratch/$name.txt" $options 2>&1) \
                <("$cli" analyze --batch "$scratch/$name.txt" $options 2>&1); then
                echo "M $name ${options:-}: THE TWO BUILDS WRITE OTHER BYTES" >&2
                exit 1
            fi
        done
    done
    echo "both builds write the same bytes"
fi
peer() { /usr/bin/python3 "$scratch/peer.py" "$1" 2> "$scratch/peer.inside"; }
# CPU seconds of the command's processes on one core.
cpu() { /usr/bin/python3 -c "
import os, sys, subprocess as s
s.run(['taskset', '-c', sys.argv[1]] + sys.argv[2:], stdout=s.DEVNULL, check=True)
c = os.times(); print(c.children_user + c.children_system)" "$core" "$@"; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
export -f ours peer
export cli scratch

echo "| M | generators | ours, us/generator | fpylll, us/generator | ours / fpylll | fpylll's calls alone, us | load |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for name in 2^31-1 2^32 2^48 2^64 2^128; do
    file=$scratch/$name.txt
    head -1 "$file" > "$scratch/one.txt"
    n=$(wc -l < "$file")
    ours "$file" | /usr/bin/python3 -c "
import json, sys
for line in sys.stdin:
    print(*(row['nuSquared'] for row in json.loads(line)['spectral']))" > "$scratch/ours.nu"
    peer "$file" > "$scratch/peer.nu"
    inside=$(cat "$scratch/peer.inside")
    if ! cmp -s "$scratch/ours.nu" "$scratch/peer.nu"; then
        echo "M $name: THE SHORTEST LENGTHS DIFFER" >&2
        exit 1
    fi
    : > "$scratch/o" ; : > "$scratch/p"; : > "$scratch/r"; : > "$scratch/l"
    for ((k = 0; k < rounds; ++k)); do
        cut -d' ' -f1 /proc/loadavg >> "$scratch/l"
        # shellcheck disable=SC2016 # $0 is the inner bash's argument
        o=$(/usr/bin/python3 -c "print(($(cpu bash -c 'ours "$0"' "$file") - $(cpu bash -c 'ours "$0"' "$scratch/one.txt")) / ($n - 1) * 1e6)")
        # shellcheck disable=SC2016
        p=$(/usr/bin/python3 -c "print(($(cpu bash -c 'peer "$0"' "$file") - $(cpu bash -c 'peer "$0"' "$scratch/one.txt")) / ($n - 1) * 1e6)")
        echo "$o" >> "$scratch/o"; echo "$p" >> "$scratch/p"
        /usr/bin/python3 -c "print($o / $p if $p > 0 else float('nan'))" >> "$scratch/r"
    done
    printf '| %s | %d | %.1f | %.1f | %.2f | %.1f | %s |\n' "$name" "$n" "$(median < "$scratch/o")" \
        "$(median < "$scratch/p")" "$(median < "$scratch/r")" "$inside" "$(median < "$scratch/l")"
done
