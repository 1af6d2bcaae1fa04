#!/usr/bin/env bash
# Sums up a run of fuzz/run.sh: per target, whether it is still running, its exit code,
# inputs executed, corpus size, and any finding with the first lines that describe it.
#
#   fuzz/report.sh [DIR]        (default build/fuzzrun)
set -uo pipefail
source="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-${source}/build/fuzzrun}"
status=0
total=0
for dir in "${out}"/*/; do
  target="$(basename "${dir}")"
  [ -f "${dir}/log" ] || continue  # bin/, coverage/
  if [ -f "${dir}/rc" ]; then state="exit $(cat "${dir}/rc")"; else state="running"; fi
  # The last status line "#N ... cov: C ft: F corp: K/..." or the final "Done N runs".
  last="$(grep -aE '^#[0-9]+' "${dir}/log" | tail -n 1)"
  runs="$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"${last}")"
  done_line="$(grep -aE '^Done [0-9]+ runs' "${dir}/log" | tail -n 1)"
  [ -n "${done_line}" ] && runs="$(sed -nE 's/^Done ([0-9]+) runs.*/\1/p' <<<"${done_line}")"
  cov="$(sed -nE 's/.*cov: ([0-9]+).*/\1/p' <<<"${last}")"
  corpus="$(find "${dir}/corpus" -type f | wc -l)"
  findings="$(find "${dir}/artifacts" -type f | wc -l)"
  total=$((total + ${runs:-0}))
  printf '%-14s %-8s %12s inputs  %6s edges  %6s in corpus  %s findings\n' \
    "${target}" "${state}" "${runs:-0}" "${cov:-?}" "${corpus}" "${findings}"
  if [ "${findings}" -gt 0 ] || { [ -f "${dir}/rc" ] && [ "$(cat "${dir}/rc")" != 0 ]; }; then
    status=1
    find "${dir}/artifacts" -type f | sed 's/^/    /'
    grep -aE 'ERROR|runtime error|mismatch|SUMMARY|: .* for |^==[0-9]+==' "${dir}/log" | head -n 5 |
      sed 's/^/    /'
  fi
done
printf '%-14s %-8s %12s inputs\n' total "" "${total}"
exit "${status}"
