# bash completion for runkivo: the options and the words kivo, history, show and verify; after "kivo" the
# library's parameter names, the functions after zetcmd=, true/false for the update options and
# paths where a value is a path; after "history" its option --json; after "show" the entries of the
# update history; after "verify" a bundle directory, then its definition file.

# Where the library keeps the history of finished updates (readable by root only).
_runkivo_history_dir=/var/lib/kivo/history

_runkivo() {
    local line=${COMP_LINE:0:COMP_POINT}
    local cur=${line##*[[:space:]]}
    local i word=
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        kivo | history | show | verify)
            word=${COMP_WORDS[i]}
            break
            ;;
        esac
    done

    COMPREPLY=()
    case $word in
    '')
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W '--pretty --summary --json --watch --help --version' -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W 'kivo history show verify' -- "$cur")
        fi
        return 0
        ;;
    history)
        # history takes no word, only its option, also after the word.
        [[ $cur == -* ]] && mapfile -t COMPREPLY < <(compgen -W '--json' -- "$cur")
        return 0
        ;;
    show)
        # One ID only: an entry's name (its file name without .xml).
        if ((i == COMP_CWORD - 1)) && [[ -r $_runkivo_history_dir ]]; then
            local entries=("$_runkivo_history_dir"/*.xml)
            [[ -e ${entries[0]} ]] || return 0
            entries=("${entries[@]##*/}")
            mapfile -t COMPREPLY < <(compgen -W "${entries[*]%.xml}" -- "$cur")
        fi
        return 0
        ;;
    verify)
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W '--pretty --summary --json' -- "$cur")
        elif ((i == COMP_CWORD - 1)); then
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            compopt -o filenames 2>/dev/null
        elif ((i == COMP_CWORD - 2)); then
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            compopt -o filenames 2>/dev/null
        fi
        return 0
        ;;
    esac

    if [[ $cur != *=* ]]; then
        local names='zetcmd= updateid= logtarget= dbglevel= dbgtarget= bundlepath= bundle= relocation=
            bundlepackage= installparams= clearpackage= zetusrinfo= requiresigned= allowolder= reboot= force= notify=
            ignore= continueonfailure= preinstallenv= updateonly= restart-params='
        mapfile -t COMPREPLY < <(compgen -W "$names" -- "$cur")
        compopt -o nospace 2>/dev/null
        return 0
    fi

    local name=${cur%%=*} value=${cur#*=} values=
    case $name in
    zetcmd) values='update resume progress validate clean capabilities list-da-functions' ;;
    clearpackage | requiresigned | allowolder | reboot | force | notify | ignore | continueonfailure | preinstallenv | updateonly)
        values='true false' ;;
    dbglevel) values='1 2 3 4 9' ;;
    dbgtarget) values='1 2 3 4 5 6 7' ;;
    bundlepath)
        mapfile -t COMPREPLY < <(compgen -d -- "$value")
        compopt -o filenames 2>/dev/null ;;
    bundle | relocation | bundlepackage | logtarget)
        mapfile -t COMPREPLY < <(compgen -f -- "$value")
        compopt -o filenames 2>/dev/null ;;
    esac
    if [[ -n $values ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$values" -- "$value")
    fi
    # Where "=" does not end a word for readline, each reply replaces the whole NAME=VALUE word.
    if [[ $COMP_WORDBREAKS != *=* ]]; then
        COMPREPLY=("${COMPREPLY[@]/#/$name=}")
    fi
    return 0
}
complete -F _runkivo runkivo
