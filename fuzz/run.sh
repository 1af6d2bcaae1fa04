#!/usr/bin/env bash
# Runs fuzz targets for longer than the tests do, each as its own process, side by side;
# waits for them all.
#
#   fuzz/run.sh [-t SECONDS] [-o DIR] [-p] [TARGET ...]
#
# SECONDS each (default 3600). DIR (default build/fuzzrun) gets bin/, copies of the programs
# run, and per target corpus/ (the inputs found, seeded from fuzz/corpus/TARGET), artifacts/
# (any finding), log and, once the target ends, rc (its exit code: 0 is no finding). Targets
# default to every fuzz_* program of build/fuzz/fuzz. Build them first:
# cmake --preset fuzz && cmake --build --preset fuzz. -p pins each target to a core of its
# own (taskset). fuzz/report.sh DIR sums a run up; fuzz/coverage.sh DIR measures what its
# corpora reach.
set -uo pipefail
source="$(cd "$(dirname "$0")/.." && pwd)"
seconds=3600
out="${source}/build/fuzzrun"
pin=0
while getopts "t:o:p" flag; do
  case "${flag}" in
    t) seconds="${OPTARG}" ;;
    o) out="${OPTARG}" ;;
    p) pin=1 ;;
    *) sed -n '2,14p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
bin="${source}/build/fuzz/fuzz"
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for program in "${bin}"/fuzz_*; do
    targets+=("$(basename "${program}" | sed 's/^fuzz_//')")
  done
fi
mkdir -p "${out}/bin"
out="$(cd "${out}" && pwd)"
# Copies, so that a rebuild during the run leaves the running programs alone.
for target in "${targets[@]}"; do
  cp "${bin}/fuzz_${target}" "${out}/bin/" || exit 1
done

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cores="$(nproc)"
core=0
for target in "${targets[@]}"; do
  dir="${out}/${target}"
  launch=()
  if [ "${pin}" -eq 1 ]; then
    launch=(taskset -c "$((core % cores))")
    core=$((core + 1))
  fi
  mkdir -p "${dir}/corpus" "${dir}/artifacts"
  rm -f "${dir}/rc"
  dict=()
  if [ -f "${source}/fuzz/${target}.dict" ]; then
    dict=(-dict="${source}/fuzz/${target}.dict")
  fi
  (
    cd "${dir}" || exit 1
    "${launch[@]}" "${out}/bin/fuzz_${target}" -max_total_time="${seconds}" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="${dir}/artifacts/" "${dict[@]}" \
      "${dir}/corpus" "${source}/fuzz/corpus/${target}" >"${dir}/log" 2>&1
    echo $? >"${dir}/rc"
  ) &
  echo "started ${target} (pid $!): ${dir}"
done
wait
"${source}/fuzz/report.sh" "${out}"
