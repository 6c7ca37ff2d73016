#!/usr/bin/env bash
# Runs one self-test script against the real program under a virtual X display and checks what
# it left: its output lines, its screenshots and the files it saved.
#
#   run_e2e.sh <lumora executable> <script.lts> <fixtures folder> [<e2e_image executable>]
#
# The script may name fixture files as @FIXTURES@/name.pdf and the run's own folder as @WORK@.
# Every run gets a fresh data folder (so no stored preferences leak in) and a fresh output
# folder for the screenshots. A script that edits and saves works on a copy (see "copy").
#
# The window shows the paths of open files (the status bar, the document panel), so they look
# the same in every run and on every machine: the run's folder is /tmp/lumora-e2e-NAME.DDDDDD
# (six digits, which the UI font draws equally wide; TMPDIR does not move it), and @FIXTURES@
# stands for a link to the fixtures inside it rather than for the fixture folder's own place.
#
# An optional sidecar <script>.expect (same name, .expect instead of .lts) holds the checks,
# one per line (blank lines and lines starting with # are ignored). Fields are separated by
# blanks; TEXT and REGEX are the rest of the line.
#
# The program's output is read as one stream: standard error (the self-test's lines) and standard
# output (the log, with a WARN line for every error toast) go to one file in the order they were
# written, so "absent" also sees every failure the program reported. Carriage returns at line
# ends (of a script or sidecar with Windows line ends) are dropped.
#
# Before the run:
#   copy NAME           copy the fixture NAME into the run folder; the script opens @WORK@/NAME
#   argcopy NAME TARGET copy the fixture NAME into the run folder as TARGET, in which printf
#                       escapes stand for characters a script line cannot hold (\n), and name
#                       it on the program's command line
# The run:
#   exit N              expected exit code (default 0)
#   line TEXT           this exact output line must come, after the previous "line" or "match"
#   match REGEX         an output line matching this extended regex must come, likewise
#   absent REGEX        no output line may match
#   pngs N              exactly N PNG files are written
#   png NAME WxH        NAME.png is written with that size in pixels
#   window NAME         NAME.png has the size of the window (the last "size" line of the script)
#   file PATH           a file at PATH (after @WORK@ is replaced) must exist
#   dialog TITLE -> PATH  the native file dialog TITLE is answered with PATH (after @WORK@ is
#                       replaced); a dialog that never shows fails the run
#   same PATH NAME      the file at PATH (after @WORK@ is replaced) is byte for byte the fixture
#                       NAME
# Screenshots (pixels of NAME.png, origin top left, x1 and y1 exclusive). Every "shot NAME" of
# the script needs at least one of these, or the run fails:
#   colour NAME X0 Y0 X1 Y1 RRGGBB TOL MIN [MAX]
#                       the share of the region's pixels within TOL (per channel) of the colour
#                       is at least MIN (and at most MAX), shares from 0 to 1
#   reads NAME TEXT     tesseract (German) reads TEXT on the screenshot, compared as the window
#                       tests compare (pdf-app/tests/support/ocr_match.hpp: letters and digits,
#                       any case, umlauts as base letters, a few look-alike slips in longer words
#                       forgiven); read again at larger sizes while no reading holds it
#   reads-in NAME X0 Y0 X1 Y1 TEXT   the same on a region of it
# A saved PDF (the checks after a "pdf" line read that file):
#   pdf PATH            the file (after @WORK@ is replaced)
#   qpdf-check          qpdf --check finds no error
#   pages N             it has N pages
#   text PAGE TEXT      pdftotext of page PAGE (from 1) holds TEXT
#   notext PAGE TEXT    ... does not
#   notext PAGE         ... holds no letter or digit at all
#   word PAGE TEXT X Y TOL
#                       pdftotext -bbox lists the word TEXT on PAGE with its top-left corner
#                       within TOL points of (X, Y) (pdftotext's frame: origin top left)
#   words PAGE N TEXT   pdftotext -bbox lists the word TEXT on PAGE exactly N times (a moved word
#                       once, not also invisibly where it was)
#   objects N REGEX     exactly N lines of the file in qpdf --qdf --object-streams=disable form
#                       match REGEX
#   json KEY TEXT       qpdf --json --json-key=KEY of the file holds TEXT as it is written there,
#                       e.g. "/Title": "u:Bericht" (key qpdf) or "value": "u:Anna" (key acroform)
#   render PAGE X0 Y0 X1 Y1 RRGGBB TOL MIN
#                       page PAGE rendered by pdftoppm at 72 dpi: the share of the region's
#                       pixels near the colour is at least MIN; the region in whole PDF
#                       points, origin bottom left
#   info REGEX          a line of pdfinfo's report (with every page's size and rotation, e.g.
#                       "Page    1 rot:   90") matches the extended regex
#   noinfo REGEX        ... none does
#   rawtext PAGE TEXT   pdftotext -raw of page PAGE, all white space removed, holds TEXT (white
#                       space removed too): finds text set at an angle, which pdftotext breaks up
#   qr PAGE TEXT        zbarimg reads a code holding exactly TEXT on page PAGE rendered by
#                       pdftoppm at 150 dpi
#   password PW         the file opens only with a password, and with PW (qpdf --check passes)
#   images PAGE N       pdfimages -list shows N images on page PAGE (their soft masks not counted)
#   quiet PAGE          pdftoppm renders page PAGE without a word on standard error (an unknown
#                       resource, a broken stream)
# Without a sidecar: exit 0, "autotest: fertig", and no rejected script line.
set -u

exe=${1:?lumora executable}
script=${2:?script}
fixtures=${3:?fixtures folder}
image_tool=${4:-}
expect="${script%.lts}.expect"
name=$(basename "${script%.lts}")

work=""
for _ in $(seq 1 100); do
    candidate=$(printf '/tmp/lumora-e2e-%s.%06d' "$name" $(((RANDOM << 15 | RANDOM) % 1000000)))
    if mkdir -m 700 "$candidate" 2>/dev/null; then
        work=$candidate
        break
    fi
done
[ -n "$work" ] || { echo "e2e ${name}: no free run folder under /tmp" >&2; exit 1; }
keep_work=${LUMORA_E2E_KEEP:-}
cleanup() { [ -n "$keep_work" ] || rm -rf "$work"; }
trap cleanup EXIT

mkdir -p "$work/data" "$work/out" "$work/checks"
ln -s "$(cd "$fixtures" && pwd)" "$work/fixtures"
sed -e "s|@FIXTURES@|${work}/fixtures|g" -e "s|@WORK@|${work}|g" "$script" >"$work/script.lts"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

expected_code=0
checks=()
if [ -f "$expect" ]; then
    while IFS= read -r check || [ -n "$check" ]; do
        check=${check%$'\r'}
        case "$check" in '' | '#'*) continue ;; esac
        checks+=("$check")
    done <"$expect"
else
    checks=("line autotest: fertig" "absent ^autotest: Zeile [0-9]+ unverständlich: ")
fi

# Copies first: the program must find them when the script opens them.
for check in "${checks[@]}"; do
    [ "${check%% *}" = copy ] || continue
    src="$fixtures/${check#copy }"
    if cp "$src" "$work/" 2>/dev/null; then
        chmod u+w "$work/$(basename "$src")"
    else
        fail "cannot copy fixture $src"
    fi
done

# Files named on the command line, in the order of their lines.
args=()
for check in "${checks[@]}"; do
    [ "${check%% *}" = argcopy ] || continue
    read -r src target <<<"${check#argcopy }"
    target=$(printf '%b' "$target")
    if cp "$fixtures/$src" "$work/$target" 2>/dev/null; then
        chmod u+w "$work/$target"
        args+=("$work/$target")
    else
        fail "cannot copy fixture $src as $target"
    fi
done

# The native dialogs the run is to answer, as "title<TAB>path" lines.
: >"$work/dialogs.txt"
if [ -f "$expect" ]; then
    sed -e 's/\r$//' "$expect" | sed -n 's/^dialog \(.*\) -> \(.*\)$/\1\t\2/p' |
        sed -e "s|@WORK@|${work}|g" >"$work/dialogs.txt"
fi

echo "e2e ${name}: running in ${work}" >&2
env XDG_DATA_HOME="$work/data" \
    LUMORA_AUTOTEST="$work/script.lts" \
    LUMORA_AUTOTEST_OUT="$work/out" \
    timeout --kill-after=10 "${LUMORA_E2E_TIMEOUT:-180}" \
    "$(dirname "${BASH_SOURCE[0]}")/../with_xvfb.sh" 1920x1200x24 \
    "$(dirname "${BASH_SOURCE[0]}")/answer_dialogs.sh" "$work/dialogs.txt" "$work/dialogs.log" -- \
    "$exe" ${args[@]+"${args[@]}"} >"$work/output" 2>&1
code=$?

echo "---- output (autotest and warning lines) ----" >&2
grep -E '^autotest: | (WARN|ERROR) ' "$work/output" >&2 || true
echo "---------------------------------------------" >&2

# The size of a PNG file as WxH, read from its IHDR chunk.
png_size() {
    local bytes
    bytes=($(od -An -tu1 -j16 -N8 "$1" 2>/dev/null))
    [ ${#bytes[@]} -eq 8 ] || return 1
    echo "$(((bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3]))x$(((bytes[4] << 24) | (bytes[5] << 16) | (bytes[6] << 8) | bytes[7]))"
}

# The script's lines as the program reads them: without a carriage return at the end, trimmed.
script_lines() {
    awk '{ sub(/\r$/, ""); sub(/^[ \t]+/, ""); sub(/[ \t]+$/, ""); print }' "$work/script.lts"
}

# The inner size the script sets last, as WxH in whole points.
window_size() {
    script_lines | awk '$1 == "size" { w = $2; h = $3 } END { if (w != "") printf "%dx%d\n", w, h }'
}

# The name of every screenshot the script takes: the rest of its "shot" line.
shot_names() {
    script_lines | awk '$0 == "shot" || /^shot / { name = substr($0, 6); sub(/^[ \t]+/, "", name); print name }'
}

mapfile -t lines <"$work/output"
pos=0
# Finds the next output line from $pos on that satisfies the test; moves past it.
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

# Whether $1 <= $2 for two decimal numbers.
at_most() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

# The share of a PNG region near a colour, or nothing when it cannot be measured.
share_of() {
    [ -n "$image_tool" ] || { echo "no e2e_image executable given" >&2; return 1; }
    "$image_tool" share "$@"
}

# Checks one share against MIN and an optional MAX.
check_share() {
    local what=$1 got=$2 min=$3 max=${4:-}
    at_most "$min" "$got" || fail "$what: share $got, expected at least $min"
    [ -z "$max" ] || at_most "$got" "$max" || fail "$what: share $got, expected at most $max"
}

# Marks a screenshot as checked; false (with a failure) when it was not written.
screenshot() {
    checked_shots+=" $1 "
    file="$work/out/$1.png"
    [ -f "$file" ] || { fail "missing screenshot $1.png"; return 1; }
}

pdf_file=""
need_pdf() {
    [ -n "$pdf_file" ] || { fail "$1: no \"pdf\" line before it"; return 1; }
    [ -f "$pdf_file" ] || { fail "$1: $pdf_file was not saved"; return 1; }
}

checked_shots=" "
for check in "${checks[@]}"; do
    kind=${check%% *}
    arg=${check#* }
    case "$kind" in
    copy | argcopy) ;;
    exit) expected_code=$arg ;;
    line | match) find_next "$kind" "$arg" || fail "no output line (in order) $kind: $arg" ;;
    absent)
        for l in "${lines[@]}"; do
            [[ $l =~ $arg ]] && fail "unexpected output line: $l"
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
    same)
        read -r path fixture <<<"$arg"
        path=${path//@WORK@/$work}
        cmp -s "$path" "$fixtures/$fixture" || fail "$path is not byte for byte $fixture"
        ;;
    dialog)
        title=${arg% -> *}
        grep -qxF "answered $title" "$work/dialogs.log" 2>/dev/null ||
            fail "dialog not answered: $title ($(grep -F "$title" "$work/dialogs.log" 2>/dev/null))"
        ;;
    colour)
        read -r shot x0 y0 x1 y1 rgb tol min max <<<"$arg"
        screenshot "$shot" || continue
        got=$(share_of "$file" "$x0" "$y0" "$x1" "$y1" "$rgb" "$tol") || {
            fail "$check: not measured"
            continue
        }
        check_share "$shot.png ($x0,$y0)-($x1,$y1) #$rgb" "$got" "$min" "$max"
        ;;
    reads | reads-in)
        if [ "$kind" = reads ]; then
            read -r shot text <<<"$arg"
            region=()
        else
            read -r shot x0 y0 x1 y1 text <<<"$arg"
            region=("$x0" "$y0" "$x1" "$y1")
        fi
        screenshot "$shot" || continue
        if [ -z "$text" ]; then
            fail "$check: no text to look for"
        elif [ -z "$image_tool" ]; then
            fail "$check: no e2e_image executable given"
        elif ! words=$("$image_tool" reads "$file" "$work/checks" "$text" "${region[@]}"); then
            fail "$shot.png does not read \"$text\"; tesseract read: ${words//$'\n'/ | }"
        fi
        ;;
    pdf) pdf_file=${arg//@WORK@/$work} ;;
    qpdf-check)
        need_pdf "$kind" || continue
        qpdf --check "$pdf_file" >"$work/checks/qpdf-check.txt" 2>&1 ||
            fail "qpdf --check $pdf_file: $(tail -3 "$work/checks/qpdf-check.txt")"
        ;;
    pages)
        need_pdf "$kind" || continue
        got=$(qpdf --show-npages "$pdf_file" 2>/dev/null)
        [ "$got" = "$arg" ] || fail "$pdf_file has ${got:-no readable} pages, expected $arg"
        ;;
    text | notext)
        need_pdf "$kind" || continue
        read -r page text <<<"$arg"
        if [ -z "$text" ]; then
            found=(grep -q '[[:alnum:]]')
        else
            found=(grep -qF -- "$text")
        fi
        if pdftotext -f "$page" -l "$page" "$pdf_file" - 2>/dev/null | "${found[@]}"; then
            [ "$kind" = text ] || fail "page $page of $pdf_file still holds \"${text:-a letter or digit}\""
        else
            [ "$kind" = notext ] || fail "page $page of $pdf_file does not hold \"$text\""
        fi
        ;;
    word)
        need_pdf "$kind" || continue
        read -r page text x y tol <<<"$arg"
        pdftotext -f "$page" -l "$page" -bbox "$pdf_file" "$work/checks/bbox.html" 2>/dev/null
        if ! awk -v want="$text" -v x="$x" -v y="$y" -v tol="$tol" '
            function abs(v) { return v < 0 ? -v : v }
            /<word / {
                w = $0; sub(/.*">/, "", w); sub(/<\/word>.*/, "", w)
                if (w != want) next
                match($0, /xMin="[-0-9.]+"/); wx = substr($0, RSTART + 6, RLENGTH - 7)
                match($0, /yMin="[-0-9.]+"/); wy = substr($0, RSTART + 6, RLENGTH - 7)
                if (abs(wx - x) <= tol && abs(wy - y) <= tol) found = 1
            }
            END { exit !found }' "$work/checks/bbox.html"; then
            fail "page $page of $pdf_file has no word \"$text\" near ($x, $y): $(grep -F ">$text<" "$work/checks/bbox.html" | head -3)"
        fi
        ;;
    words)
        need_pdf "$kind" || continue
        read -r page n text <<<"$arg"
        pdftotext -f "$page" -l "$page" -bbox "$pdf_file" "$work/checks/bbox.html" 2>/dev/null
        got=$(grep -c -F -- ">$text</word>" "$work/checks/bbox.html")
        [ "$got" = "$n" ] || fail "page $page of $pdf_file lists the word \"$text\" $got times, expected $n"
        ;;
    objects)
        need_pdf "$kind" || continue
        read -r n regex <<<"$arg"
        qpdf --qdf --object-streams=disable "$pdf_file" "$work/checks/qdf.pdf" 2>/dev/null
        got=$(grep -a -c -E -- "$regex" "$work/checks/qdf.pdf")
        [ "$got" = "$n" ] || fail "$got lines of $pdf_file (qdf form) match $regex, expected $n"
        ;;
    json)
        need_pdf "$kind" || continue
        read -r key text <<<"$arg"
        qpdf --json --json-key="$key" "$pdf_file" >"$work/checks/json.txt" 2>/dev/null
        grep -qF -- "$text" "$work/checks/json.txt" ||
            fail "qpdf --json --json-key=$key of $pdf_file does not hold $text"
        ;;
    render)
        need_pdf "$kind" || continue
        read -r page x0 y0 x1 y1 rgb tol min <<<"$arg"
        out="$work/checks/render-$page"
        pdftoppm -r 72 -f "$page" -l "$page" -png -singlefile "$pdf_file" "$out" 2>/dev/null
        size=$(png_size "$out.png") || { fail "page $page of $pdf_file does not render"; continue; }
        h=${size#*x}
        got=$(share_of "$out.png" "$x0" "$((h - y1))" "$x1" "$((h - y0))" "$rgb" "$tol") || {
            fail "$check: not measured"
            continue
        }
        check_share "render of page $page ($x0,$y0)-($x1,$y1) #$rgb" "$got" "$min"
        ;;
    images)
        need_pdf "$kind" || continue
        read -r page n <<<"$arg"
        got=$(pdfimages -f "$page" -l "$page" -list "$pdf_file" 2>/dev/null |
            awk 'NR > 2 && $3 != "smask"' | wc -l)
        [ "$got" = "$n" ] || fail "page $page of $pdf_file shows $got images, expected $n"
        ;;
    quiet)
        need_pdf "$kind" || continue
        said=$(pdftoppm -r 72 -f "$arg" -l "$arg" -png -singlefile "$pdf_file" \
            "$work/checks/quiet-$arg" 2>&1 >/dev/null)
        [ -z "$said" ] || fail "poppler on page $arg of $pdf_file: $(echo "$said" | head -3)"
        ;;
    info | noinfo)
        need_pdf "$kind" || continue
        pdfinfo -f 1 -l 999999 "$pdf_file" >"$work/checks/pdfinfo.txt" 2>&1
        if grep -qE -- "$arg" "$work/checks/pdfinfo.txt"; then
            [ "$kind" = info ] || fail "pdfinfo of $pdf_file: $(grep -E -- "$arg" "$work/checks/pdfinfo.txt" | head -1)"
        else
            [ "$kind" = noinfo ] || fail "no pdfinfo line of $pdf_file matches $arg"
        fi
        ;;
    rawtext)
        need_pdf "$kind" || continue
        read -r page text <<<"$arg"
        pdftotext -raw -f "$page" -l "$page" "$pdf_file" - 2>/dev/null | tr -d '[:space:]' |
            grep -qF -- "${text//[[:space:]]/}" ||
            fail "page $page of $pdf_file does not hold \"$text\" (raw, white space removed)"
        ;;
    qr)
        need_pdf "$kind" || continue
        read -r page text <<<"$arg"
        out="$work/checks/qr-$page"
        pdftoppm -r 150 -f "$page" -l "$page" -png -singlefile "$pdf_file" "$out" 2>/dev/null
        got=$(zbarimg -q --raw "$out.png" 2>/dev/null)
        grep -qxF -- "$text" <<<"$got" ||
            fail "zbarimg on page $page of $pdf_file reads: ${got:-nothing}"
        ;;
    password)
        need_pdf "$kind" || continue
        qpdf --requires-password "$pdf_file" || fail "$pdf_file opens without a password"
        qpdf --password="$arg" --check "$pdf_file" >"$work/checks/qpdf-password.txt" 2>&1 ||
            fail "$pdf_file does not open with its password: $(tail -3 "$work/checks/qpdf-password.txt")"
        ;;
    *) fail "unknown check: $check" ;;
    esac
done

# A screenshot nobody looks at proves nothing.
while read -r shot; do
    [[ $checked_shots == *" $shot "* ]] || fail "screenshot $shot has no colour or reads check"
done < <(shot_names)

[ "$code" -eq "$expected_code" ] || fail "exit code $code, expected $expected_code"

if [ "$failures" -gt 0 ]; then
    echo "---- full output ----" >&2
    cat "$work/output" >&2
    keep_work=1
    echo "e2e ${name}: ${failures} failure(s); files kept in ${work}" >&2
    exit 1
fi
echo "e2e ${name}: passed" >&2
exit 0
