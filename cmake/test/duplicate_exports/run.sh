#!/bin/sh
# run.sh CXX DIR CHECK: builds two shared libraries that both define one
# symbol, and a third that is fine, into DIR, and runs the export check
# CHECK over DIR.
set -eu
cxx=$1; dir=$2; check=$3
mkdir -p "$dir"
printf 'int shared_counter = 1;\n' > "$dir/a.cpp"
printf 'int shared_counter = 2;\n' > "$dir/b.cpp"
printf 'int own_counter = 3;\n' > "$dir/c.cpp"
for l in a b c; do
  "$cxx" -shared -fPIC -o "$dir/lib$l.so" "$dir/$l.cpp"
done
exec "$check" "$dir"
