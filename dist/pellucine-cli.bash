# Bash completion for pellucine-cli. The commands are fixed; each command's options are
# read from its --help when completing, so new options complete without a change here.

# The words "--name" in the help text of command $2 of program $1, and --help, one a
# line.
_pellucine_cli_options() {
    {
        "$1" "$2" --help </dev/null 2>/dev/null | grep -oE -- '--[a-z][a-z0-9-]*'
        echo --help
    } | sort -u
}

# The value word shown after --$3 in the help of command $2 of program $1 ("FILE",
# "WxH", ...); nothing when the option is a flag.
_pellucine_cli_metavar() {
    "$1" "$2" --help </dev/null 2>/dev/null |
        grep -oE -- "--$3[ =][A-Z][A-Zx]*([^A-Za-z]|\$)" | head -n 1 |
        sed -E "s/^--$3[ =]([A-Z][A-Zx]*).*/\\1/"
}

_pellucine_cli() {
    local program="$1" cur="${COMP_WORDS[COMP_CWORD]}" cword="$COMP_CWORD"
    local commands="run analyze sample fit stream search test serve"
    COMPREPLY=()

    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands --help --version -V" -- "$cur"))
        return 0
    fi
    local command="${COMP_WORDS[1]}" i
    case " $commands " in
        *" $command "*) ;;
        *) return 0 ;;
    esac
    for ((i = 2; i < cword; i++)); do
        # No command takes words after the end of the options.
        [[ ${COMP_WORDS[i]} == -- ]] && return 0
    done

    # The option whose value is being completed: "--png FI", "--png=FI" (bash splits at
    # the "=" into "--png" "=" "FI") or "--png=".
    local option=""
    if [[ $cur == = ]]; then
        option="${COMP_WORDS[cword - 1]}"
        cur=""
    elif ((cword >= 3)) && [[ ${COMP_WORDS[cword - 1]} == = ]]; then
        option="${COMP_WORDS[cword - 2]}"
    elif [[ ${COMP_WORDS[cword - 1]} == --?* ]]; then
        option="${COMP_WORDS[cword - 1]}"
    fi
    if [[ -n $option ]]; then
        # Options with a fixed set of values, whatever their help calls the value.
        case "$option" in
            --distribution)
                # run keeps the dialog's five; fit takes a comma list, whose last word completes.
                local names="uniform exponential triangular weibull normal" head="${cur%,*},"
                local tail="${cur##*,}"
                [[ $command == run ]] ||
                    names+=" lognormal gamma beta logistic gumbel pareto cauchy laplace rayleigh t"
                [[ $cur == *,* ]] || head=""
                COMPREPLY=($(compgen -P "$head" -W "$names" -- "$tail"))
                return 0 ;;
            --format)
                COMPREPLY=($(compgen -W "u32 u64 u32-scaled double text" -- "$cur"))
                return 0 ;;
            --level)
                COMPREPLY=($(compgen -W "small medium large" -- "$cur"))
                return 0 ;;
            --input-format)
                COMPREPLY=($(compgen -W "text double f32 u32 u64" -- "$cur"))
                return 0 ;;
            --tests)
                # The names from the help's list; the last word of a comma list completes.
                local names head="${cur%,*}," tail="${cur##*,}"
                [[ $cur == *,* ]] || head=""
                names="$("$program" test --help </dev/null 2>/dev/null |
                    awk '/^  --tests / { on = 1; next } on && /^ +[a-z0-9,-]+$/ { print; next } on { exit }' |
                    tr -d ' ' | tr ',' ' ')"
                COMPREPLY=($(compgen -P "$head" -W "$names" -- "$tail"))
                return 0 ;;
            --view)
                COMPREPLY=($(compgen -W "2 3" -- "$cur"))
                return 0 ;;
            --input-format)
                COMPREPLY=($(compgen -W "text double f32 u32 u64" -- "$cur"))
                return 0 ;;
            --plot)
                COMPREPLY=($(compgen -W "histogram qq pp ecdf" -- "$cur"))
                return 0 ;;
            --delimiter)
                COMPREPLY=($(compgen -W "comma tab semicolon whitespace" -- "$cur"))
                return 0 ;;
            --arithmetic)
                COMPREPLY=($(compgen -W "integer dialog" -- "$cur"))
                return 0 ;;
            --generator)
                COMPREPLY=($(compgen -W "lcg mrg combined mwc mrg32k3a mrg31k3p wichmann-hill lecuyer88" -- "$cur"))
                return 0 ;;
            --normalize)
                COMPREPLY=($(compgen -W "best laminated rogers" -- "$cur"))
                return 0 ;;
        esac
        local metavar
        metavar="$(_pellucine_cli_metavar "$program" "$command" "${option#--}")"
        case "$metavar" in
            "") ;;  # a flag: the next word is an option
            DIR | FOLDER)
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -d -- "$cur"))
                return 0 ;;
            FILE | PATH)
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -f -- "$cur"))
                return 0 ;;
            *)
                # Numbers and field texts: nothing to offer.
                return 0 ;;
        esac
    fi

    [[ $cur == -* || -z $cur ]] || return 0
    # Each option may be given once: leave out those already on the line, and the
    # parameters that sample and fit refuse for the distribution on the line.
    local given=" ${COMP_WORDS[*]:2:cword-2} " offered=() word refused=""
    local distribution=""
    for ((i = 2; i < cword; i++)); do
        if [[ ${COMP_WORDS[i]} == --distribution ]]; then
            distribution="${COMP_WORDS[i + 1]}"
            [[ $distribution == = ]] && distribution="${COMP_WORDS[i + 2]}"
        fi
    done
    if [[ $command == sample || $command == fit ]]; then
        local added=" --location --meanlog --sdlog --shape1 --shape2 --df "
        case "${distribution,,}" in
            uniform) refused=" --mean --mode --scale --shape --sd$added" ;;
            exponential) refused=" --max --mode --scale --shape --sd$added" ;;
            triangular) refused=" --mean --scale --shape --sd$added" ;;
            weibull) refused=" --max --mean --mode --sd$added" ;;
            normal) refused=" --min --max --mode --scale --shape$added" ;;
            lognormal) refused=" --max --mean --mode --scale --shape --sd --location --shape1 --shape2 --df " ;;
            gamma) refused=" --max --mean --mode --sd --location --meanlog --sdlog --shape1 --shape2 --df " ;;
            beta) refused=" --mean --mode --scale --shape --sd --location --meanlog --sdlog --df " ;;
            logistic | gumbel | cauchy | laplace) refused=" --min --max --mean --mode --shape --sd --meanlog --sdlog --shape1 --shape2 --df " ;;
            pareto) refused=" --min --max --mean --mode --sd --location --meanlog --sdlog --shape1 --shape2 --df " ;;
            rayleigh) refused=" --max --mean --mode --shape --sd --location --meanlog --sdlog --shape1 --shape2 --df " ;;
            t | student | students-t) refused=" --min --max --mean --mode --shape --sd --meanlog --sdlog --shape1 --shape2 " ;;
            *,*) refused=" --min --max --mean --mode --scale --shape --sd$added" ;;
        esac
    fi
    while IFS= read -r word; do
        [[ $given == *" $word "* || $refused == *" $word "* ]] || offered+=("$word")
    done < <(_pellucine_cli_options "$program" "$command")
    COMPREPLY=($(compgen -W "${offered[*]}" -- "$cur"))
    return 0
}

complete -F _pellucine_cli pellucine-cli
