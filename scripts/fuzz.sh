#!/bin/sh
# fuzz.sh [TARGET] [SECONDS]: builds the fuzz targets with clang (into
# build-fuzz/) and runs TARGET, or every target when it is "all" or left
# out, for SECONDS each (60 by default), several at once (FUZZ_JOBS, half
# the processors unless set). Each starts from its committed seeds
# (fuzz/corpus/TARGET/) and the inputs that earlier runs kept
# (build-fuzz/corpus/TARGET/, where new ones go); an input that breaks a
# target is written to build-fuzz/findings/TARGET/ and makes the run fail.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
only=${1:-all}
seconds=${2:-60}
case $seconds in
  ''|*[!0-9]*) echo "usage: fuzz.sh [TARGET|all] [SECONDS]" >&2; exit 2 ;;
esac

"$top/scripts/install-deps.sh"
dir="$top/build-fuzz"
CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja -DSDK_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$dir" -j "${BUILD_JOBS:-$(nproc)}" --target fuzz_targets

list="$dir/fuzz-targets.txt"
if [ "$only" != all ] && ! grep -q "^$only " "$list"; then
  echo "fuzz.sh: no fuzz target $only; the targets are: $(cut -d' ' -f1 "$list" | tr '\n' ' ')" >&2
  exit 2
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
mkdir -p "$dir/logs" "$dir/images"
run_one() {
  name=$1 program=$2 seeds=$3
  mkdir -p "$dir/corpus/$name" "$dir/findings/$name"
  if CARDSIM_IMAGE="$dir/images/$name.img" "$program" -max_total_time="$seconds" \
       -timeout=20 -print_final_stats=1 -artifact_prefix="$dir/findings/$name/" \
       "$dir/corpus/$name" "$seeds" > "$dir/logs/$name.log" 2>&1; then
    echo "fuzz $name: clean, $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/logs/$name.log" | grep -o '[0-9]*$') runs in ${seconds} s"
  else
    echo "fuzz $name: FAILED, see $dir/logs/$name.log and $dir/findings/$name/"
    return 1
  fi
}
jobs=${FUZZ_JOBS:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}
grep -E "^($( [ "$only" = all ] && echo '[^ ]+' || echo "$only")) " "$list" > "$dir/logs/selected.txt"
# Targets in batches of $jobs; each line is "name program seeds".
running=0
while read -r name program seeds; do
  if [ "$running" -ge "$jobs" ]; then
    wait
    running=0
  fi
  { run_one "$name" "$program" "$seeds" || echo "$name" >> "$dir/logs/failed.txt"; } &
  running=$((running + 1))
done < "$dir/logs/selected.txt"
wait
if [ -s "$dir/logs/failed.txt" ]; then
  rm -f "$dir/logs/failed.txt"
  exit 1
fi
