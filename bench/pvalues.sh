#!/usr/bin/env bash
# The battery's p-values on good data: random bytes from the system's generator through a
# pipe (`--input - --input-format u32`), every test at every step of a level, RUNS times.
# Prints the failures and grades seen, the share of p-values below 0.1, 0.01 and 0.001
# beside what chance gives, their mean, and the tests whose p-values stray most from
# uniform (Kolmogorov-Smirnov over all their steps and runs).
#
#   bash bench/pvalues.sh [CLI] [LEVEL] [RUNS]   (defaults: build/native/cli/pellucine-cli,
#                                                 small, 5; medium reads 16 GiB a run)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$here/build/native/cli/pellucine-cli}
level=${2:-small}
runs=${3:-5}
scratch=$(mktemp -d /tmp/pellucine-pvalues.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

for ((i = 0; i < runs; ++i)); do
    start=$(date +%s)
    cat /dev/urandom | "$cli" test --input - --input-format u32 --level "$level" --json --quiet \
        >"$scratch/run$i.json" || true
    echo "run $((i + 1)) of $runs: $(($(date +%s) - start)) s" >&2
done

/usr/bin/python3 - "$scratch"/run*.json <<'EOF'
import json, math, sys

ps, by_test, grades, failures = [], {}, {}, []
for path in sys.argv[1:]:
    run = json.load(open(path))
    for test in run["tests"]:
        for step in test["steps"]:
            ps.append(step["p"])
            by_test.setdefault(test["name"], []).append(step["p"])
            grades[step["grade"]] = grades.get(step["grade"], 0) + 1
            if step["grade"] == "FAILURE":
                failures.append((path, test["name"], step["values"], step["p"]))
n = len(ps)
print(f"{len(sys.argv) - 1} runs, {len(by_test)} tests, {n} graded steps; grades {grades}")
for path, name, values, p in failures:
    print(f"  FAILURE: {name} at step {values}, p {p:.2g} ({path})")
for cut in (0.1, 0.01, 0.001):
    below = sum(p < cut for p in ps)
    print(f"  below {cut}: {below} ({below / n:.4f}), chance {n * cut:.1f} +- {math.sqrt(n * cut * (1 - cut)):.1f}")
print(f"  mean {sum(ps) / n:.4f}, chance 0.5 +- {math.sqrt(1 / 12 / n):.4f}")

def ks(values):
    values = sorted(values)
    m = len(values)
    return max(max((i + 1) / m - v, v - i / m) for i, v in enumerate(values)) * math.sqrt(m)

worst = sorted(((ks(v), name, len(v)) for name, v in by_test.items()), reverse=True)[:5]
print("  farthest from uniform (sqrt(n) D; 1.36 is the 5 % point):")
for d, name, m in worst:
    print(f"    {name}: {d:.2f} over {m}")
EOF
