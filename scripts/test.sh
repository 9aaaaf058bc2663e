#!/bin/sh
# The tests: sets up what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test (among them one short run of
# each benchmark program, CTest label "bench"), runs the tests that start
# threads again under ThreadSanitizer, then builds the fuzz targets with
# clang and runs each briefly over its corpus.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$top/build-test" -DSDK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# As root, the tests get System V shared memory of their own: segments that
# earlier runs on this machine left cannot meet this run's keys.
isolate=
if [ "$(id -u)" = 0 ] && unshare --ipc true 2>/dev/null; then
  isolate="unshare --ipc"
fi
cd "$top/build-test"
$isolate ctest -j "$(nproc)" --output-on-failure "$@"

# The tests that start threads (CTest label "threads", listed in
# cmake/thread_tests.cmake) once more, built with ThreadSanitizer into
# build-tsan/. A report ends the process that makes it, so that a race in a
# child process fails its test too; scripts/tsan.supp holds the
# suppressions, of outside code only. Tests fork children of processes
# that have threads, which then start their own (die_after_fork=0). The
# agent ends with _exit while its threads run, so a thread that has ended
# but was not joined yet is no fault (report_thread_leaks=0).
cmake -S "$top" -B "$top/build-tsan" -G Ninja -DSDK_TSAN=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$top/build-tsan" -j "$(nproc)" --target thread_tests
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:report_thread_leaks=0:suppressions=$top/scripts/tsan.supp}"
cd "$top/build-tsan"
$isolate ctest -j "$(nproc)" -L threads --output-on-failure "$@"

"$top/scripts/fuzz.sh" all 15
