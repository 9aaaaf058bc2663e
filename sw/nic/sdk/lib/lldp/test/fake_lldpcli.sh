#!/bin/sh
# Stands in for the LLDP client in the readers' tests: writes its
# arguments, one to a line, to $FAKE_LLDPCLI_ARGS, prints
# $FAKE_LLDPCLI_DIR/<object>.json (the object being its second argument)
# and exits with $FAKE_LLDPCLI_EXIT.
if [ -n "${FAKE_LLDPCLI_ARGS:-}" ]; then
    printf '%s\n' "$@" >> "$FAKE_LLDPCLI_ARGS"
fi
cat "$FAKE_LLDPCLI_DIR/$2.json" 2>/dev/null
exit "${FAKE_LLDPCLI_EXIT:-0}"
