#!/usr/bin/env bash
# Formats the tree's C++ sources after the .clang-format at the root. With --check nothing is
# changed: the files that differ from their formatted form are listed, and the script fails when
# there is one.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

check=false
case "${1:-}" in
"") ;;
--check) check=true ;;
*)
    echo "usage: scripts/format.sh [--check]" >&2
    exit 2
    ;;
esac

cd "$root"

# The project's own sources: build folders, vendored files and node modules are not ours.
sources() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.hpp' '*.h' '*.cc'
    else
        find . \( -name '.git' -o -name 'build*' -o -name vendor -o -name node_modules \) -prune \
            -o -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' \) \
            -printf '%P\0'
    fi | grep -zv -e '^build' -e '^vendor/' -e '^node_modules/' -e '/node_modules/' || true
}

mapfile -d '' files < <(sources)

if ! $check; then
    if [ "${#files[@]}" -gt 0 ]; then
        printf '%s\0' "${files[@]}" | xargs -0 clang-format -i
    fi
    exit 0
fi

# One clang-format per batch of files; each file that differs is named once
# in the violations it reports.
[ "${#files[@]}" -gt 0 ] || exit 0
report="$(printf '%s\0' "${files[@]}" |
    xargs -0 -n 100 clang-format --dry-run --Werror 2>&1 >/dev/null)" && exit 0
differ="$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' \
    <<<"$report" | sort -u)"
if [ -z "$differ" ]; then
    echo "format: clang-format failed:" >&2
    echo "$report" >&2
    exit 1
fi
echo "format: these files differ from their clang-format form (scripts/format.sh formats them):" >&2
sed 's/^/  /' <<<"$differ" >&2
exit 1
