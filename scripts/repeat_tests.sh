#!/usr/bin/env bash
# Runs a set of tests several times in a row and counts, per test, how often it passed: a test
# that fails now and then shows up here, where one run would let it pass by chance.
#
#   scripts/repeat_tests.sh [-n ROUNDS] [-j JOBS] [--load] [--build DIR] [REGEX]
#
#   -n ROUNDS   how many rounds (default 10)
#   -j JOBS     ctest's parallel jobs (default 4)
#   --load      beside the rounds, 2 busy loops per core in a session of their own, as other
#               people's builds would be; ended when the rounds end
#   --build DIR the build folder (default build/ of the source tree)
#   REGEX       the tests (ctest -R); default: every end-to-end test and every test that opens
#               the real window under Xvfb
#               (the suites named …Window, CanvasScreen, ShellLook, StartRecovery)
#
# Each round's ctest report is kept in the printed folder (with the output of failed tests);
# the last lines are one per test: passed/rounds, the name, and the rounds it failed in.
set -u
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds=10
jobs=4
load=""
build="$root/build"
regex='^e2e_|^([A-Za-z]+Window|CanvasScreen|ShellLook|StartRecovery)\.'
while [ $# -gt 0 ]; do
    case "$1" in
    -n) rounds=${2:?}; shift 2 ;;
    -j) jobs=${2:?}; shift 2 ;;
    --load) load=1; shift ;;
    --build) build=${2:?}; shift 2 ;;
    -h | --help) sed -n '2,17p' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) regex=$1; shift ;;
    esac
done

logs=$(mktemp -d "${TMPDIR:-/tmp}/lumora-repeat.XXXXXX")
leader=""
stop_load() {
    if [ -n "$leader" ]; then
        kill -KILL -- "-$leader" 2>/dev/null
        wait "$leader" 2>/dev/null
        leader=""
    fi
}
trap stop_load EXIT
trap 'exit 143' INT TERM HUP
if [ -n "$load" ]; then
    loops=$((2 * $(nproc)))
    # One session for all loops: its process group is ended at once. Each loop also ends on
    # its own after six hours, should this script be killed without its trap.
    setsid bash -c 'for _ in $(seq 1 "$1"); do
            bash -c "while [ \$SECONDS -lt 21600 ]; do :; done" &
        done
        wait' busy "$loops" &
    leader=$!
    sleep 2
    echo "load: $loops busy loops (process group $leader)"
fi

for round in $(seq 1 "$rounds"); do
    echo "round $round/$rounds (load average $(cut -d' ' -f1 /proc/loadavg))"
    ctest --test-dir "$build" -R "$regex" -j "$jobs" --output-on-failure \
        >"$logs/round-$round.txt" 2>&1
done
stop_load

# The ctest lines "  3/34 Test #759: e2e_autotest_tracemonkey ....   Passed   16.16 sec".
awk -v rounds="$rounds" '
    match($0, /Test +#[0-9]+: [^ ]+/) {
        split(substr($0, RSTART, RLENGTH), part, ": ")
        name = part[2]
        if (!(name in runs)) order[++n] = name
        runs[name]++
        if ($0 ~ / Passed /) passed[name]++
        else failed_in[name] = failed_in[name] " " substr(FILENAME, index(FILENAME, "round-") + 6) + 0
    }
    END {
        for (i = 1; i <= n; i++) {
            name = order[i]
            line = sprintf("%d/%d %s", passed[name] + 0, runs[name], name)
            if (failed_in[name] != "") line = line "  failed in round" failed_in[name]
            print line
        }
    }' $(for r in $(seq 1 "$rounds"); do echo "$logs/round-$r.txt"; done) | sort -t/ -k1,1n
echo "reports: $logs"
