#!/bin/sh
# Stands in for the LLDP client in the LLDP tests: appends its arguments to
# $FAKE_LLDPCLI_ARGS, one to a line, and to $FAKE_LLDPCLI_LOG, one run to a
# line joined by blanks (each where set); for "show <what> ..." prints
# $FAKE_LLDPCLI_DIR/<what>.json; exits with $FAKE_LLDPCLI_EXIT.
if [ -n "${FAKE_LLDPCLI_ARGS:-}" ]; then
    printf '%s\n' "$@" >> "$FAKE_LLDPCLI_ARGS"
fi
if [ -n "${FAKE_LLDPCLI_LOG:-}" ]; then
    printf '%s\n' "$*" >> "$FAKE_LLDPCLI_LOG"
fi
if [ "$1" = show ]; then
    cat "$FAKE_LLDPCLI_DIR/$2.json" 2>/dev/null
fi
exit "${FAKE_LLDPCLI_EXIT:-0}"
