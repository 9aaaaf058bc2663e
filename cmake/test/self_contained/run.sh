#!/bin/sh
# run.sh CXX DIR CHECK: builds into DIR an archive of two objects, one
# calling the other and one calling a function that neither defines, and
# runs the self-containment check CHECK over it.
set -eu
cxx=$1; dir=$2; check=$3
mkdir -p "$dir"
printf 'extern "C" int inside() { return 1; }\n' > "$dir/inside.cpp"
printf 'extern "C" int inside(); extern "C" int outside();\n' > "$dir/caller.cpp"
printf 'extern "C" int caller() { return inside() + outside(); }\n' >> "$dir/caller.cpp"
rm -f "$dir/libsample.a"
for o in inside caller; do
  "$cxx" -c -o "$dir/$o.o" "$dir/$o.cpp"
done
ar rcs "$dir/libsample.a" "$dir/inside.o" "$dir/caller.o"
exec "$check" "$dir/libsample.a"
