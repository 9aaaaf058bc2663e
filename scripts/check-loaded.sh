#!/bin/sh
# check-loaded.sh PROGRAM LIBRARY...: passes when the project libraries that
# PROGRAM loads (those of its build tree) are exactly the LIBRARY names.
set -eu
prog=$1; shift
libdir=$(cd "$(dirname "$prog")/../lib" && pwd)
loaded=$(ldd "$prog" | awk -v dir="$libdir/" 'index($3, dir) == 1 { sub(".*/", "", $3); print $3 }' | sort)
expected=$(printf '%s\n' "$@" | sort)
if [ "$loaded" != "$expected" ]; then
  printf '%s loads:\n%s\nexpected:\n%s\n' "$prog" "$loaded" "$expected"
  exit 1
fi
