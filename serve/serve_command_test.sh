#!/usr/bin/env bash
# The command as a user runs it: it prints its address with a token and answers there, a
# second one on the same port fails naming it, a bad port is a usage error, and SIGINT ends
# it with 130.   serve_command_test.sh PELLUCINE_CLI
set -uo pipefail
cli="$1"
out="$(mktemp)" err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT

"$cli" serve --port 0 >"$out" 2>/dev/null &
pid=$!
for _ in $(seq 600); do
    grep -q Serving "$out" && break
    sleep 0.1
done
line="$(head -n 1 "$out")"
if ! [[ $line =~ ^Serving\ http://127\.0\.0\.1:([0-9]+)/\?token=([0-9a-f]{32})$ ]]; then
    echo "printed: '$line'"
    kill "$pid"
    exit 1
fi
port="${BASH_REMATCH[1]}" token="${BASH_REMATCH[2]}"
status=0
answer="$(/usr/bin/python3 -c '
import sys, urllib.request
request = urllib.request.Request("http://127.0.0.1:%s/api/version" % sys.argv[1],
                                 headers={"X-Pellucine-Token": sys.argv[2]})
print(urllib.request.urlopen(request).read().decode())' "$port" "$token")"
[[ $answer == *'"version"'* ]] || { echo "version answered '$answer'"; status=1; }

"$cli" serve --port "$port" >/dev/null 2>"$err"
code=$?
[[ $code -eq 1 ]] && grep -q "port $port .* is in use" "$err" ||
    { echo "a port in use: exit $code, '$(cat "$err")'"; status=1; }
"$cli" serve --port 70000 >/dev/null 2>&1
code=$?
[[ $code -eq 2 ]] || { echo "--port 70000: exit $code"; status=1; }

kill -INT "$pid"
wait "$pid"
code=$?
[[ $code -eq 130 ]] || { echo "after SIGINT: exit $code"; status=1; }
exit "$status"
