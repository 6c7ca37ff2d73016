#!/usr/bin/env bash
# Answers the program's native file dialogs from outside, on the current X display.
#
#   answer_dialogs.sh <answers> <log> -- <program> [args...]
#
# <answers> holds one "title<TAB>path" line per dialog, in the order they come. For each line
# the answerer waits (up to 60 s) for a window of that title, types the path into its location
# field and confirms; "answered TITLE", "missing TITLE" or (a window that did not close within
# 16 s of the confirming keys) "stuck TITLE" goes to <log>. The program runs in the
# foreground; its exit code is this script's.
set -u
answers=${1:?answers}
log=${2:?log}
shift 2
[ "${1:-}" = "--" ] && shift

window_of() {
    xdotool search --name "^$1\$" 2>/dev/null | head -n1
}

answer_all() {
    local title path wid i
    while IFS=$'\t' read -r title path || [ -n "$title" ]; do
        [ -n "$title" ] || continue
        wid=""
        for ((i = 0; i < 300; i++)); do
            wid=$(window_of "$title")
            [ -n "$wid" ] && break
            sleep 0.2
        done
        if [ -z "$wid" ]; then
            echo "missing $title" >>"$log"
            continue
        fi
        sleep 0.7 # the chooser builds its widgets after mapping
        xdotool windowfocus --sync "$wid" 2>/dev/null || true
        # Ctrl+L opens the location field (open and folder choosers); in a save chooser the
        # name field takes the whole path.
        xdotool key --clearmodifiers ctrl+l
        sleep 0.2
        xdotool key --clearmodifiers ctrl+a
        xdotool type --clearmodifiers --delay 15 "$path"
        sleep 0.3
        xdotool key --clearmodifiers Return
        # A folder chooser may only step into the typed folder: confirm again, then by its
        # confirm button's mnemonic ("Aus_wählen"; Alt+A is "_Abbrechen"). Each key is given
        # a few seconds, and the last one longer: a loaded machine lets a chooser that reads
        # the folder it stepped into take its time before it closes.
        for step in ":15" "Return:15" "alt+w:50"; do
            key=${step%%:*}
            [ -n "$key" ] && xdotool key --clearmodifiers "$key"
            for ((i = 0; i < ${step##*:}; i++)); do
                [ -z "$(window_of "$title")" ] && break 2
                sleep 0.2
            done
        done
        if [ -n "$(window_of "$title")" ]; then
            echo "stuck $title" >>"$log"
        else
            echo "answered $title" >>"$log"
        fi
    done <"$answers"
}

: >"$log"
answerer=
if [ -s "$answers" ]; then
    answer_all &
    answerer=$!
fi
"$@"
code=$?
[ -n "$answerer" ] && kill "$answerer" 2>/dev/null
wait 2>/dev/null
exit $code
