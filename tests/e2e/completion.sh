#!/usr/bin/env bash
# The bash completions of both programs: quillon's offers exactly the options
# of its usage box (and the driver switches with their words as the first
# argument) and tarnflash's exactly those of its help text; file names where
# a file goes, board directories after --board=; and cmake --install puts
# both where bash-completion's loader finds them.
set -euo pipefail
source "$(dirname "$0")/skip.bash"

work=$(mktemp -d "$BUILD_DIR/completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
COMPLETIONS=$SOURCE_DIR/contrib/bash-completion

# complete FILE FUNCTION WORD...: the candidates the function offers for the
# last word, one per line, sorted (run in $work).
complete_words() {
    local file=$1 function=$2
    shift 2
    (cd "$work" && bash -c 'source "$1"; shift; f=$1; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
        "$f"; printf "%s\n" "${COMPREPLY[@]}"' _ "$file" "$function" "$@") | sed '/^$/d' | sort
}

same_list() {  # same_list WHAT EXPECTED ACTUAL
    if [ "$2" != "$3" ]; then
        fail "$1: $(diff <(echo "$2") <(echo "$3") | grep '^[<>]' | tr '\n' ' ')"
    fi
}

# quillon: the option words of the usage box (columns 2 to 12 of its lines).
"$MKBOARD" --sample "$work/sample" >/dev/null
"$QUILLON" --board="$work/sample" </dev/null 2>/dev/null | tr -d '\r' >"$work/box" || true
box_options=$(grep '^|' "$work/box" | cut -c2-12 | tr -d ' ' | grep -E '^/[A-Z]+$' | sort -u)
[ "$(wc -l <<<"$box_options")" -ge 60 ] || fail "only $(wc -l <<<"$box_options") options read from the usage box"
same_list "options after an option" "$box_options" "$(complete_words "$COMPLETIONS/quillon" _quillon quillon /IV /)"
same_list "options for an empty word" "$box_options" "$(complete_words "$COMPLETIONS/quillon" _quillon quillon /SM x '')"
same_list "lower-case start" "$(printf '%s\n' /dump /dumpall)" \
    "$(complete_words "$COMPLETIONS/quillon" _quillon quillon /sm /dum)"

touch "$work/list.txt" "$work/line.dms"
mkdir "$work/boards"
same_list "file after /ALL" "list.txt" "$(complete_words "$COMPLETIONS/quillon" _quillon quillon /all lis)"
same_list "file as the first argument" "line.dms" "$(complete_words "$COMPLETIONS/quillon" _quillon quillon lin)"
same_list "no file after an option's value" "" "$(complete_words "$COMPLETIONS/quillon" _quillon quillon /SM x lin)"
same_list "type words after /DUMP" "memory" "$(complete_words "$COMPLETIONS/quillon" _quillon quillon /DUMP me)"
same_list "board directory" "boards" "$(complete_words "$COMPLETIONS/quillon" _quillon quillon --board = bo)"
same_list "first argument after the board" "line.dms" \
    "$(complete_words "$COMPLETIONS/quillon" _quillon quillon --board = boards lin)"
same_list "board directory, = kept in the word" "--board=boards" \
    "$(complete_words "$COMPLETIONS/quillon" _quillon quillon --board=bo)"

# The driver switches: the first argument only, then KERNEL= (and for the
# kit OUTPUT=) with a directory.
q() { complete_words "$COMPLETIONS/quillon" _quillon quillon "$@"; }
same_list "driver switch" "/makedrv" "$(q /mak)"
same_list "driver switch, upper case" "/GENDRV" "$(q /GEN)"
same_list "driver switch after the board" "/gendrv" "$(q --board=boards /gen)"
same_list "driver switches with the options" "$(printf '%s\n' $box_options /GENDRV /MAKEDRV | sort)" \
    "$(q '' | grep '^/')"
same_list "no driver switch after an option" "" "$(q /SM x /mak)"
same_list "/makedrv's word" "KERNEL=" "$(q /makedrv '')"
same_list "/gendrv's words" "$(printf '%s\n' KERNEL= OUTPUT=)" "$(q /gendrv '')"
same_list "/GENDRV's OUTPUT=" "OUTPUT=" "$(q --board = boards /GENDRV O)"
same_list "KERNEL= directory" "KERNEL=boards" "$(q /makedrv KERNEL=bo)"
same_list "OUTPUT= directory, = a word of its own" "boards" "$(q /gendrv OUTPUT = bo)"
same_list "no OUTPUT= for /makedrv" "" "$(q /makedrv OUTPUT=bo)"
same_list "nothing after the switch's word" "" "$(q /makedrv KERNEL=boards '')"

# tarnflash: the options of its help text.
if [ -x "${TARNFLASH:-}" ]; then
    run32=()
    [ -n "${QEMU_I386:-}" ] && run32=("$QEMU_I386")
    help_options=$("${run32[@]}" "$TARNFLASH" -h | grep -oE '(^|[ [])-[A-Za-z]+' | tr -d ' [' | sort -u)
    same_list "tarnflash options" "$help_options" "$(complete_words "$COMPLETIONS/tarnflash" _tarnflash tarnflash -)"
    same_list "tarnflash -fs" "$(printf '%s\n' 1 16 2 4 8)" \
        "$(complete_words "$COMPLETIONS/tarnflash" _tarnflash tarnflash -fs '')"
    same_list "tarnflash -i file" "list.txt" "$(complete_words "$COMPLETIONS/tarnflash" _tarnflash tarnflash -i lis)"
    same_list "tarnflash --board" "--board=" "$(complete_words "$COMPLETIONS/tarnflash" _tarnflash tarnflash --)"
    same_list "tarnflash board directory" "--board=boards" \
        "$(complete_words "$COMPLETIONS/tarnflash" _tarnflash tarnflash --board=bo)"
    same_list "tarnflash board directory, = a word of its own" "boards" \
        "$(complete_words "$COMPLETIONS/tarnflash" _tarnflash tarnflash --board = bo)"
    same_list "tarnflash options after the board" "$help_options" \
        "$(complete_words "$COMPLETIONS/tarnflash" _tarnflash tarnflash --board=boards -)"
else
    skip_part "tarnflash is not built; its completion is not compared"
fi

# cmake --install: bash-completion's loader finds both in the installed tree.
cmake --install "$BUILD_DIR" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install failed"; }
if [ -f /usr/share/bash-completion/bash_completion ]; then
    for program in quillon tarnflash; do
        [ -f "$work/prefix/share/bash-completion/completions/$program" ] ||
            { fail "$program: completion not installed"; continue; }
        got=$(XDG_DATA_DIRS="$work/prefix/share" bash -c \
            'source /usr/share/bash-completion/bash_completion; __load_completion "$1"; complete -p "$1"' _ "$program" 2>&1) ||
            true
        [ "$got" = "complete -F _$program $program" ] || fail "$program: the loader found: $got"
    done
else
    skip_part "bash-completion is not installed; the installed files are not loaded"
fi

[ "$failures" -eq 0 ] && echo "completion: all checks passed"
end_with "$failures"
