#!/bin/sh
# check-self-contained.sh ARCHIVE [NM]: fails, naming them, when the
# archive's objects refer to symbols that none of them defines: a
# freestanding library links nothing else.
set -eu
archive=$1 nm=${2:-nm}
defined=$(mktemp) undefined=$(mktemp)
trap 'rm -f "$defined" "$undefined"' EXIT
"$nm" --defined-only --format=posix "$archive" 2>/dev/null | awk 'NF >= 2 && $1 !~ /:$/ { print $1 }' |
  sort -u > "$defined"
"$nm" -u --format=posix "$archive" 2>/dev/null | awk 'NF >= 2 && $1 !~ /:$/ { print $1 }' |
  sort -u > "$undefined"
missing=$(comm -23 "$undefined" "$defined")
if [ -n "$missing" ]; then
  echo "$archive refers to symbols it does not define:" $missing >&2
  exit 1
fi
