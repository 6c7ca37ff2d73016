#!/usr/bin/env bash
# Stands in for the program when the end-to-end runner itself is tested: it reads the script
# named by LUMORA_AUTOTEST line by line (a carriage return before the line feed dropped, blanks
# trimmed, as the program reads it) and for each line
#   stdout TEXT   writes TEXT to standard output (where the program's log goes)
#   stderr TEXT   writes TEXT to standard error (where the self-test's lines go)
#   shot NAME     writes a white 2 x 2 PNG as NAME.png into LUMORA_AUTOTEST_OUT
# then exits 0.
set -u
white_png='iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAADklEQVR4nGP4DwYMEAoAU7oL9ZisIGcAAAAASUVORK5CYII='
while IFS= read -r line || [ -n "$line" ]; do
    line=${line%$'\r'}
    line=${line#"${line%%[![:space:]]*}"}
    line=${line%"${line##*[![:space:]]}"}
    case "$line" in
    'stdout '*) echo "${line#stdout }" ;;
    'stderr '*) echo "${line#stderr }" >&2 ;;
    'shot '*) base64 -d <<<"$white_png" >"$LUMORA_AUTOTEST_OUT/${line#shot }.png" ;;
    esac
done <"${LUMORA_AUTOTEST:?}"
exit 0
