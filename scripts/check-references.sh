#!/bin/sh
# check-references.sh GRAPH LIBDIR: passes when every symbol that a library
# of LIBDIR leaves undefined and another library of LIBDIR defines is
# defined by a library that the first one USES or names as RUNTIME, and
# never by a library above it (one whose USES reach the first). GRAPH has
# one line per library: "libname.so: libreached.so ... | libruntime.so ...",
# the libraries its USES reach, then those it names as RUNTIME.
set -eu
graph=$1; dir=$2
defined=$(for lib in "$dir"/*.so; do
  nm -D --defined-only --format=posix "$lib" | awk -v lib="$(basename "$lib")" '{ print "D", $1, lib }'
done)
undefined=$(for lib in "$dir"/*.so; do
  nm -D --undefined-only --format=posix "$lib" | awk -v lib="$(basename "$lib")" '{ print "U", $1, lib }'
done)
stray=$( { sed 's/^/G /' "$graph"; printf '%s\n' "$defined" "$undefined"; } | awk '
  $1 == "G" {
    lib = $2; sub(":$", "", lib); kind = "uses"
    for (i = 3; i <= NF; i++) {
      if ($i == "|") { kind = "runtime"; continue }
      if (kind == "uses") uses[lib, $i] = 1; else runtime[lib, $i] = 1
    }
    next
  }
  $1 == "D" { owner[$2] = owner[$2] " " $3; next }
  $1 == "U" && ($2 in owner) {
    n = split(owner[$2], libs, " ")
    for (i = 1; i <= n; i++) {
      if (libs[i] == $3 || (($3, libs[i]) in uses)) continue
      if ((libs[i], $3) in uses) {
        print $3 " refers to " $2 " of " libs[i] ", which lies above it (it USES " $3 ")"
      } else if (!(($3, libs[i]) in runtime)) {
        print $3 " refers to " $2 " of " libs[i] ", which it neither USES nor names as RUNTIME"
      }
    }
  }')
if [ -n "$stray" ]; then
  printf '%s\n' "$stray" | c++filt
  exit 1
fi
