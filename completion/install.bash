# Bash completion for install: its options, their arguments and its operands.
# Loaded by name from the completion directory, or sourced by hand.

# Executable files whose names start with $1, from the directories of PATH.
_tessaly_install_programs()
{
    local dir file
    local IFS=:
    for dir in $PATH; do
        [[ -n $dir ]] || dir=.
        for file in "$dir/$1"*; do
            [[ -f $file && -x $file ]] && printf '%s\n' "${file##*/}"
        done
    done | LC_ALL=C sort -u
}

# Completions of the argument of OPTION ($1) that start with $2, one a line;
# nothing for an option without an argument to complete.
_tessaly_install_argument()
{
    local IFS=$' \t\n'
    case $1 in
        --backup)
            compgen -W 'none off simple never existing nil numbered t' -- "$2" ;;
        -g | --group)
            compgen -g -- "$2" ;;
        -o | --owner)
            compgen -u -- "$2" ;;
        -t | --target-directory)
            compgen -d -- "$2" ;;
        --strip-program)
            if [[ $2 == */* ]]; then
                compgen -f -- "$2"
            else
                _tessaly_install_programs "$2"
            fi ;;
    esac
}

_tessaly_install()
{
    local cword=$COMP_CWORD
    local cur=${COMP_WORDS[cword]}
    local prev=
    ((cword > 0)) && prev=${COMP_WORDS[cword - 1]}
    COMPREPLY=()
    local IFS=$'\n'

    # --option=VALUE: bash splits it at "=" when "=" breaks words (the usual
    # setting), so that the word being completed is "=" or the value alone.
    if [[ $cur == = && $prev == --* ]]; then
        COMPREPLY=($(_tessaly_install_argument "$prev" ""))
        [[ $prev == --target-directory ]] && compopt -o filenames 2>/dev/null
        return 0
    fi
    if [[ $prev == = ]] && ((cword > 1)) && [[ ${COMP_WORDS[cword - 2]} == --* ]]; then
        COMPREPLY=($(_tessaly_install_argument "${COMP_WORDS[cword - 2]}" "$cur"))
        [[ ${COMP_WORDS[cword - 2]} == --target-directory ]] && compopt -o filenames 2>/dev/null
        return 0
    fi
    if [[ $cur == --*=* ]]; then
        local option=${cur%%=*} candidate
        for candidate in $(_tessaly_install_argument "$option" "${cur#*=}"); do
            COMPREPLY+=("$option=$candidate")
        done
        return 0
    fi

    # The argument of the option before: a long option that needs one, or a
    # bundle of short options whose last letter needs one.
    local pending=
    case $prev in
        --group | --mode | --owner | --strip-program | --suffix | --target-directory)
            pending=$prev ;;
        --*) ;;
        -?*)
            local letters=${prev#-} i
            for ((i = 0; i < ${#letters}; i++)); do
                case ${letters:i:1} in
                    [gmotS])
                        ((i == ${#letters} - 1)) && pending=-${letters:i:1}
                        break ;;
                esac
            done ;;
    esac
    if [[ -n $pending ]]; then
        COMPREPLY=($(_tessaly_install_argument "$pending" "$cur"))
        [[ $pending == -t || $pending == --target-directory ]] &&
            compopt -o filenames 2>/dev/null
        return 0
    fi

    # Options, unless "--" came before.
    local i options_end=0 directories=0
    for ((i = 1; i < cword; i++)); do
        case ${COMP_WORDS[i]} in
            --) options_end=1; break ;;
            --directory) directories=1 ;;
            --*) ;;
            -*d*) [[ ${COMP_WORDS[i]} != -*[gmotS]*d* ]] && directories=1 ;;
        esac
    done
    if ((!options_end)) && [[ $cur == -* ]]; then
        COMPREPLY=($(IFS=$' \t\n' compgen -W '--backup --backup= -b -c -C --compare -d --directory
            -D --debug --fsync -g --group= -m --mode= -o --owner= -p --preserve-timestamps
            -s --strip --strip-program= -S --suffix= -t --target-directory= -T
            --no-target-directory -v --verbose --preserve-context -Z --context
            --context= --help --version' -- "$cur"))
        # Leave the cursor right after an option's "=".
        [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        return 0
    fi

    # Operands: directories to create with -d, else any file.
    if ((directories)); then
        COMPREPLY=($(compgen -d -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
    compopt -o filenames 2>/dev/null
    return 0
}

complete -F _tessaly_install install
