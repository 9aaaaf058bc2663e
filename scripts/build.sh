#!/bin/sh
# build.sh DIR [CMAKE OPTIONS...]: configures (once) and builds into DIR,
# with BUILD_JOBS jobs at once (all processors unless set).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" -j "${BUILD_JOBS:-$(nproc)}"
