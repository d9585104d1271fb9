# bash completion for quillkit (installed into bash-completion's completions folder)

_quillkit() {
    local cur prev words cword
    _init_completion -n = || return

    local common="--help --syntax --scripting --max-line-length --max-tag-length -j --jobs --progress
        --no-progress --where"
    local listing="--quoted --decode -0 --null -H --with-filename -h --no-filename"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case "${words[i]}" in
            rewrite | list | links) command="${words[i]}"; break ;;
        esac
    done

    case "$prev" in
        --syntax) COMPREPLY=($(compgen -W "html simple" -- "$cur")); return ;;
        --scripting) COMPREPLY=($(compgen -W "on off" -- "$cur")); return ;;
        --tag-case | --param-case) COMPREPLY=($(compgen -W "upper lower keep" -- "$cur")); return ;;
        -o | --output) _filedir; return ;;
        --max-line-length | --max-tag-length | -j | --jobs | --set | --add | --replace | \
            --remove | --where) return ;;
    esac

    local options
    case "$command" in
        "")
            COMPREPLY=($(compgen -W "rewrite list links --help --help-all --version" -- "$cur"))
            return ;;
        rewrite)
            options="$common --tag-case --param-case --set --add --replace --remove --normalise
                -o --output -i --in-place --in-place= --diff" ;;
        list) options="$common $listing --names" ;;
        links) options="$common $listing" ;;
    esac
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    _filedir '@(html|htm|xhtml|shtml|php)'
}
complete -F _quillkit quillkit
