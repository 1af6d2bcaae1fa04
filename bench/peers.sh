#!/usr/bin/env bash
# First failures of the battery beside the two peer batteries on the same streams: the
# battery's `test` (its first step graded FAILURE, as values read through that step), the
# peer reading 32-bit words from standard input (its first length with a p-value below
# 1e-10 or a FAIL, in words), and SmallCrush (its tests outside [0.001, 0.999], with their
# p-values; eps is below 1e-300, eps1 below 1e-15). The peers are built from their published
# source archives (PEER_SOURCES names their folder) in a scratch folder under /tmp, once;
# nothing of them enters the tree.
#
#   bash bench/peers.sh [CLI] [LEVEL]     (CLI default build/native/cli/pellucine-cli,
#                                          LEVEL default medium; minutes a stream)
# PEERS=DIR sets the scratch folder (default /tmp/pellucine-peers); MAXBYTES the peer's
# longest length (default 1GB); ONLY=TEXT runs the streams whose name holds TEXT. Prints a
# Markdown table.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$here/build/native/cli/pellucine-cli}
level=${2:-medium}
peers=${PEERS:-/tmp/pellucine-peers}
maxBytes=${MAXBYTES:-1GB}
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
if [[ ! -f $peers/testu01/lib/libtestu01.a ]]; then
    tar xzf "$archives/TestU01.tar.gz" -C "$peers"
    (cd "$peers/TestU01" && ./configure --prefix="$peers/testu01" --disable-shared &&
        make -j4 && make install) >"$peers/testu01-build.log" 2>&1
fi
if [[ ! -x $peers/smallcrush_stdin ]]; then
    gcc -O2 -I"$peers/testu01/include" "$here/bench/smallcrush_stdin.c" -o "$peers/smallcrush_stdin" \
        "$peers/testu01/lib/libtestu01.a" "$peers/testu01/lib/libprobdist.a" \
        "$peers/testu01/lib/libmylib.a" -lm
fi

# name|M|A|C: the brief's three and a random primitive root mod 2^61 - 1 as a control.
streams=(
    "2^61-1 sparse|2305843009213693951|1073217536|0"
    "2^64 LCG|18446744073709551616|6364136223846793005|1442695040888963407"
    "2^48 LCG|281474976710656|25214903917|11"
    "2^61-1 random (control)|2305843009213693951|2246198597927157298|0"
)
zo=${ZO:-12345}

# log2 of a count, one decimal.
log2() { /usr/bin/python3 -c "import math,sys; print('2^%.1f' % math.log2(int(sys.argv[1])))" "$1"; }

echo "| stream | \`test --level $level\` | first failing test | peer (\`RNG_test stdin32\`) | peer's test | SmallCrush fails |"
echo "|---|---|---|---|---|---|"
for entry in "${streams[@]}"; do
    IFS='|' read -r name m a c <<<"$entry"
    [[ -n ${ONLY:-} && $name != *"$ONLY"* ]] && continue
    gen=(--m "$m" --a "$a" --c "$c" --zo "$zo")

    json=$("$cli" test "${gen[@]}" --level "$level" --json --quiet)
    ours=$(/usr/bin/python3 -c '
import json, sys
run = json.loads(sys.stdin.read())
first = [(t["firstFailure"], t["name"]) for t in run["tests"] if t["firstFailure"]]
if not first:
    print("passes|-")
else:
    step, name = min(first)
    print("%d|%s" % (2 * step - 1024, ", ".join(n for s, n in sorted(first) if s == step)))
' <<<"$json")
    oursValues=${ours%%|*}
    oursTest=${ours#*|}
    [[ $oursValues != passes ]] && oursValues="$(log2 "$oursValues") values"

    peerOut=$("$cli" stream "${gen[@]}" --quiet 2>/dev/null |
        "$peers/PractRand/RNG_test" stdin32 -tlmin 1KB -tlmax "$maxBytes" 2>&1 || true)
    peer=$(/usr/bin/python3 -c '
import re, sys
length = None
for line in sys.stdin:
    m = re.search(r"length= .*\(2\^(\d+) bytes\)", line)
    if m:
        length = int(m.group(1))
        continue
    m = re.match(r"\s+(\S+)\s+R=.*?p\s*~?=\s*(1-)?([0-9.e+-]+)\s+(.*)", line)
    if m and length is not None:
        p = 1.0 if m.group(2) else float(m.group(3))
        if "FAIL" in m.group(4) or p < 1e-10:
            print("2^%d values|%s (p %s%s)" % (length - 2, m.group(1), m.group(2) or "", m.group(3)))
            break
else:
    print("passes|-")
' <<<"$peerOut")

    crush=$("$cli" stream "${gen[@]}" --quiet 2>/dev/null | "$peers/smallcrush_stdin" 2>/dev/null || true)
    failed=$(/usr/bin/python3 -c '
import re, sys
text = sys.stdin.read()
if "All tests were passed" in text:
    print("none")
elif "outside [" not in text:
    print("?")
else:
    part = text.split("outside [", 1)[1].split("All other tests", 1)[0]
    rows = re.findall(r"^\s*\d+\s+(\S+)\s+(.+?)\s*$", part, re.M)
    print(", ".join("%s (p %s)" % (name, p.replace(" ", "")) for name, p in rows) or "?")
' <<<"$crush")

    echo "| $name (M $m, A $a, C $c) | $oursValues | $oursTest | ${peer%%|*} | ${peer#*|} | $failed |"
done
