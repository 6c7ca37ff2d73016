#!/usr/bin/env bash
# The print self-test against the private CUPS server (CUPS_SERVER set by CTest):
#   run_print_e2e.sh <lumora executable> <fixtures folder> <e2e_image executable>
# Runs print_to_file.lts through run_e2e.sh (its sidecar reads the dialog on the screenshot),
# then checks the printed file: the chosen pages, the job's title and ink on the first sheet.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
exe=${1:?lumora executable}
fixtures=${2:?fixtures folder}
image=${3:?e2e_image executable}
out=$(mktemp -d "${TMPDIR:-/tmp}/lumora-print-e2e.XXXXXX")
trap 'rm -rf "$out"' EXIT
printed="$out/printed.pdf"

log="$out/run.log"
LUMORA_E2E_KEEP=1 LUMORA_PRINT_TO_FILE="$printed" LUMORA_PRINT_OPTS="pages=1" \
    LUMORA_PRINTER=raw-beta "$here/../run_e2e.sh" "$exe" "$here/print_to_file.lts" \
    "$fixtures" "$image" 2>"$log"
code=$?
cat "$log" >&2
work=$(sed -n 's/^e2e print_to_file: running in //p' "$log" | head -1)
[ -n "$work" ] && trap 'rm -rf "$out" "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
[ "$code" -eq 0 ] || fail "self-test run failed ($code)"

if [ -f "$printed" ]; then
    info=$(pdfinfo -f 1 -l 1 "$printed")
    grep -q "^Pages: *1$" <<<"$info" || fail "printed file has not 1 page: $info"
    grep -q "^Title: *lumora – tracemonkey.pdf$" <<<"$info" || fail "printed file's title: $info"
    # The first sheet carries the page's ink: dark pixels on white paper.
    timeout 60 pdftoppm -r 20 -f 1 -l 1 -gray -singlefile "$printed" "$out/sheet"
    dark=$(tail -c +16 "$out/sheet.pgm" | od -An -tu1 -v | tr -s ' ' '\n' |
        awk '$1 != "" && $1 < 200 { n++ } END { print n + 0 }')
    [ "$dark" -gt 1000 ] || fail "the printed sheet is blank ($dark dark pixels)"
else
    fail "nothing printed to $printed"
fi
[ "$failures" -eq 0 ] && echo "print e2e: passed" >&2
exit $((failures > 0))
