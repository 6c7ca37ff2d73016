#!/usr/bin/env bash
# Tests the end-to-end runner (run_e2e.sh) itself against a stub program (stub_program.sh) whose
# output each case plants: a check that cannot fail would let every script pass.
#
#   runner_test.sh <e2e_image executable>
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
image=${1:?e2e_image executable}
dir=$(mktemp -d "${TMPDIR:-/tmp}/lumora-e2e-runner.XXXXXX")
trap 'rm -rf "$dir"' EXIT

warn='2026-12-16T10:00:00.000000Z  WARN lumora::app: Speichern fehlgeschlagen: Datei gesperrt'

# name | script (printf format) | sidecar (printf format) | runner's exit code | a line of the
# runner's report that must come (ending in * : a line that begins so)
cases=(
    "planted_warning|stderr autotest: fertig\nstdout $warn\n|absent fehlgeschlagen\n|1|FAIL: unexpected output line: $warn"
    "no_warning|stderr autotest: fertig\nstdout 2026-12-16T10:00:00.000000Z  INFO lumora::app: bereit\n|absent fehlgeschlagen\n|0|e2e no_warning: passed"
    "order_across_streams|stderr autotest: eins\nstdout zwei\nstderr autotest: drei\n|line autotest: eins\nline zwei\nline autotest: drei\n|0|e2e order_across_streams: passed"
    "order_broken|stderr autotest: eins\nstdout zwei\n|line zwei\nline autotest: eins\n|1|FAIL: no output line (in order) line: autotest: eins"
    "crlf_script|shot eins\r\nstderr autotest: fertig\r\n|colour eins 0 0 2 2 FFFFFF 0 1\n|0|e2e crlf_script: passed"
    "crlf_sidecar|stderr autotest: fertig\n|line autotest: fertig\r\nabsent unverständlich\r\n|0|e2e crlf_sidecar: passed"
    "unchecked_shot|shot eins\r\n|line autotest: fertig\n|1|FAIL: screenshot eins has no colour or reads check"
    # The text checks on a planted label: it reads where it stands, and fails where another
    # label, the neighbouring entry or nothing stands, or when the check names no text.
    "reads_label|label eins Rechts drehen\n|reads-in eins 0 0 400 72 Rechts drehen\n|0|e2e reads_label: passed"
    "reads_whole_shot|label eins Zuletzt: Seiten drehen\n|reads eins Zuletzt: Seiten drehen\n|0|e2e reads_whole_shot: passed"
    "reads_another_label|label eins Links drehen\n|reads-in eins 0 0 400 72 Rechts drehen\n|1|FAIL: eins.png does not read \"Rechts drehen\"; tesseract read: *"
    "reads_neighbour|label eins Leere Seite danach\n|reads-in eins 0 0 400 72 Leere Seite davor\n|1|FAIL: eins.png does not read \"Leere Seite davor\"; tesseract read: *"
    "reads_empty_region|shot eins\n|reads-in eins 0 0 2 2 Rechts drehen\n|1|FAIL: eins.png does not read \"Rechts drehen\"; tesseract read: *"
    "reads_no_text|label eins Rechts drehen\n|reads-in eins 0 0 400 72\n|1|FAIL: reads-in eins 0 0 400 72: no text to look for"
)

failures=0
for c in "${cases[@]}"; do
    IFS='|' read -r name script sidecar want_code want_line <<<"$c"
    # shellcheck disable=SC2059 # the cases are printf formats
    printf "$script" >"$dir/$name.lts"
    # shellcheck disable=SC2059
    printf "$sidecar" >"$dir/$name.expect"
    LUMORA_E2E_TIMEOUT=60 "$here/../run_e2e.sh" "$here/stub_program.sh" "$dir/$name.lts" "$dir" \
        "$image" >"$dir/$name.report" 2>&1
    code=$?
    ok=1
    if [ "$code" -ne "$want_code" ]; then
        echo "FAIL: $name: runner exit code $code, expected $want_code" >&2
        ok=0
    fi
    if [[ $want_line == *'*' ]]; then
        found=$(awk -v want="${want_line%\*}" 'index($0, want) == 1 { n++ } END { print n + 0 }' \
            "$dir/$name.report")
    else
        found=$(grep -cxF -- "$want_line" "$dir/$name.report")
    fi
    if [ "$found" -eq 0 ]; then
        echo "FAIL: $name: no report line \"$want_line\"" >&2
        ok=0
    fi
    if [ "$ok" -eq 0 ]; then
        failures=$((failures + 1))
        echo "---- $name report ----" >&2
        cat "$dir/$name.report" >&2
    fi
    # The runner keeps the folder of a failed run for inspection; here failing is the point.
    kept=$(sed -n 's/^e2e .*files kept in //p' "$dir/$name.report")
    [ -z "$kept" ] || rm -rf "$kept"
done
[ "$failures" -eq 0 ] || exit 1
echo "e2e runner: passed" >&2
