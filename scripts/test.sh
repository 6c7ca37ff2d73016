#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test (unit and end-to-end).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${LUMORA_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
"$root/scripts/check_layers.sh"
"$root/scripts/format.sh" --check
"$root/scripts/build.sh"
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
