#!/usr/bin/env bash
# Sets up the machine, builds lumora and starts it; arguments are passed on (e.g. a PDF to open).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" --target lumora
exec "${LUMORA_BUILD_DIR:-$root/build}/pdf-app/lumora" "$@"
