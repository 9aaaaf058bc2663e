#!/bin/sh
# Stands in for the card's firmware tool: appends its arguments to
# fwupdate.calls beside itself and exits with the status in fwupdate.status
# (0 without it); "-o" writes a line on standard output and error.
dir=$(dirname "$0")
printf '%s\n' "$*" >> "$dir/fwupdate.calls"
[ "$1" = "-o" ] && { echo "to stdout"; echo "to stderr" >&2; }
exit "$(cat "$dir/fwupdate.status" 2>/dev/null || echo 0)"
