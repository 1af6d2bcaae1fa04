#!/usr/bin/env bash
# Two builds of pellucine-cli must write the same bytes for the spectral test: analyze
# --json and analyze --batch over random multipliers (moduli 2^31-1 to 2^128, small and
# awkward multipliers among them, where ties and skewed lattices appear), and search --json
# at 2^64 and 2^128.
#
#   bash bench/spectral_identity.sh BEFORE-CLI [AFTER-CLI] [generators per modulus]
# SCRATCH names the scratch folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
before=$1
after=${2:-$here/build/native/cli/pellucine-cli}
count=${3:-300}
scratch=${SCRATCH:-/tmp/pellucine-spectral-identity}
mkdir -p "$scratch"

/usr/bin/python3 - "$scratch" "$count" <<'MAKE'
import random, sys
folder, count = sys.argv[1], int(sys.argv[2])
r = random.Random(20270102)
with open(f"{folder}/batch.txt", "w") as f:
    for m in [2**31 - 1, 2**48, 2**61 - 1, 2**64, 2**64 - 59, 2**100, 2**116 + 1,
              2**120, 2**127 - 1, 2**128 - 159, 2**128]:
        for i in range(count):
            a = r.randrange(2, m)
            if i % 10 == 0:
                a = r.randrange(2, 1000)  # skewed lattices
            elif i % 10 == 1:
                a = (1 << r.randrange(1, m.bit_length() - 1)) + r.choice([-1, 1])
            print(m, a, r.randrange(0, m) | 1, file=f)
MAKE

failed=0
same() {
    local label=$1
    shift
    if ! cmp -s <("$before" "$@" 2>&1) <("$after" "$@" 2>&1); then
        echo "DIFFERENT: $label" >&2
        failed=1
    fi
}
same "batch" analyze --batch "$scratch/batch.txt"
same "batch --dimensions 16" analyze --batch "$scratch/batch.txt" --dimensions 16
same "batch --projections 8,16,8" analyze --batch "$scratch/batch.txt" --projections 8,16,8
# One document per generator, as a user reads it.
head -40 "$scratch/batch.txt" | tail -20 > "$scratch/few.txt"
sed -n '1~37p' "$scratch/batch.txt" >> "$scratch/few.txt"
while read -r m a c; do
    same "analyze $m $a $c" analyze --m "$m" --a "$a" --c "$c" --json --dimensions 12
done < "$scratch/few.txt"
for m in 2^64 2^128 2^127-1; do
    same "search $m" search --m "$m" --c 1 --random 300 --random-seed 7 --json --quiet
    same "search $m projections" search --m "$m" --random 100 --random-seed 8 \
        --projections 8,12,6 --json --quiet
done
if ((failed)); then
    exit 1
fi
echo "both builds write the same bytes"
