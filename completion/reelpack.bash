# bash completion for reelpack and reelinspect.
# Installed once under each command's name in the bash-completion directory,
# where it is loaded when either command is first completed; it can also
# be sourced by hand. It needs nothing from the bash-completion package.
# The words below are those of the tools' tables (src/cli/command_line_words.cpp
# and src/inspect/inspect_words.h); the packaging tests complete every row
# of them, so a word added there and missed here fails the tests.

# Fills COMPREPLY with the names below $cur that compgen gives for the
# given action (-f files, -d directories), blanks and wildcards kept.
_reelpack_complete_names() {
    local action=$1 cur=$2
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen "$action" -- "$cur")
}

# Fills COMPREPLY with those of the given words that begin with $cur and
# are not among the words already typed (COMP_WORDS other than the current).
_reelpack_complete_unused() {
    local cur=$1
    shift
    local word i used candidates=()
    for word in "$@"; do
        # -then= may be given again and again: one source after another.
        if [[ $word == -then= ]]; then
            candidates+=("$word")
            continue
        fi
        used=0
        for ((i = 1; i < ${#COMP_WORDS[@]}; i++)); do
            ((i == COMP_CWORD)) && continue
            # A flag that takes a value ("-fps=") is given by any word
            # that begins with it.
            if [[ ${COMP_WORDS[i]} == "$word" || ($word == *= && ${COMP_WORDS[i]} == "$word"*) ]]; then
                used=1
                break
            fi
        done
        ((used)) || candidates+=("$word")
    done
    mapfile -t COMPREPLY < <(compgen -W "${candidates[*]}" -- "$cur")
}

# reelpack INTYPE SOURCE [FLAG...]: the input types (and --help and
# --version, which stand alone) at position 1, file names at position 2,
# the flags after that; the flags that shape the resize only after an
# input type that resizes, -fps= after a GIF or a video, -start= and
# -duration= after a video. A flag that takes a value is offered with its
# '=' and no space after it. After --studio: a file name, --no-browser and
# --port=.
_reelpack() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "-r -p -sp -lp -g -sg -lg -v -sv -lv --help --version --studio" -- "$cur")
    elif [[ ${COMP_WORDS[1]} == --studio ]]; then
        if [[ $cur == -* ]]; then
            _reelpack_complete_unused "$cur" --no-browser --port=
            if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == *= ]]; then
                compopt -o nospace 2>/dev/null || true
            fi
        else
            _reelpack_complete_names -f "$cur"
        fi
    elif ((COMP_CWORD == 2)); then
        _reelpack_complete_names -f "$cur"
    else
        local flags=(-noloop -nocompress -nopreload -slowmode -parallel -reverse -boomerang -hold=)
        case ${COMP_WORDS[1]} in
            -sp | -lp | -sg | -lg | -sv | -lv) flags+=(-fit -crop -pixelart -background=) ;;
        esac
        [[ ${COMP_WORDS[1]} != -r ]] && flags+=(-then=)
        case ${COMP_WORDS[1]} in
            -g | -sg | -lg) flags+=(-fps=) ;;
            -v | -sv | -lv) flags+=(-fps= -start= -duration=) ;;
        esac
        _reelpack_complete_unused "$cur" "${flags[@]}"
        if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == *= ]]; then
            compopt -o nospace 2>/dev/null || true
        fi
    fi
}

# reelinspect [--extract DIR] [--preview FILE [--all]] [--player FILE.html]
# [--size WxH] [--] IMAGE,
# or --help, -h or --version
_reelinspect() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    # After "--" every word is the image.
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            _reelpack_complete_names -f "$cur"
            return
        fi
    done
    case $prev in
        --extract)
            _reelpack_complete_names -d "$cur"
            return
            ;;
        --preview | --player)
            _reelpack_complete_names -f "$cur"
            return
            ;;
        --size)
            mapfile -t COMPREPLY < <(compgen -W "960x544 960x128" -- "$cur")
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        _reelpack_complete_unused "$cur" --extract --preview --player --size --all --help -h --version --
    else
        _reelpack_complete_names -f "$cur"
    fi
}

complete -F _reelpack reelpack
complete -F _reelinspect reelinspect
