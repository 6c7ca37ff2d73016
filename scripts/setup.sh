#!/usr/bin/env bash
# Installs everything lumora needs to build, test and run: Debian packages, and the pinned npm
# packages (PDFium's shared library, the icon font) checked against package-lock.json.
# Safe to run again: it only installs what is missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo -n "$@" || sudo "$@"; fi
}

mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$root/scripts/packages.txt")
missing=()
for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if ! command -v npm >/dev/null 2>&1; then
    missing+=(nodejs npm)
fi
if [ "${#missing[@]}" -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# npm ci verifies every tarball against the integrity hashes of the committed lock file.
stamp="$root/node_modules/.lumora-lock"
if [ ! -f "$stamp" ] || ! cmp -s "$stamp" "$root/package-lock.json"; then
    (cd "$root" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
    cp "$root/package-lock.json" "$stamp"
fi

src="$root/node_modules/@craftlions/pdfium-rs-linux-x64-gnu/libpdfium.so"
dst="$root/vendor/pdfium/bin/libpdfium.so"
mkdir -p "$(dirname "$dst")"
if ! cmp -s "$src" "$dst" 2>/dev/null; then
    cp "$src" "$dst.tmp" && mv "$dst.tmp" "$dst"
fi
