#!/usr/bin/env bash
# Stands in for the program when the end-to-end runner itself is tested: it reads the script
# named by LUMORA_AUTOTEST line by line (a carriage return before the line feed dropped, blanks
# trimmed, as the program reads it) and for each line
#   stdout TEXT   writes TEXT to standard output (where the program's log goes)
#   stderr TEXT   writes TEXT to standard error (where the self-test's lines go)
#   shot NAME     writes a white 2 x 2 PNG as NAME.png into LUMORA_AUTOTEST_OUT
#   label NAME TEXT  writes NAME.png showing TEXT (ASCII) in black on white, 14 points at
#                 144 dpi, drawn by pdftoppm from a one-line PDF
# then exits 0.
set -u
white_png='iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAADklEQVR4nGP4DwYMEAoAU7oL9ZisIGcAAAAASUVORK5CYII='

# A PDF page of 200 x 36 points with TEXT on it, rendered to PNG as $2.png.
label_png() {
    local text=$1 out=$2 pdf body xref i
    body="BT /F1 14 Tf 8 12 Td ($text) Tj ET"
    local objects=(
        "<< /Type /Catalog /Pages 2 0 R >>"
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 36] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>"
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
        "<< /Length ${#body} >>"$'\nstream\n'"$body"$'\nendstream'
    )
    local offsets=()
    pdf=$'%PDF-1.4\n'
    for i in "${!objects[@]}"; do
        offsets+=("${#pdf}")
        pdf+="$((i + 1)) 0 obj"$'\n'"${objects[i]}"$'\nendobj\n'
    done
    xref=${#pdf}
    pdf+=$'xref\n0 6\n0000000000 65535 f \n'
    for i in "${offsets[@]}"; do
        pdf+="$(printf '%010d 00000 n ' "$i")"$'\n'
    done
    pdf+=$'trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n'"$xref"$'\n%%EOF\n'
    printf '%s' "$pdf" >"$out.pdf"
    pdftoppm -r 144 -png -singlefile "$out.pdf" "$out"
    rm -f "$out.pdf"
}

while IFS= read -r line || [ -n "$line" ]; do
    line=${line%$'\r'}
    line=${line#"${line%%[![:space:]]*}"}
    line=${line%"${line##*[![:space:]]}"}
    case "$line" in
    'stdout '*) echo "${line#stdout }" ;;
    'stderr '*) echo "${line#stderr }" >&2 ;;
    'shot '*) base64 -d <<<"$white_png" >"$LUMORA_AUTOTEST_OUT/${line#shot }.png" ;;
    'label '*)
        read -r name text <<<"${line#label }"
        label_png "$text" "$LUMORA_AUTOTEST_OUT/$name"
        ;;
    esac
done <"${LUMORA_AUTOTEST:?}"
exit 0
