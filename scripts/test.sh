#!/usr/bin/env bash
# Installs what is needed, then builds and tests every preset: the native tests, the
# same under the sanitizers, the Windows program with its tests under Wine, and a short run
# of every fuzz target.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh || exit 1

status=0
for preset in native native-sanitize windows fuzz; do
  echo "=== ${preset} ==="
  if ! cmake --preset "${preset}" >"build-${preset}.log" 2>&1; then
    cat "build-${preset}.log"; echo "configure of ${preset} failed"; status=1; continue
  fi
  if ! cmake --build --preset "${preset}" >>"build-${preset}.log" 2>&1; then
    tail -n 80 "build-${preset}.log"; echo "build of ${preset} failed"; status=1; continue
  fi
  rm -f "build-${preset}.log"
  ctest --preset "${preset}" || status=1
done
exit "${status}"
