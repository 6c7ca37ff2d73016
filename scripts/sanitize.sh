#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ (or
# $LUMORA_ASAN_BUILD_DIR) and runs the unit tests there (engine_tests, app_tests; the window
# tests among them run the sanitized program). Any report ends its test process with an error.
# Arguments go to both test programs, e.g. --gtest_filter=PrefsText.*
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${LUMORA_ASAN_BUILD_DIR:-$root/build-asan}"
jobs="${LUMORA_JOBS:-$(nproc)}"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_SANITIZE=ON
fi
cmake --build "$build" -j "$jobs" --target engine_tests app_tests lumora no_pdfium_preload

# The preload library of the "PDFium missing" window test comes before the sanitizer runtime;
# that order is harmless here. Leak checking is off: the two fonts the engine loads into each
# edited document (engine::document_fonts) are never closed, which LeakSanitizer reports at
# the end of every run that edits; ASAN_OPTIONS=detect_leaks=1 turns it on.
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=0:verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export OMP_THREAD_LIMIT=1
status=0
# The undo spill test bounds the process's resident memory, which the sanitizer's shadow memory
# and quarantine exceed by themselves; a --gtest_filter given as argument replaces this one.
echo "== engine_tests"
"$build/pdf-engine/engine_tests" --gtest_filter=-UndoSpill.FortyEditsOfALargeFileAllUndone "$@" ||
    status=1
echo "== app_tests"
"$build/pdf-app/app_tests" "$@" || status=1
exit $status
