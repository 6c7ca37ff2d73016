#!/usr/bin/env bash
# Runs a command on a virtual X display of its own:
#
#   with_xvfb.sh WxHxD command [args...]
#
# The X server picks a free display number itself and tells it through -displayfd, so two runs
# started at the same moment never share (or fight over) one display. The server ends with the
# command; the command's exit code is passed on. LUMORA_XVFB_ARGS, when set, holds further
# server options (e.g. "-extension MIT-SHM" for a server without shared memory).
set -u
screen=${1:?screen WxHxD}
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/lumora-xvfb.XXXXXX")
# shellcheck disable=SC2086 # the extra options are words
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset ${LUMORA_XVFB_ARGS:-} 3>"$dir/display" >"$dir/log" 2>&1 &
server=$!
stop() {
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    rm -rf "$dir"
}
trap stop EXIT
trap 'exit 143' TERM INT HUP
for _ in $(seq 1 200); do
    [ -s "$dir/display" ] && grep -q '^[0-9]' "$dir/display" && break
    if ! kill -0 "$server" 2>/dev/null; then
        echo "with_xvfb: Xvfb did not start:" >&2
        cat "$dir/log" >&2
        exit 125
    fi
    sleep 0.05
done
if ! grep -q '^[0-9]' "$dir/display"; then
    echo "with_xvfb: Xvfb gave no display number" >&2
    exit 125
fi
display=$(head -n 1 "$dir/display")
DISPLAY=":$display" "$@"
