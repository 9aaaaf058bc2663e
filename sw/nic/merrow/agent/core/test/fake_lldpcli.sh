#!/bin/sh
# Stands in for lldpcli in the agent's LLDP tests: appends its arguments,
# one run to a line, to $FAKE_LLDPCLI_LOG, prints $FAKE_LLDPCLI_DIR/<what>.json
# for "show <what> ..." and exits with $FAKE_LLDPCLI_EXIT.
printf '%s\n' "$*" >> "$FAKE_LLDPCLI_LOG"
if [ "$1" = show ]; then
    cat "$FAKE_LLDPCLI_DIR/$2.json" 2>/dev/null
fi
exit "${FAKE_LLDPCLI_EXIT:-0}"
