#!/usr/bin/env bash
# Line and region coverage that the corpora of a fuzz run reach: builds the targets with
# clang's coverage mapping (build/fuzz-coverage), replays each target's corpus and seeds
# once, and prints llvm-cov's report per target over the project's own sources.
#
#   fuzz/coverage.sh [DIR]      (default build/fuzzrun, as fuzz/run.sh writes it)
#
# Reports and merged profiles land in DIR/coverage/TARGET.txt and TARGET.profdata.
set -euo pipefail
source="$(cd "$(dirname "$0")/.." && pwd)"
out="$(cd "${1:-${source}/build/fuzzrun}" && pwd)"
build="${source}/build/fuzz-coverage"
cmake -S "${source}" -B "${build}" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLUCINE_TESTS=OFF -DPELLUCINE_FUZZ=ON \
  -DPELLUCINE_FUZZ_COVERAGE=ON -DPELLUCINE_WERROR=ON >/dev/null
cmake --build "${build}" >/dev/null
mkdir -p "${out}/coverage"
# The sources each target is about; the report shows them first, then the total over all.
declare -A named=(
  [fields]="run/graphcommand.cpp"
  [graphrun]="run/graphcommand.cpp run/samplerun.cpp"
  [theory]="theory/cycles.cpp"
  [jumpahead]="engine/randomvariate.cpp engine/modular.h"
  [strictnumber]="cli/strictnumber.cpp"
  [options]="cli/options.cpp"
  [commands]="cli/runcommand.cpp cli/analyze.cpp cli/sample.cpp cli/fit.cpp cli/stream.cpp cli/samplingoptions.cpp cli/generatoroptions.cpp"
  [numbertext]="run/samplerun.cpp"
  [ticks]="chart/ticks.cpp"
  [runthreads]="run/filerun.cpp run/blockrun.cpp output/blockwriter.cpp run/samplerun.cpp"
  [spectral]="theory/spectral.cpp theory/multiplicative.cpp"
  [stats]="stats/distribution.cpp stats/moments.cpp stats/goodness.cpp"
)
for program in "${build}"/fuzz/fuzz_*; do
  target="$(basename "${program}" | sed 's/^fuzz_//')"
  corpora=("${source}/fuzz/corpus/${target}")
  [ -d "${out}/${target}/corpus" ] && corpora=("${out}/${target}/corpus" "${corpora[@]}")
  work="$(mktemp -d)"
  (cd "${work}" && LLVM_PROFILE_FILE="${out}/coverage/${target}.profraw" \
    "${program}" -runs=0 -timeout=30 "${corpora[@]}" >/dev/null 2>&1) || true
  rm -rf "${work}"
  llvm-profdata-14 merge -sparse "${out}/coverage/${target}.profraw" \
    -o "${out}/coverage/${target}.profdata"
  rm -f "${out}/coverage/${target}.profraw"
  llvm-cov-14 report "${program}" -instr-profile="${out}/coverage/${target}.profdata" \
    -ignore-filename-regex="(^/usr/|^${source}/fuzz/|^${source}/build/)" >"${out}/coverage/${target}.txt"
  echo "=== ${target}"
  head -n 2 "${out}/coverage/${target}.txt"
  for file in ${named[${target}]:-}; do
    grep -E "(^|/)$(basename "${file}") " "${out}/coverage/${target}.txt" || true
  done
  grep -E '^TOTAL' "${out}/coverage/${target}.txt"
done
