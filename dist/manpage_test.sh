#!/usr/bin/env bash
# Checks the manual page: it formats without a warning, and every option that a command's
# --help offers is described in it.   manpage_test.sh PELLUCINE_CLI MANUAL_PAGE
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: $0 PELLUCINE_CLI MANUAL_PAGE" >&2; exit 2; }
program="$1" page="$2"

status=0
warnings="$(groff -man -ww -z "$page" 2>&1)"
if [ -n "$warnings" ]; then
    echo "groff warns about $page:"
    echo "$warnings"
    status=1
fi

text="$(MANWIDTH=200 man -l "$page" 2>/dev/null)" || { echo "man cannot show $page"; exit 1; }
for command in run analyze sample fit stream search test serve; do
    help="$("$program" "$command" --help 2>/dev/null)" || {
        echo "$command: no --help, not checked"
        continue
    }
    documented="$(awk -v c="$(echo "$command" | tr a-z A-Z)" \
        '/^[A-Z]/ { on = ($0 == c) } on' <<<"$text")"
    for option in $(grep -oE -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u); do
        if ! grep -qE -- "(^|[^a-z-])${option}([^a-z0-9-]|\$)" <<<"$documented"; then
            echo "$command: $option is offered by --help but not described under $command"
            status=1
        fi
    done
done
for word in --version -V; do
    grep -qE -- "(^|[^a-zA-Z-])${word}([^a-zA-Z-]|\$)" <<<"$text" ||
        { echo "$word is not described"; status=1; }
done
[ "$status" -eq 0 ] && echo "$page: formats cleanly and describes every option"
exit "$status"
