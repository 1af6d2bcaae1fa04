#!/usr/bin/env bash
# Completes command lines with the completion script against the real program and checks
# the offers.   completion_test.sh PELLUCINE_CLI COMPLETION_SCRIPT
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: $0 PELLUCINE_CLI COMPLETION_SCRIPT" >&2; exit 2; }
program="$(realpath "$1")"
# shellcheck source=/dev/null
. "$2" || exit 1

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir folder
touch picture.png data.txt

# Completes LINE (words split at blanks and at "=", as bash splits them; a trailing blank
# starts an empty word) and prints the offers sorted, one a line.
offers() {
    local line="${1//=/ = }" words
    read -r -a words <<<"$line"
    [[ $1 == *" " || $1 == *"=" ]] && words+=("")
    words[0]="$program"
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMPREPLY=()
    _pellucine_cli "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}

# line | is: exactly these | has: at least these | not: none of these
cases=(
    "pellucine-cli |is|--help --version -V analyze fit run sample search serve stream test"
    "pellucine-cli serve --p|is|--port"
    "pellucine-cli s|is|sample search serve stream"
    "pellucine-cli search --normalize |is|best laminated rogers"
    "pellucine-cli search --sh|is|--shard"
    "pellucine-cli search --merge |has|data.txt picture.png"
    "pellucine-cli run --d|has|--distribution --dir"
    "pellucine-cli run --|has|--distribution --iterations --min --max --mean --mode --shape --zo --m --a --c --dir --png --size --help"
    "pellucine-cli run --|not|--count --view --json"
    "pellucine-cli run --distribution |is|exponential normal triangular uniform weibull"
    "pellucine-cli run --distribution tr|is|triangular"
    "pellucine-cli run --distribution=w|is|weibull"
    "pellucine-cli run --distribution=|is|exponential normal triangular uniform weibull"
    "pellucine-cli run --png |is|data.txt folder picture.png"
    "pellucine-cli run --png=pic|is|picture.png"
    "pellucine-cli run --dir |is|folder"
    "pellucine-cli run --iterations |is|"
    "pellucine-cli run --size 2x2 --|not|--size"
    "pellucine-cli run --distribution uniform --m|is|--m --max --mean --min --mode"
    "pellucine-cli run --distribution=uniform --|not|--distribution"
    "pellucine-cli run -- --|is|"
    "pellucine-cli analyze --|has|--zo --m --a --c --png"
    "pellucine-cli analyze --|not|--distribution --iterations"
    "pellucine-cli analyze --png |has|picture.png"
    "pellucine-cli search --|has|--details --json --quiet"
    "pellucine-cli unknown --|is|"
    "pellucine-cli sample --distribution n|is|normal"
    "pellucine-cli sample --distribution g|is|gamma gumbel"
    "pellucine-cli fit --distribution lognormal,ga|is|lognormal,gamma"
    "pellucine-cli sample --distribution=beta --s|is|--seeds --shape1 --shape2"
    "pellucine-cli fit --distribution t --|not|--sd --min --shape"
    "pellucine-cli stream --format |is|double text u32 u32-scaled u64"
    "pellucine-cli stream --format=u|is|u32 u32-scaled u64"
    "pellucine-cli test --level |is|large medium small"
    "pellucine-cli test --input-format f|is|f32"
    "pellucine-cli test --tests birth|is|birthday-2 birthday-3 birthday-4 birthday-5 birthday-6 birthday-7 birthday-8 birthday-low-2 birthday-low-3 birthday-low-4 birthday-low-6 birthday-low-8"
    "pellucine-cli test --tests gap,cou|is|gap,coupon"
    "pellucine-cli test --|has|--level --tests --max-values --threads --json --check --input --input-format --column --m"
    "pellucine-cli analyze --view |is|2 3"
    "pellucine-cli fit --distribution normal --m|is|--m --mean"
    "pellucine-cli sample --distribution=weibull --s|is|--scale --seeds --shape"
    "pellucine-cli fit --distribution uniform --|not|--mean --mode --scale --shape --sd"
    "pellucine-cli fit --distribution uniform --|has|--min --max --input --estimate --plot"
    "pellucine-cli fit --input-format |is|double f32 text u32 u64"
    "pellucine-cli fit --plot |is|ecdf histogram pp qq"
    "pellucine-cli fit --input |has|data.txt"
)

failed=0
for entry in "${cases[@]}"; do
    IFS='|' read -r line mode expected <<<"$entry"
    got="$(offers "$line")"
    want="$(printf '%s\n' $expected | sed '/^$/d' | sort)"
    case "$mode" in
        is) [ "$got" = "$want" ] ;;
        has) [ -z "$(comm -13 <(echo "$got") <(echo "$want"))" ] ;;
        not) [ -z "$(comm -12 <(echo "$got") <(echo "$want"))" ] ;;
    esac || {
        echo "'$line' ($mode $expected): offered" $got
        failed=$((failed + 1))
    }
done
echo "${#cases[@]} lines completed, $failed wrong"
[ "$failed" -eq 0 ]
