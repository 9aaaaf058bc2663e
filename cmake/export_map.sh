#!/bin/sh
# export_map.sh MAP OBJECT_DIR: writes the version script of a shared
# library. It exports the symbols that the library's objects define
# themselves (functions, data, read-only data) and the virtual tables and
# type information of the library's own classes, which the compiler always
# emits weak (not those of function or pointer types, which every library
# that needs them carries). Everything else stays local: the weak copies of inline
# functions, templates and their statics that every library using them
# carries, and the virtual tables of the standard library's and outside
# packages' templates that it instantiates.
set -eu
map=$1
objdir=$2
find "$objdir" -name '*.o' -print0 |
  xargs -0 nm -g --defined-only --format=posix |
  awk 'NF >= 2 && ($2 ~ /^[TDBRGi]$/ || ($2 == "V" && $1 ~ /^_ZT[VITS][0-9NZ]/ && $1 !~ outside)) {
         print "    \"" $1 "\";"
       }' outside='^_ZT[VITS]Z?N?K?(St|9__gnu_cxx|5boost|6google|4grpc|4absl|6spdlog|3fmt)' |
  sort -u > "$map.tmp"
{
  echo "{"
  echo "  global:"
  cat "$map.tmp"
  echo "  local: *;"
  echo "};"
} > "$map"
rm -f "$map.tmp"
