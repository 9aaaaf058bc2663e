#!/bin/sh
# check-exports.sh [--apart LIB LIB]... DIR: passes when no symbol is
# exported by two of the shared libraries in DIR. Two libraries named with
# --apart can never share a process and may export the same symbols.
set -eu
apart=""
while [ "$1" = "--apart" ]; do
  apart="$apart $2:$3 $3:$2"
  shift 3
done
dir=$1
listed=$(for lib in "$dir"/*.so; do
  # Symbols the link editor defines in every library are not the library's.
  nm -D --defined-only --format=posix "$lib" |
    awk -v lib="$(basename "$lib")" '$1 !~ /^(_init|_fini|_edata|_end|__bss_start)$/ { print $1, lib }'
done | sort)
twice=$(printf '%s\n' "$listed" | awk -v apart="$apart" '
  BEGIN { n = split(apart, pairs, " "); for (i = 1; i <= n; i++) ok[pairs[i]] = 1 }
  $1 == sym && !((prev ":" $2) in ok) { print sym " is exported by " prev " and " $2 }
  { sym = $1; prev = $2 }')
if [ -n "$twice" ]; then
  printf '%s\n' "$twice" | c++filt
  exit 1
fi
