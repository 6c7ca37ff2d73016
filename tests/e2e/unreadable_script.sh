#!/usr/bin/env bash
# A self-test script the program cannot read ends the run at once with exit code 2 and one line
# that says why, instead of an idle window without steps.
#
#   unreadable_script.sh <lumora executable>
set -u
exe=${1:?lumora executable}
work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-e2e-unreadable.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/folder" "$work/data"
printf 'quit\n\0\1\2' >"$work/binary.lts"
printf 'text Gr\374\337e\nquit\n' >"$work/latin1.lts"

failures=0
check() {
    local script=$1 reason=$2 code
    env XDG_DATA_HOME="$work/data" LUMORA_AUTOTEST="$script" \
        timeout --kill-after=5 30 "$(dirname "${BASH_SOURCE[0]}")/../with_xvfb.sh" 1280x800x24 \
        "$exe" >"$work/stdout" 2>"$work/stderr"
    code=$?
    if [ "$code" -ne 2 ]; then
        echo "FAIL: $script: exit code $code, expected 2" >&2
        failures=$((failures + 1))
    fi
    if ! grep -qxF "autotest: Skript nicht lesbar: $script: $reason" "$work/stderr"; then
        echo "FAIL: $script: no line \"autotest: Skript nicht lesbar: $script: $reason\"" >&2
        cat "$work/stderr" >&2
        failures=$((failures + 1))
    fi
}
check "$work/missing.lts" "Datei nicht gefunden"
check "$work/folder" "ist ein Ordner"
check "$work/binary.lts" "Binärdatei, kein Text"
check "$work/latin1.lts" "kein gültiger UTF-8-Text"
[ "$failures" -eq 0 ] || exit 1
echo "e2e unreadable_script: passed" >&2
