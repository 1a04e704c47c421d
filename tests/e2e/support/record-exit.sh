#!/bin/sh
# Started by WebKitWebDriver in place of the program: runs the program with the
# driver's arguments and records its exit code, which the driver never reports.
"$QUILLMERE_E2E_PROGRAM" "$@"
code=$?
echo "$code" > "$QUILLMERE_E2E_EXIT_FILE"
exit "$code"
