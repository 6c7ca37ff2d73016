#!/usr/bin/env bash
# Ends the server that server_start.sh started, by its process id.
set -u
state=${1:?state folder}
[ -f "$state/pid" ] || exit 0
pid=$(cat "$state/pid")
kill "$pid" 2>/dev/null || exit 0
for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || { rm -f "$state/pid"; exit 0; }
    sleep 0.1
done
kill -9 "$pid" 2>/dev/null
rm -f "$state/pid"
exit 0
