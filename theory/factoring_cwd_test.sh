#!/bin/sh
# Every command that factors the modulus, run from a directory that no longer exists, on
# semiprimes that once sent the factoring to a sieve writing its file there: each must
# exit 0 and the analysis must give the factors.
set -u
cli="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/gone"
cd "$work/gone" && rmdir "$work/gone" || exit 1

failed=0
check() {
  what="$1"
  shift
  "$@" > "$work/out" 2> "$work/err"
  status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAIL ($status): $what"
    cat "$work/err"
    failed=1
  fi
}
expect() {
  if ! grep -q "$1" "$work/out"; then
    echo "FAIL: no '$1' in the output of $2"
    failed=1
  fi
}

for pair in 232904638327108604877357727721511825497:12678582960064109321 \
            205202080980323472309953853022676104117:13212970810185888317 \
            170846034545273406651073954181279765821:10661635023647387057; do
  m="${pair%%:*}"
  p="${pair##*:}"
  check "analyze $m" "$cli" analyze --m "$m" --a 5 --c 3 --zo 1
  expect "M = $p \\*" "analyze $m"
  check "stream $m" "$cli" stream --m "$m" --a 5 --c 3 --count 4 --format u64 --quiet
  check "sample $m" "$cli" sample --distribution uniform --count 4 --m "$m" --a 5 --c 3
  check "test $m" "$cli" test --m "$m" --a 5 --c 3 --tests gap --max-values 1024 --quiet
  check "search $m" "$cli" search --m "$m" --c 3 --random 4 --threads 2 --quiet
  echo "$m 5 3 1" >> "$work/batch"
done
check "analyze --batch" "$cli" analyze --batch "$work/batch"
expect '"line":3' "analyze --batch"

# Under address-space limits (not for sanitized builds, which need more): the wide modulus
# is factored, or the run ends with the tool's own message; PARI never ends it.
if [ "${2:-}" = limits ]; then
  for kilobytes in 50000 60000 70000 80000 90000; do
    (ulimit -v "$kilobytes" && exec "$cli" analyze --m 232904638327108604877357727721511825497 \
      --a 5 --c 3) > "$work/out" 2> "$work/err"
    status=$?
    if [ "$status" -gt 1 ] || grep -q PARI "$work/err" ||
       { [ "$status" -eq 1 ] && ! grep -q '^pellucine-cli: analyze: ' "$work/err"; }; then
      echo "FAIL ($status) under ulimit -v $kilobytes:"
      cat "$work/err"
      failed=1
    fi
  done
fi

if [ "$(ls -A "$work")" != "$(printf 'batch\nerr\nout')" ]; then
  echo "FAIL: unexpected files: $(ls -A "$work")"
  failed=1
fi
exit "$failed"
