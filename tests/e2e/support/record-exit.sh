#!/bin/sh
# Started by WebKitWebDriver in place of the program: runs the program with the
# driver's arguments, notes its process id (so that a test can end it) and
# records its exit code, which the driver never reports.
"$QUILLMERE_E2E_PROGRAM" "$@" &
pid=$!
echo "$pid" > "$QUILLMERE_E2E_PID_FILE"
wait "$pid"
code=$?
echo "$code" > "$QUILLMERE_E2E_EXIT_FILE"
exit "$code"
