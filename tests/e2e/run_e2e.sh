#!/usr/bin/env bash
# Runs one self-test script against the real program under a virtual X display.
#
#   run_e2e.sh <lumora executable> <script.lts> <fixtures folder>
#
# The script may name fixture files as @FIXTURES@/name.pdf and the run's own folder as @WORK@.
# Every run gets a fresh data folder (so no stored preferences leak in) and a fresh output
# folder for the screenshots.
#
# An optional sidecar <script>.expect (same name, .expect instead of .lts) holds the checks,
# one per line (blank lines and lines starting with # are ignored):
#   exit N              expected exit code (default 0)
#   line TEXT           this exact standard-error line must come, after the previous "line"
#   match REGEX         a standard-error line matching this extended regex must come, likewise
#   absent REGEX        no standard-error line may match
#   pngs N              exactly N PNG files are written
#   png NAME WxH        NAME.png is written with that size in pixels
#   window NAME         NAME.png has the size of the window (the last "size" line of the script)
#   file PATH           a file at PATH (after @WORK@ is replaced) must exist
#   dialog TITLE -> PATH  the native file dialog TITLE is answered with PATH (after @WORK@ is
#                       replaced); a dialog that never shows fails the run
# Without a sidecar: exit 0, "autotest: fertig", and no rejected script line.
set -u

exe=${1:?lumora executable}
script=${2:?script}
fixtures=${3:?fixtures folder}
expect="${script%.lts}.expect"
name=$(basename "${script%.lts}")

work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-e2e-${name}.XXXXXX")
keep_work=${LUMORA_E2E_KEEP:-}
cleanup() { [ -n "$keep_work" ] || rm -rf "$work"; }
trap cleanup EXIT

mkdir -p "$work/data" "$work/out"
sed -e "s|@FIXTURES@|${fixtures}|g" -e "s|@WORK@|${work}|g" "$script" >"$work/script.lts"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The native dialogs the run is to answer, as "title<TAB>path" lines.
: >"$work/dialogs.txt"
if [ -f "$expect" ]; then
    sed -n 's/^dialog \(.*\) -> \(.*\)$/\1\t\2/p' "$expect" |
        sed -e "s|@WORK@|${work}|g" >"$work/dialogs.txt"
fi

echo "e2e ${name}: running in ${work}" >&2
env XDG_DATA_HOME="$work/data" \
    LUMORA_AUTOTEST="$work/script.lts" \
    LUMORA_AUTOTEST_OUT="$work/out" \
    timeout --kill-after=10 "${LUMORA_E2E_TIMEOUT:-180}" \
    "$(dirname "${BASH_SOURCE[0]}")/../with_xvfb.sh" 1920x1200x24 \
    "$(dirname "${BASH_SOURCE[0]}")/answer_dialogs.sh" "$work/dialogs.txt" "$work/dialogs.log" -- \
    "$exe" >"$work/stdout" 2>"$work/stderr"
code=$?

echo "---- stderr (autotest lines) ----" >&2
grep '^autotest: ' "$work/stderr" >&2 || true
echo "---------------------------------" >&2

# The size of a PNG file as WxH, read from its IHDR chunk.
png_size() {
    local bytes
    bytes=($(od -An -tu1 -j16 -N8 "$1" 2>/dev/null))
    [ ${#bytes[@]} -eq 8 ] || return 1
    echo "$(((bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3]))x$(((bytes[4] << 24) | (bytes[5] << 16) | (bytes[6] << 8) | bytes[7]))"
}

# The inner size the script sets last, as WxH in whole points.
window_size() {
    awk '$1 == "size" { w = $2; h = $3 } END { if (w != "") printf "%dx%d\n", w, h }' "$work/script.lts"
}

mapfile -t lines <"$work/stderr"
pos=0
# Finds the next standard-error line from $pos on that satisfies the test; moves past it.
find_next() {
    local mode=$1 want=$2 i
    for ((i = pos; i < ${#lines[@]}; i++)); do
        if [ "$mode" = line ] && [ "${lines[i]}" = "$want" ]; then
            pos=$((i + 1))
            return 0
        fi
        if [ "$mode" = match ] && [[ ${lines[i]} =~ $want ]]; then
            pos=$((i + 1))
            return 0
        fi
    done
    return 1
}

expected_code=0
checks=()
if [ -f "$expect" ]; then
    while IFS= read -r check || [ -n "$check" ]; do
        case "$check" in '' | '#'*) continue ;; esac
        checks+=("$check")
    done <"$expect"
else
    checks=("line autotest: fertig" "absent ^autotest: Zeile [0-9]+ unverständlich: ")
fi

for check in "${checks[@]}"; do
    kind=${check%% *}
    arg=${check#* }
    case "$kind" in
    exit) expected_code=$arg ;;
    line | match) find_next "$kind" "$arg" || fail "no stderr line (in order) $kind: $arg" ;;
    absent)
        for l in "${lines[@]}"; do
            [[ $l =~ $arg ]] && fail "unexpected stderr line: $l"
        done
        ;;
    pngs)
        count=$(find "$work/out" -maxdepth 1 -name '*.png' | wc -l)
        [ "$count" -eq "$arg" ] || fail "expected $arg PNG files, found $count"
        ;;
    png | window)
        read -r png want <<<"$arg"
        [ "$kind" = window ] && want=$(window_size)
        file="$work/out/$png.png"
        if [ ! -f "$file" ]; then
            fail "missing screenshot $png.png"
        else
            got=$(png_size "$file") || got="unreadable"
            [ "$got" = "$want" ] || fail "$png.png is $got, expected $want"
        fi
        ;;
    file)
        path=${arg//@WORK@/$work}
        [ -e "$path" ] || fail "missing file $path"
        ;;
    dialog)
        title=${arg% -> *}
        grep -qxF "answered $title" "$work/dialogs.log" 2>/dev/null ||
            fail "dialog not answered: $title ($(grep -F "$title" "$work/dialogs.log" 2>/dev/null))"
        ;;
    *) fail "unknown check: $check" ;;
    esac
done

[ "$code" -eq "$expected_code" ] || fail "exit code $code, expected $expected_code"

if [ "$failures" -gt 0 ]; then
    echo "---- full stderr ----" >&2
    cat "$work/stderr" >&2
    keep_work=1
    echo "e2e ${name}: ${failures} failure(s); files kept in ${work}" >&2
    exit 1
fi
echo "e2e ${name}: passed" >&2
exit 0
