#!/bin/sh
# run.sh CXX DIR CHECK: builds a lower library that calls a function of a
# library that uses it, and that library, into DIR, with their graph, and
# runs the reference check CHECK over DIR.
set -eu
cxx=$1; dir=$2; check=$3
mkdir -p "$dir"
printf 'void upper_entry();\nvoid lower_calls_up() { upper_entry(); }\n' > "$dir/lower.cpp"
printf 'void upper_entry() {}\n' > "$dir/upper.cpp"
for l in lower upper; do
  "$cxx" -shared -fPIC -o "$dir/lib$l.so" "$dir/$l.cpp"
done
printf 'liblower.so: |\nlibupper.so: liblower.so |\n' > "$dir/graph.txt"
exec "$check" "$dir/graph.txt" "$dir"
